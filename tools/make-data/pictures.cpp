// The pictures: one journey through a neon night, in six stages of procedural drawing
// (sunset landscapes, tunnels, interference rings, contour plasma, fractals, a finale).
// The show starts fading at picture 15, so the journey starts there and wraps round.
// Every shape is bold and every stage has near-black against bright colour, because the
// show fades slowly under noise in blue and green and strobes the pictures at random.
#include "tools/make-data/pictures.h"

#include "tools/make-data/calc.h"

#include <array>
#include <cmath>

namespace md {
namespace {

// Channels are on the 0..255 scale that hex produces and are not clamped until to_byte, so sums
// may exceed 255.
struct col {
    double r, g, b;
};
col operator+(col a, col b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
col operator*(col a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
col mixc(col a, col b, double t) {
    return {mixd(a.r, b.r, t), mixd(a.g, b.g, t), mixd(a.b, b.b, t)};
}
// Splits 0xRRGGBB into three 0..255 channel values.
constexpr col hex(std::uint32_t v) {
    return {(double)((v >> 16) & 255), (double)((v >> 8) & 255), (double)(v & 255)};
}

// A palette: five colours from dark to bright, evenly spaced.
using palette = std::array<col, 5>;
const palette sunset = {hex(0x12002a), hex(0x5a0b6e), hex(0xe0267a), hex(0xff8a1e), hex(0xfff27a)};
const palette ice = {hex(0x020818), hex(0x0b3d7a), hex(0x1a8fe0), hex(0x30e6f0), hex(0xeaffff)};
const palette fire = {hex(0x100000), hex(0x8a0a00), hex(0xe83000), hex(0xffa000), hex(0xfff4c0)};
const palette toxic = {hex(0x000c06), hex(0x0a5a2a), hex(0x30c030), hex(0xb0ff3a), hex(0xf8ffd0)};
const palette violet = {hex(0x0a0014), hex(0x3a0c80), hex(0x9030f0), hex(0xff60d0), hex(0xffe0ff)};
const palette gold = {hex(0x100600), hex(0x602800), hex(0xd07000), hex(0xffc020), hex(0xffffe0)};

// Scales t onto the four gaps between the colours; e.g. t = 0.6 gives 2.4, 40% of the way from
// p[2] to p[3]. t = 1 returns p[4] directly so p[5] is never read.
col grad(const palette &p, double t) {
    t = clamp01(t) * 4.0;
    int i = (int)t;
    if (i >= 4)
        return p[4];
    return mixc(p[i], p[i + 1], t - i);
}

// Distance to the nearest whole number.
double edge_dist(double v) {
    // Ranges over 0..0.5; e.g. 2.3 and 2.7 both give 0.3.
    return std::fabs(v - std::floor(v + 0.5));
}

// --- stage 1: synthwave landscapes ------------------------------------------------------

struct landscape {
    const palette *pal;
    col sky_top, sky_low, sun_top, sun_low, rock, rim, grid;
    double sun_x, sun_y, sun_r, horizon;
    int hills;    // 0 jagged peaks, 1 rounded dunes, 2 pyramids
    bool stripes; // sun cut by widening gaps
    bool stars;
    bool ring; // a ringed planet instead of the sun
    std::uint32_t seed;
};

double triangle(double v) {
    return 1.0 - 2.0 * edge_dist(v);
} // 0..1 peaks at whole numbers

double hill_height(const landscape &l, double x) {
    // The seed shifts the wave phases, so two landscapes with the same hill kind still differ.
    double s = (double)(l.seed % 97);
    switch (l.hills) {
    case 0:
        // The product of two slow triangle waves gives uneven big peaks up to 34, and two faster
        // ones add jagged detail, for up to 53 px in all.
        return 34.0 * triangle(x / 83.0 + s * 0.013) * triangle(x / 57.0 + 0.3) +
               14.0 * triangle(x / 23.0 + s * 0.1) + 5.0 * triangle(x / 9.0);
    case 1:
        // Dunes swing around 18 px, from about -1 to 37.
        return 18.0 + 12.0 * sine(x / 31.0 + s) + 7.0 * sine(x / 13.0 + 2.0 * s);
    default: {
        double best = 0.0;
        // Three pyramids centred near x = 40, 150 and 260, each with a 0.9 slope; the middle one
        // is 62 tall and the others 42. Taking the maximum with a start of 0 keeps gaps between
        // them at ground level.
        for (int k = 0; k < 3; ++k) {
            double cx = 40.0 + 110.0 * k + s * 0.3;
            double h = (k == 1 ? 62.0 : 42.0) - std::fabs(x - cx) * 0.9;
            best = h > best ? h : best;
        }
        return best;
    }
    }
}

// Above the horizon, layers are painted in order (gradient, stars, sun glow, sun, ring, hills),
// each over the last, so hills hide the sun. Below it a perspective grid floor is drawn.
col draw_landscape(const landscape &l, double x, double y) {
    const double h = l.horizon;
    if (y < h) {
        double t = y / h;
        col c = mixc(l.sky_top, l.sky_low, t * t);
        if (l.stars) {
            // The sky is hashed in 5 px cells; about 10% of cells hold one star at a random 1..4
            // px offset, fading toward the horizon with 1 - t.
            std::uint32_t cell =
                (std::uint32_t)(x / 5.0) * 977u + (std::uint32_t)(y / 5.0) * 131u + l.seed;
            double hx = hash01(cell), hy = hash01(cell * 7u + 1u);
            if (hash01(cell * 13u + 5u) < 0.10) {
                double sx = std::floor(x / 5.0) * 5.0 + 1.0 + 3.0 * hx,
                       sy = std::floor(y / 5.0) * 5.0 + 1.0 + 3.0 * hy;
                double d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
                if (d2 < 0.7)
                    c = mixc(c, hex(0xffffff), 1.0 - t);
            }
        }
        double dx = x - l.sun_x, dy = y - l.sun_y;
        double d = std::sqrt(dx * dx + dy * dy);
        if (d > l.sun_r) {
            // Glow outside the disc falls to zero 0.9 radius beyond its edge, with a squared
            // falloff.
            double g = clamp01(1.0 - (d - l.sun_r) / (l.sun_r * 0.9));
            c = c + l.sun_low * (0.45 * g * g);
        }
        bool in_sun = d < l.sun_r;
        if (in_sun && l.stripes && dy > -l.sun_r * 0.1) {
            double band = (dy + l.sun_r * 0.1) / (l.sun_r * 1.1);
            if (fract(dy / (l.sun_r * 0.19)) < band * 0.7)
                in_sun = false;
        }
        if (in_sun)
            c = mixc(l.sun_top, l.sun_low, clamp01((y - (l.sun_y - l.sun_r)) / (2.0 * l.sun_r)));
        if (l.ring) {
            double ex = dx / (l.sun_r * 2.3), ey = dy / (l.sun_r * 0.55);
            double e = ex * ex + ey * ey;
            // The ring shows only below the planet's centre or outside its disc, so its far half
            // passes behind the planet.
            bool front = dy > 0.0 || d > l.sun_r;
            // An ellipse 2.3 radii wide and 0.55 tall; the band from e = 0.62 to 1 is drawn, with
            // the outer part in plain rim colour and the inner part half white.
            if (e > 0.62 && e < 1.0 && front)
                c = mixc(l.rim, hex(0xffffff), e > 0.8 ? 0.0 : 0.5);
        }
        double top = h - hill_height(l, x);
        // Rock is 1.6 times brighter at the hill top and fades to plain over 40 px, and the top
        // 1.6 px is rim colour.
        if (y > top) {
            double depth = clamp01((y - top) / 40.0);
            c = mixc(l.rock * 1.6, l.rock, depth);
            if (y - top < 1.6)
                c = l.rim;
        }
        return c;
    }
    // y is at least h here, so dy is at least 0.5 and z = 70 / dy never divides by zero.
    double dy = y - h + 0.5;
    double z = 70.0 / dy;
    double u = (x - 160.0) * z / 28.0;
    double v = z + 0.35;
    // Since v = 70 / dy + 0.35 changes by 70 / dy² per pixel, multiplying by dy² / 70 turns the
    // distance to a line into pixels, and likewise for u, so lines stay about 1.3 px wide at every
    // depth.
    double du = edge_dist(u) * 28.0 / z; // in pixels
    double dv = edge_dist(v) * dy * dy / 70.0;
    double line = std::fmax(clamp01(1.3 - du), clamp01(1.3 - dv));
    double glow = 0.5 / (1.0 + du * du * 0.3) + 0.5 / (1.0 + dv * dv * 0.3);
    // Over the first 30 px below the horizon the floor blends from the sky colour to rock and the
    // grid fades in, hiding the far lines that would alias.
    double fade = smooth(0.0, 30.0, dy);
    col floor_c = mixc(l.sky_low * 0.5, l.rock * 0.6, fade);
    return mixc(floor_c + l.grid * (0.35 * glow * fade), l.grid, line * (0.4 + 0.6 * fade));
}

// Field order is pal, sky_top, sky_low, sun_top, sun_low, rock, rim, grid, sun_x, sun_y, sun_r,
// horizon, hills, stripes, stars, ring, seed; only the fourth has a ring.
const std::array<landscape, 5> landscapes = {{
    {&sunset, hex(0x0c0020), hex(0xb0207a), hex(0xfff25a), hex(0xff2a6a), hex(0x14001e),
     hex(0xff50c0), hex(0xff30b0), 160.0, 88.0, 62.0, 124.0, 0, true, false, false, 11},
    {&ice, hex(0x000410), hex(0x104a8a), hex(0xeaffff), hex(0x40c8ff), hex(0x020a1a), hex(0x60f0ff),
     hex(0x20d0ff), 228.0, 52.0, 30.0, 130.0, 1, false, true, false, 23},
    {&fire, hex(0x1a0000), hex(0xff5a10), hex(0xffffa0), hex(0xffb020), hex(0x200400),
     hex(0xffd040), hex(0xff4000), 96.0, 96.0, 48.0, 118.0, 2, true, false, false, 37},
    {&violet, hex(0x02000c), hex(0x5a108a), hex(0xffd0ff), hex(0xb040ff), hex(0x0c0018),
     hex(0xff70e0), hex(0xc050ff), 150.0, 66.0, 34.0, 128.0, 0, false, true, true, 51},
    {&gold, hex(0x100400), hex(0xe07010), hex(0xffffff), hex(0xffd040), hex(0x1a0800),
     hex(0xfff080), hex(0xffa000), 160.0, 120.0, 78.0, 122.0, 1, true, false, false, 73},
}};

// --- stage 2: tunnels -------------------------------------------------------------------

struct tunnel {
    const palette *pal;
    double cx, cy, depth, twist;
    int segments;
    int pattern; // 0 checker, 1 rings, 2 spokes
    bool square;
    col light;
};

col draw_tunnel(const tunnel &t, double x, double y) {
    double dx = x - t.cx, dy = y - t.cy;
    // The square option uses the larger of |dx| and 1.45|dy|, giving a cross-section wider than
    // tall.
    double r =
        t.square ? std::fmax(std::fabs(dx), std::fabs(dy) * 1.45) : std::sqrt(dx * dx + dy * dy);
    double a = arctan2(dy, dx);
    // u is depth along the tunnel: it grows toward the centre, and the +2 keeps it finite at r =
    // 0.
    double u = t.depth / (r + 2.0);
    // v counts segments around the wall, and twist adds depth, so non-zero twist turns the pattern
    // into spirals.
    double v = a / two_pi * t.segments + t.twist * u;
    bool cell;
    switch (t.pattern) {
    case 0:
        // floor before the cast keeps cells alternating for negative u and v.
        cell = (((long)std::floor(u) + (long)std::floor(v)) & 1) != 0;
        break;
    case 1:
        cell = fract(u) < 0.45;
        break;
    default:
        cell = fract(v) < 0.5;
        break;
    }
    // Fog is 0 within 6 px of the centre and 1 at 156 px; the square root lifts it faster near the
    // centre.
    double fog = clamp01((r - 6.0) / 150.0);
    fog = std::sqrt(fog);
    // The off colour is multiplied by fog, so off cells go black toward the vanishing point.
    col on = grad(*t.pal, 0.25 + 0.75 * fog), off = grad(*t.pal, 0.12 * fog) * fog;
    // Deep in the tunnel the rings come closer than a pixel or two: blend them into their
    // mean there instead of letting them alias into moire.
    double pitch = (r + 2.0) * (r + 2.0) / t.depth;
    // pitch is the pixels per unit of u, from du/dr = depth / (r + 2)². With depth 900, r = 28
    // gives pitch 1, fully blended, and r = 58 gives pitch 4, full contrast.
    col c = mixc(mixc(on, off, 0.5), cell ? on : off, smooth(1.0, 4.0, pitch));
    double lr = r / 7.0;
    // A light at the vanishing point: full at r = 0 and 1/9 at r = 14, where lr = 2.
    return c + t.light * (1.0 / (1.0 + lr * lr * lr));
}

// Fields: pal, cx, cy, depth, twist, segments, pattern, square, light.
const std::array<tunnel, 5> tunnels = {{
    {&sunset, 160.0, 100.0, 900.0, 0.0, 16, 0, false, hex(0xffffc0)},
    {&ice, 190.0, 90.0, 1100.0, 1.0, 12, 0, false, hex(0xe0ffff)},
    {&fire, 160.0, 100.0, 700.0, 0.0, 8, 1, true, hex(0xfff0a0)},
    {&toxic, 130.0, 110.0, 1000.0, 2.0, 10, 2, false, hex(0xf0ffd0)},
    {&violet, 160.0, 96.0, 800.0, 0.5, 12, 0, true, hex(0xffe0ff)},
}};

// --- stage 3: interference rings --------------------------------------------------------

struct interference {
    const palette *pal;
    std::array<double, 6> src; // three sources as x, y; a source at x < 0 is absent
    double freq;
    int mode; // 0 rings xor, 1 banded sum, 2 rings xor stripes
};

col draw_interference(const interference &p, double x, double y) {
    double sum = 0.0;
    int parity = 0;
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        if (p.src[2 * k] < 0.0)
            continue;
        double dx = x - p.src[2 * k], dy = y - p.src[2 * k + 1];
        double d = std::sqrt(dx * dx + dy * dy);
        // Each present source adds a sine of its distance; parity counts the positive ones, so
        // crossing any source's ring flips the colour.
        double s = sine(d * p.freq);
        sum += s;
        parity ^= s > 0.0 ? 1 : 0;
        ++n;
    }
    if (p.mode == 2)
        parity ^= fract((x + y * 0.5) / 24.0) < 0.5 ? 1 : 0;
    // Brighter toward the top right: 1.0 at (320, 0), 0.55 along the bottom and the left edge.
    double shade = 0.55 + 0.45 * (1.0 - y / 200.0) * (0.5 + 0.5 * x / 320.0);
    if (p.mode == 1) {
        // Mode 1 divides by n, so it needs at least one present source; sum / n in -1..1 maps to t
        // in 0..1, cut into five bands, with t = 1 clamped to the top band.
        double t = (sum / n + 1.0) * 0.5;
        int band = (int)(t * 5.0);
        band = band > 4 ? 4 : band;
        return grad(*p.pal, band / 4.0) * (0.5 + 0.5 * shade);
    }
    // Cells with odd parity are bright and shaded, and the rest are near black.
    return parity ? grad(*p.pal, 0.45 + 0.55 * shade) : grad(*p.pal, 0.05) * 0.6;
}

// Fields: pal, the three sources as x, y pairs, freq, mode; the fourth entry places a source above
// the frame at y = -60.
const std::array<interference, 5> interferences = {{
    {&sunset, {110.0, 100.0, 210.0, 100.0, -1.0, 0.0}, 0.16, 0},
    {&ice, {60.0, 40.0, 260.0, 60.0, 160.0, 180.0}, 0.12, 1},
    {&gold, {160.0, 100.0, -1.0, 0.0, -1.0, 0.0}, 0.2, 2},
    {&violet, {0.0, 200.0, 320.0, 200.0, 160.0, -60.0}, 0.09, 0},
    {&fire, {90.0, 70.0, 230.0, 130.0, -1.0, 0.0}, 0.07, 1},
}};

// --- stage 4: contour plasma ------------------------------------------------------------

struct plasma {
    const palette *pal;
    double a, b, c, e, phase;
    int levels;
};

col draw_plasma(const plasma &p, double x, double y) {
    double dx = x - 160.0, dy = y - 100.0;
    double v = sine(x * p.a + p.phase) + sine(y * p.b + 2.0 * p.phase) + sine((x + y) * p.c + 0.5) +
               sine(std::sqrt(dx * dx + dy * dy) * p.e);
    // The four sines sum to -4..4, mapped to 0..levels; floor(t) picks a band, and grad clamps the
    // top value where t reaches levels.
    double t = (v + 4.0) / 8.0 * p.levels;
    double level = std::floor(t) / (p.levels - 1);
    double f = fract(t);
    col c = grad(*p.pal, level);
    // The lowest 14% of each band is drawn dark and the highest 14% lightened, outlining every
    // contour.
    if (f < 0.14)
        return c * 0.12;
    if (f > 0.86)
        return mixc(c, hex(0xffffff), 0.35);
    return c;
}

const std::array<plasma, 5> plasmas = {{
    {&toxic, 0.031, 0.043, 0.017, 0.05, 0.3, 7},
    {&sunset, 0.022, 0.051, 0.029, 0.07, 1.1, 8},
    {&ice, 0.047, 0.027, 0.011, 0.09, 2.0, 6},
    {&fire, 0.018, 0.036, 0.041, 0.04, 2.7, 7},
    {&violet, 0.039, 0.019, 0.023, 0.11, 4.2, 9},
}};

// --- stage 5: fractals ------------------------------------------------------------------

struct fractal {
    const palette *pal;
    int kind; // 0 Mandelbrot, 1 Julia
    double cx, cy, scale, jr, ji;
    int max_iter, cycle;
};

col draw_fractal(const fractal &f, double x, double y) {
    double px = f.cx + (x - 160.0) * f.scale;
    double py = f.cy + (y - 100.0) * f.scale;
    // Kind 1 is a Julia set (z starts at the pixel and c is fixed); otherwise z starts at 0 and c
    // is the pixel.
    double zr = f.kind == 1 ? px : 0.0, zi = f.kind == 1 ? py : 0.0;
    double cr = f.kind == 1 ? f.jr : px, ci = f.kind == 1 ? f.ji : py;
    int n = 0;
    for (; n < f.max_iter; ++n) {
        double rr = zr * zr, ii = zi * zi;
        // Escape at |z| > 4; points that never escape within max_iter are black.
        if (rr + ii > 16.0)
            break;
        zi = 2.0 * zr * zi + ci;
        zr = rr - ii + cr;
    }
    if (n == f.max_iter)
        return {0.0, 0.0, 0.0};
    // Colour repeats every cycle iterations, and odd and even counts alternate brightness; e.g.
    // cycle 24 and n = 30 give t = 0.25, grad at 0.4, full strength.
    double t = fract((double)n / f.cycle);
    col c = grad(*f.pal, 0.2 + 0.8 * t);
    return (n & 1) ? c : c * 0.72;
}

// Fields: pal, kind, cx, cy, scale per pixel, jr, ji, max_iter, cycle; the third entry's scale
// spans only about 0.007 across 320 px.
const std::array<fractal, 5> fractals = {{
    {&fire, 0, -0.62, 0.0, 0.0095, 0.0, 0.0, 200, 24},
    {&ice, 1, 0.0, 0.0, 0.0105, -0.8, 0.156, 220, 20},
    {&violet, 0, -0.7435, 0.1314, 0.000022, 0.0, 0.0, 400, 30},
    {&gold, 1, 0.0, 0.0, 0.0088, -0.123, 0.745, 200, 12},
    {&toxic, 1, 0.0, 0.0, 0.0092, 0.285, 0.01, 260, 26},
}};

// --- stage 6: finale --------------------------------------------------------------------

col draw_ball(double x, double y) {
    const double bx = 160.0, by = 92.0, r = 78.0;
    double dx = x - bx, dy = y - by;
    double d2 = dx * dx + dy * dy;
    if (d2 < r * r) {
        // (nx, ny, nz) is the sphere's unit normal under the pixel, with nz found from the unit
        // length.
        double nx = dx / r, ny = dy / r, nz = std::sqrt(1.0 - nx * nx - ny * ny);
        // tilt the ball 0.35 rad round the view axis
        const double ct = 0.93937271, st = 0.34289781;
        double tx = nx * ct - ny * st, ty = nx * st + ny * ct;
        double lon = arctan2(tx, nz) + 0.3;
        double lat = arctan2(ty, std::sqrt(tx * tx + nz * nz));
        // floor(angle * 8 / pi) makes cells of pi / 8 in longitude and latitude, with their parity
        // choosing the checker colour.
        bool cell =
            (((long)std::floor(lon * 8.0 / pi) + (long)std::floor(lat * 8.0 / pi)) & 1) != 0;
        // Light comes from the upper left and the front; three squarings give spec = lit^8, a
        // tight highlight.
        double lit = clamp01(-0.45 * nx - 0.55 * ny + 0.7 * nz);
        double spec = lit * lit;
        spec *= spec;
        spec *= spec;
        col base = cell ? hex(0xff2a6a) : hex(0xfff0e0);
        return base * (0.3 + 0.7 * lit) + hex(0xffffff) * (0.6 * spec);
    }
    // The shadow is an ellipse on the floor at y = 180, 26 px right of the ball, darkening it to
    // 0.35.
    double sx = (x - bx - 26.0) / (r * 1.05), sy = (y - 180.0) / (r * 0.22);
    double shadow = sx * sx + sy * sy < 1.0 ? 0.35 : 1.0;
    // Grid lines every 20 px, about 1.6 px wide.
    double gx = edge_dist(x / 20.0) * 20.0, gy = edge_dist(y / 20.0) * 20.0;
    double line = clamp01(1.6 - std::fmin(gx, gy));
    col bg = mixc(hex(0x14002a), hex(0xb030c0), line);
    return bg * shadow;
}

col draw_starburst(double x, double y) {
    double dx = x - 160.0, dy = y - 100.0;
    double r = std::sqrt(dx * dx + dy * dy);
    double a = arctan2(dy, dx);
    // 24 rays, curving slightly as r * 0.004 shifts them.
    double ray = fract(a / two_pi * 24.0 + r * 0.004);
    col c = ray < 0.5 ? grad(gold, 0.85 - r / 500.0) : grad(sunset, 0.3 - r / 1200.0);
    double ring = edge_dist(r / 22.0) * 22.0;
    // Beyond r = 40, dark rings 4 px wide every 22 px; within 34 px the core runs from white to
    // gold.
    if (r > 40.0 && ring < 2.0)
        c = hex(0x200010);
    if (r < 34.0)
        c = mixc(hex(0xffffff), hex(0xffd040), r / 34.0);
    return c;
}

col draw_kaleidoscope(double x, double y) {
    double dx = x - 160.0, dy = y - 100.0;
    double r = std::sqrt(dx * dx + dy * dy);
    double a = arctan2(dy, dx);
    const double wedge = two_pi / 8.0;
    // The angle is folded into eight wedges, each mirrored at its middle, so w stays within
    // 0..wedge / 2.
    double w = a - wedge * std::floor(a / wedge);
    if (w > wedge * 0.5)
        w = wedge - w;
    double px = r * cosine(w), py = r * sine(w);
    double v = sine(px * 0.06) + sine(py * 0.11 + 1.0) + sine((px + py) * 0.045) + sine(r * 0.05);
    double t = (v + 4.0) / 8.0 * 6.0;
    double f = fract(t);
    // t spans 0..6, so bands map to 0.3..1.0 of the violet palette, and a value past 6 is clamped
    // by grad; the lowest 18% of each band is an ice-blue contour, dimmed outside r = 90.
    col c = grad(violet, std::floor(t) / 5.0 * 0.7 + 0.3);
    if (f < 0.18)
        c = grad(ice, 0.9) * (r < 90.0 ? 1.0 : 0.2);
    // Full brightness out to r = 55, falling to black at r = 275.
    return c * clamp01(1.25 - r / 220.0);
}

col draw_spiral(double x, double y) {
    double dx = x - 160.0, dy = y - 100.0;
    double r = std::sqrt(dx * dx + dy * dy);
    double a = arctan2(dy, dx);
    // Three arms; winding by sqrt(r) makes them turn faster near the centre than at the rim.
    double s = fract(a / two_pi * 3.0 + std::sqrt(r) * 0.55);
    double core = clamp01(1.0 - r / 18.0);
    col arm = grad(fire, 0.5 + 0.5 * clamp01(1.0 - r / 190.0));
    col c = s < 0.5 ? arm : hex(0x0c0008);
    // A thin pink edge on 6% of each turn, where a dark gap begins.
    if (s >= 0.5 && s < 0.56)
        c = hex(0xff3080);
    // A white core fades out over the central 18 px.
    return mixc(c, hex(0xffffe0), core);
}

// Steps 0..4 are landscapes, 5..9 tunnels, 10..14 interference, 15..19 plasma, 20..24 fractals,
// and 25..28 the finale, with any higher step drawn as the spiral.
col draw_step(int step, double x, double y) {
    if (step < 5)
        return draw_landscape(landscapes[step], x, y);
    if (step < 10)
        return draw_tunnel(tunnels[step - 5], x, y);
    if (step < 15)
        return draw_interference(interferences[step - 10], x, y);
    if (step < 20)
        return draw_plasma(plasmas[step - 15], x, y);
    if (step < 25)
        return draw_fractal(fractals[step - 20], x, y);
    switch (step) {
    case 25:
        return draw_ball(x, y);
    case 26:
        return draw_starburst(x, y);
    case 27:
        return draw_kaleidoscope(x, y);
    default:
        return draw_spiral(x, y);
    }
}

// Clamps to 0..255, then rounds half up.
std::uint8_t to_byte(double v) {
    v = clampd(v, 0.0, 255.0);
    return (std::uint8_t)(v + 0.5);
}

// 3x3 samples a pixel keep the bold edges smooth, which also keeps the JPEG clean.
template <class F> void render(std::vector<std::uint8_t> &rgb, F shade) {
    // The buffer is resized and zeroed on every call.
    rgb.assign((std::size_t)picture_width * picture_height * 3, 0);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            col sum = {0.0, 0.0, 0.0};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx)
                    sum = sum + shade(x + (sx + 0.5) / 3.0, y + (sy + 0.5) / 3.0);
            std::uint8_t *p = &rgb[((std::size_t)y * picture_width + x) * 3];
            p[0] = to_byte(sum.r / 9.0);
            p[1] = to_byte(sum.g / 9.0);
            p[2] = to_byte(sum.b / 9.0);
        }
}

// --- the title ------------------------------------------------------------------------

double segment_dist(double px, double py, double ax, double ay, double bx, double by) {
    double vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
    // Projects the point onto the segment and clamps to its ends, so points beyond an end measure
    // to that end.
    double t = clamp01((wx * vx + wy * vy) / (vx * vx + vy * vy));
    double ex = wx - vx * t, ey = wy - vy * t;
    return std::sqrt(ex * ex + ey * ey);
}

// Distance from (x, y) to the centre lines of the letters U, L, V, O: bold strokes of one
// width, laid out on a slant so the word leans forward.
constexpr double letter_top = 40.0, letter_bottom = 136.0, stroke = 11.0;

// A signed distance, negative inside the strokes. Letters are 64 px wide with 12 px gaps from x =
// 14; letters limits how many of U, L, V, O are measured.
double word_dist(double x, double y, int letters = 4) {
    // Rows below y = 88 sample further right, so the letters' tops lean right.
    x += (y - 88.0) * 0.2; // slant
    // Centre lines are inset by the stroke so the strokes' outer edges land on letter_top and
    // letter_bottom.
    const double top = letter_top + stroke, bottom = letter_bottom - stroke;
    const double width = 64.0, gap = 12.0, left = 160.0 - (4.0 * width + 3.0 * gap) / 2.0;
    double best = 1e9;
    for (int k = 0; k < letters; ++k) {
        double l = left + k * (width + gap) + stroke, r = left + k * (width + gap) + width - stroke;
        double m = (l + r) / 2.0, rad = (r - l) / 2.0;
        double d = 1e9;
        switch (k) {
        case 0: { // U
            double by = bottom - rad;
            d = std::fmin(segment_dist(x, y, l, top, l, by), segment_dist(x, y, r, top, r, by));
            // Below by the U's strokes join in a half circle of radius rad around (m, by).
            if (y >= by) {
                double dx = x - m, dy = y - by;
                d = std::fmin(d, std::fabs(std::sqrt(dx * dx + dy * dy) - rad));
            }
            break;
        }
        case 1: // L
            d = std::fmin(segment_dist(x, y, l, top, l, bottom),
                          segment_dist(x, y, l, bottom, r + 4.0, bottom));
            break;
        case 2: // V
            d = std::fmin(segment_dist(x, y, l - 2.0, top, m, bottom),
                          segment_dist(x, y, r + 2.0, top, m, bottom));
            break;
        default: // O
            // The O is a ring round a vertical segment from top + rad to bottom - rad, giving
            // straight sides and round ends.
            d = std::fabs(segment_dist(x, y, m, top + rad, m, bottom - rad) - rad);
            break;
        }
        best = std::fmin(best, d);
    }
    // Subtracting stroke makes everything within 11 px of a centre line negative, so strokes are
    // 22 px wide.
    return best - stroke;
}

// The night behind the word: stars, the striped sun and the grid below the horizon.
col title_sky(double x, double y) {
    const double horizon = 150.0;
    col c;
    if (y < horizon) {
        double t = y / horizon;
        c = mixc(hex(0x05000e), hex(0x4a0a5e), t * t);
        std::uint32_t cell = (std::uint32_t)(x / 6.0) * 733u + (std::uint32_t)(y / 6.0) * 191u;
        if (hash01(cell) < 0.08) {
            double sx = std::floor(x / 6.0) * 6.0 + 3.0, sy = std::floor(y / 6.0) * 6.0 + 3.0;
            if ((x - sx) * (x - sx) + (y - sy) * (y - sy) < 0.8)
                c = mixc(c, hex(0xffffff), 1.0 - t);
        }
        double dx = x - 160.0, dy = y - 118.0, d = std::sqrt(dx * dx + dy * dy);
        // The sun has radius 76 around (160, 118); below its centre, gaps cut each 12 px band by
        // dy / 60, e.g. half of it at dy = 30.
        bool sun = d < 76.0 && !(dy > 0.0 && fract(dy / 12.0) < dy / 60.0);
        if (sun)
            c = mixc(hex(0xfff060), hex(0xff2070), clamp01((y - 42.0) / 108.0));
        else if (d >= 76.0)
            c = c + hex(0xff2070) * (0.35 * clamp01(1.0 - (d - 76.0) / 60.0));
    } else {
        // The same perspective floor as the landscapes, with depth 60 and a line spacing of 26.
        double dy = y - horizon + 0.5, z = 60.0 / dy;
        double du = edge_dist((x - 160.0) * z / 26.0) * 26.0 / z,
               dv = edge_dist(z + 0.2) * dy * dy / 60.0;
        double line = std::fmax(clamp01(1.3 - du), clamp01(1.3 - dv)) * smooth(0.0, 24.0, dy);
        c = mixc(hex(0x0a0014), hex(0xff40c0), line);
    }
    return c;
}

// Chrome letters over `c`: `d` and `shadow` are the distances to the letters and to their
// shadow, `y` the height in the letters' own frame.
col title_word(col c, double d, double shadow, double y) {
    // Background inside the shadow's shape is darkened to a quarter before the letters are drawn
    // over it.
    if (shadow < 0.0)
        c = c * 0.25;
    // Outside the letters a magenta glow falls off with d / 5; e.g. d = 5 gives 0.35.
    if (d > 0.0)
        return c + hex(0xff30d0) * (0.7 / (1.0 + (d / 5.0) * (d / 5.0)));
    // Inside, a 2 px white outline, then a 1.5 px dark line, then the chrome.
    if (d > -2.0)
        return hex(0xffffff);
    if (d > -3.5)
        return hex(0x12001c);
    // chrome: sky above the letters' horizon line, sunset below it
    double mid = (letter_top + letter_bottom) / 2.0 + 4.0;
    if (y < mid)
        return mixc(hex(0xffffff), hex(0x2050d0), clamp01((y - letter_top) / (mid - letter_top)));
    if (y < mid + 1.5)
        return hex(0xffffff);
    return mixc(hex(0x500060), hex(0xffc030), clamp01((y - mid) / (letter_bottom - mid)));
}

col draw_title_at(double x, double y) {
    // The shadow samples the word 6 px left and 7 px up, so it appears 6 px right and 7 px down.
    return title_word(title_sky(x, y), word_dist(x, y), word_dist(x - 6.0, y - 7.0), y);
}

} // namespace

