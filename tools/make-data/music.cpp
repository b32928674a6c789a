// The soundtrack, composed to the show's timeline at 120 beats a minute (a beat is half a
// second, so the pictures change every two beats):
//   0-15 s   intro under the title: pad fading in, arpeggio, muffled kicks, a fill
//   15-55 s  groove: four-on-the-floor, offbeat bass, hats, pad and arpeggio ducked by the
//            kick; the lead enters at 35 s
//   55-67 s  build-up: snare roll speeding up, filters opening, noise riser
//   67-68 s  break: two beats of riser alone
//   68-100 s climax for the strobe: rolling bass, supersaw stabs, the lead an octave up
//   100 s    the ending: one last chord and hit, ringing out into silence
// A minor, chords Am F C G, one a bar. Everything is drawn note by note into float buses,
// then delay, reverb, a limiter and normalisation to a finished loudness.
#include "tools/make-data/music.h"

#include "tools/make-data/music_dsp.h"
#include "tools/make-data/music_instruments.h"

#include <array>
#include <cmath>
#include <vector>

namespace md {
using namespace synth;
namespace {

// Sections, in beats from the start.
constexpr int groove_b = 30, build_b = 110, break_b = 134, climax_b = 136, end_b = 200;

double beat_s(double beat) {
    return beat * 0.5;
}

struct chord {
    int bass;
    std::array<int, 3> notes;
};
const chord am = {33, {57, 60, 64}}, ff = {29, {57, 60, 65}}, cc = {36, {55, 60, 64}},
            gg = {31, {55, 59, 62}};
const std::array<const chord *, 4> progression = {&am, &ff, &cc, &gg};

// The bar grid runs from beat -2 until the break; the climax starts a fresh grid at 68 s.
struct bar {
    double start, end; // beats
    const chord *c;
    int index; // bar number within its grid
};

std::vector<bar> bars() {
    std::vector<bar> out;
    out.push_back({0.0, 2.0, &am, 0});
    for (int i = 1; i * 4 - 2 < (int)break_b; ++i) {
        double s = i * 4.0 - 2.0;
        const chord *c = progression[i % 4];
        if (i == 32)
            c = &ff;
        if (i == 33)
            c = &gg;
        out.push_back({s, s + 4.0 > break_b ? climax_b : s + 4.0, c, i});
    }
    for (int i = 0; i < 16; ++i)
        out.push_back({climax_b + i * 4.0, climax_b + i * 4.0 + 4.0, progression[i % 4], i});
    return out;
}

void arrange(mixer &m) {
    const std::vector<bar> grid = bars();

    // Kicks first: they shape the ducking of everything tonal.
    std::vector<std::pair<double, double>> kicks; // time, level
    for (int b = 22; b < groove_b; ++b)
        kicks.push_back({beat_s(b), 0.45});
    for (int b = groove_b; b < 130; ++b)
        kicks.push_back({beat_s(b), 1.0});
    for (int b = climax_b; b < end_b; ++b)
        kicks.push_back({beat_s(b), 1.0});
    kicks.push_back({beat_s(end_b), 1.0});
    for (auto [t, lv] : kicks) {
        int i0 = at(t);
        double depth = lv < 0.5 ? 0.25 : (t >= beat_s(climax_b) ? 0.65 : 0.55);
        for (int i = -at(0.003); i < at(0.3); ++i) {
            int k = i0 + i;
            if (k < 0 || k >= frames)
                continue;
            double x = i / sr;
            double d =
                x < 0.0 ? depth * (1.0 + x / 0.003) : depth * (1.0 - x / 0.3) * (1.0 - x / 0.3);
            m.duck[k] = (float)std::fmin(m.duck[k], 1.0 - d);
        }
        kick(m, t, 0.72 * lv, lv > 0.5);
    }

    // Pad under everything but the break's last beat.
    for (const bar &b : grid) {
        double t0 = beat_s(b.start), t1 = beat_s(b.end);
        double level = t0 < 15.0 ? 0.05 * clamp01(t0 / 4.0 + 0.4) : (t0 < 68.0 ? 0.03 : 0.032);
        if (b.end >= climax_b && b.start < break_b)
            t1 = beat_s(climax_b) - 0.25; // silence right before the drop
        for (int note : b.c->notes)
            pad(m, t0, t1, note, level, t0 < 1.0 ? 3.0 : 0.05, 0.25);
    }
    for (int note : am.notes) { // the last chord
        pad(m, beat_s(end_b), beat_s(end_b) + 4.5, note, 0.05, 0.01, 1.4);
        pad(m, beat_s(end_b), beat_s(end_b) + 4.5, note - 12, 0.035, 0.01, 1.4);
    }

    for (const bar &b : grid) {
        // arpeggio from 4 s to the break, and through the climax
        const int up[8] = {0, 1, 2, 1, 0, 2, 1, 2};
        for (int s = 0; s < 16 * (int)(b.end - b.start) / 4; ++s) {
            double beat = b.start + s * 0.25;
            if (beat < 8.0 || (beat >= break_b && beat < climax_b))
                continue;
            int note = b.c->notes[up[s % 8]] + 12 + (s % 16 >= 8 ? 12 : 0);
            double lv = beat < groove_b ? 0.10 * clamp01((beat - 8.0) / 16.0 + 0.3) : 0.08;
            pluck(m, beat_s(beat), note, lv, (s & 1) ? 0.35 : -0.35);
        }
        // bass: offbeats in the groove and build, rolling sixteenths in the climax
        if (b.start >= groove_b - 0.01 && b.start < break_b) {
            for (int q = 0; q < 4; ++q) {
                double beat = b.start + q + 0.5;
                bass(m, beat_s(beat), 0.2, b.c->bass + 12, 0.28, q == 3 ? 1.0 : 0.6);
                if (b.start >= 126.0)
                    bass(m, beat_s(beat + 0.25), 0.1, b.c->bass + 24, 0.22, 0.8);
            }
        } else if (b.start >= climax_b) {
            for (int q = 0; q < 16; ++q) {
                if (q % 4 == 0)
                    continue;
                int note = b.c->bass + 12 + (q % 4 == 2 ? 12 : 0);
                bass(m, beat_s(b.start + q * 0.25), 0.1, note, 0.34, q % 4 == 2 ? 1.0 : 0.5);
            }
            for (int q = 0; q < 4; ++q)
                for (int note : b.c->notes)
                    stab(m, beat_s(b.start + q + 0.5), note + 12, 0.034);
        }
    }
    bass(m, beat_s(end_b), 4.0, am.bass + 12, 0.3, 0.3, 1.0);

    // Drums.
    for (int b = groove_b; b < build_b; ++b) {
        int q = (b - groove_b) % 4;
        if (q == 1 || q == 3)
            clap(m, beat_s(b), 0.42);
        hat(m, beat_s(b + 0.5), 0.16, 0.06, 0.2);
        if (b >= groove_b + 16)
            for (int s = 0; s < 4; s += 1)
                if (s != 2)
                    hat(m, beat_s(b + s * 0.25), s == 0 ? 0.07 : 0.05, 0.02, -0.3);
    }
    for (int b : {groove_b, groove_b + 32, groove_b + 64, climax_b, climax_b + 16, climax_b + 32,
                  climax_b + 48})
        crash(m, beat_s(b), 0.22, 0.5);
    for (int s = 0; s < 8; ++s) // fill into the groove
        snare(m, beat_s(28.0 + s * 0.25), 0.15 + 0.05 * s);
    for (int s = 0; s < 4; ++s) // fill into the build
        snare(m, beat_s(109.0 + s * 0.25), 0.3 + 0.08 * s);
    // the roll: quarters, eighths, sixteenths, thirty-seconds
    for (int e = build_b * 8; e < break_b * 8;) { // in eighths of a beat
        double b = e / 8.0;
        double x = (b - build_b) / (break_b - build_b);
        snare(m, beat_s(b), 0.2 + 0.3 * x);
        if (b < 126.0)
            hat(m, beat_s(b + 0.5), 0.14, 0.05, 0.2);
        e += b < 118.0 ? 8 : (b < 126.0 ? 4 : (b < 130.0 ? 2 : 1));
    }
    riser(m, beat_s(build_b), beat_s(climax_b) - 0.25, 0.3);
    riser(m, 9.0, 15.0, 0.2);
    for (int b = climax_b; b < end_b; ++b) {
        int q = (b - climax_b) % 4;
        if (q == 1 || q == 3)
            clap(m, beat_s(b), 0.55);
        hat(m, beat_s(b + 0.5), 0.2, 0.08, 0.2);
        for (int s = 0; s < 4; ++s)
            if (s != 2)
                hat(m, beat_s(b + s * 0.25), s == 0 ? 0.08 : 0.06, 0.02, -0.3);
    }
    for (int s = 0; s < 16; ++s) // fill into the ending
        snare(m, beat_s(196.0 + s * 0.25), 0.2 + 0.02 * s);
    crash(m, beat_s(end_b), 0.35, 1.2);

    // Lead: enters halfway through the groove, returns an octave up for the climax.
    const int groove_tune[4][8] = {{76, -2, 81, -2, 79, 76, 74, -2},
                                   {72, -2, -2, 69, 72, 74, 76, -2},
                                   {79, -2, 76, -2, 72, -2, 74, 76},
                                   {74, -2, -2, -2, 71, -2, 67, -2}};
    const int climax_tune[8][8] = {
        {81, -2, 84, 81, 79, -2, 76, 79}, {77, -2, 76, -2, 72, -2, 69, 72},
        {76, -2, 79, -2, 84, -2, 83, 79}, {79, -2, -2, -2, 74, 76, 79, 83},
        {84, -2, 83, 81, 79, -2, 76, -2}, {77, 76, 77, 79, 81, -2, 77, -2},
        {79, -2, 76, -2, 72, 76, 79, 84}, {86, -2, -2, -2, 83, -2, -2, -2}};
    auto play = [&m](const int *tune, double start_beat, int shift, double level) {
        for (int s = 0; s < 8; ++s) {
            if (tune[s] < 0)
                continue;
            int len = 1;
            while (s + len < 8 && tune[s + len] == -2)
                ++len;
            lead(m, beat_s(start_beat + s * 0.5), len * 0.25 - 0.02, tune[s] + shift, level);
        }
    };
    for (const bar &b : grid) {
        if (b.start >= 70.0 - 0.01 && b.start < build_b)
            play(groove_tune[(b.index) % 4], b.start, 0, 0.085);
        if (b.start >= climax_b)
            play(climax_tune[b.index % 8], b.start, 0, 0.09);
    }
    lead(m, beat_s(end_b), 2.5, 81, 0.08);
}

} // namespace

void make_music(std::vector<std::int16_t> &pcm, loudness &stats) {
    mixer m;
    arrange(m);
    delay(m);
    reverb(m);

    std::vector<double> l(frames), r(frames);
    svf hl, hr;
    hl.set(28.0, 0.7);
    hr.set(28.0, 0.7);
    for (int i = 0; i < frames; ++i) {
        hl.run(m.l[i]);
        hr.run(m.r[i]);
        l[i] = hl.hp;
        r[i] = hr.hp;
    }
    // The groove sits 2 dB under the climax so that the drop at 68 s lands harder; the
    // build-up climbs between the two.
    for (int i = at(15.0) - at(0.5); i < at(68.0); ++i) {
        double t = i / sr;
        double k = t < 55.0 ? db(-2.0) : db(-2.0 + 2.0 * (t - 55.0) / 13.0);
        if (t < 15.0)
            k = db(-2.0 * (t - 14.5) / 0.5);
        l[i] *= k;
        r[i] *= k;
    }
    // the last half second fades to true silence
    for (int i = at(length_s - 0.5); i < frames; ++i) {
        double k = (double)(frames - i) / at(0.5);
        l[i] *= k;
        r[i] *= k;
    }

    // Normalise to a finished loudness: two rounds of gain, limit and measure.
    const double target = -10.0, ceiling = db(-1.0);
    double gain = db(target - integrated_lufs(l, r));
    std::vector<double> ol, orr;
    for (int round = 0; round < 2; ++round) {
        ol = l;
        orr = r;
        for (int i = 0; i < frames; ++i) {
            ol[i] *= gain;
            orr[i] *= gain;
        }
        stats.limited_db = limit(ol, orr, ceiling);
        stats.lufs = integrated_lufs(ol, orr);
        gain *= db(target - stats.lufs);
    }

    pcm.resize((std::size_t)frames * 2);
    double peak = 0.0, sum = 0.0, loudest = 0.0, window = 0.0;
    const int w = at(3.0);
    for (int i = 0; i < frames; ++i) {
        double a = clampd(ol[i], -1.0, 1.0), b = clampd(orr[i], -1.0, 1.0);
        pcm[2 * (std::size_t)i] = (std::int16_t)std::floor(a * 32767.0 + 0.5);
        pcm[2 * (std::size_t)i + 1] = (std::int16_t)std::floor(b * 32767.0 + 0.5);
        peak = std::fmax(peak, std::fmax(std::fabs(a), std::fabs(b)));
        double e = (a * a + b * b) / 2.0;
        sum += e;
        window += e;
        if (i >= w) {
            double o = (ol[i - w] * ol[i - w] + orr[i - w] * orr[i - w]) / 2.0;
            window -= o;
        }
        loudest = std::fmax(loudest, window / w);
    }
    stats.peak_db = to_db(peak);
    stats.rms_db = to_db(std::sqrt(sum / frames));
    stats.loudest_db = to_db(std::sqrt(loudest));
}

} // namespace md