void draw_picture(int number, std::vector<std::uint8_t> &rgb) {
    // Adding picture_count keeps the sum non-negative; with 29 pictures, number 15 draws step 0
    // and number 14 step 28.
    int step = (number + picture_count - 15) % picture_count;
    render(rgb, [step](double x, double y) { return draw_step(step, x, y); });
}

void draw_title(std::vector<std::uint8_t> &rgb) {
    render(rgb, draw_title_at);
}

void title_letter_at(double x, double y, double scale, double out[3]) {
    // The U's middle in the title's frame: half way along its strokes, half way down.
    const double ux = 46.0, uy = 88.0;
    // Maps frame pixels into the title's frame, scaled about the U's middle so that point lands on
    // the frame's centre.
    const double lx = ux + (x - 160.0) / scale, ly = uy + (y - 100.0) / scale;
    // Scaling the distance back to frame pixels keeps the outlines and glow of title_word the same
    // pixel width at any scale, while the strokes themselves grow.
    const double d = word_dist(lx, ly, 1) * scale;
    // The shadow offset is divided by scale so it stays 6 and 7 frame pixels.
    const double shadow = word_dist(lx - 6.0 / scale, ly - 7.0 / scale, 1) * scale;
    // The sky is sampled at the unscaled position and only the letter is magnified; chrome is
    // shaded by ly, the height in the title's frame.
    col c = title_word(title_sky(x, y), d, shadow, ly);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

} // namespace md
