// The sharp 4:3 scaling: the picture's place in an output, which source lines make each
// final line, and the pixels themselves.
#include "platform/host/sharp_scale.h"

#include <cstring>

sharp_rect sharp_place(int out_w, int out_h) {
    sharp_rect r;
    r.h = out_h;
    r.w = out_h * 4 / 3;
    if (r.w > out_w) {
        r.w = out_w;
        r.h = out_w * 3 / 4;
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

int sharp_multiple(int src_w, int src_h, int dst_w, int dst_h) {
    const int across = dst_w / src_w, down = dst_h / src_h;
    const int m = across < down ? across : down;
    return m < 1 ? 1 : m;
}

namespace {

// The whole multiple's `count * m` lines stretched linearly to `final` lines. Final line d's
// centre lies at (d + 1/2) * count * m / final - 1/2 on the enlarged axis, kept as an exact
// fraction; its weight is rounded to 256ths, half up.
std::vector<sharp_tap> stretch(int count, int m, int final) {
    const std::int64_t tall = std::int64_t{count} * m;
    const std::int64_t den = 2 * std::int64_t{final};
    std::vector<sharp_tap> taps(static_cast<std::size_t>(final));
    for (int d = 0; d < final; ++d) {
        const std::int64_t num = (2 * std::int64_t{d} + 1) * tall - final;
        std::int64_t i = 0, weight = 0;
        if (num > 0) {
            i = num / den;
            weight = (num % den * 256 + den / 2) / den;
            if (weight == 256) {
                ++i;
                weight = 0;
            }
        }
        const std::int64_t next = i + 1 < tall ? i + 1 : tall - 1;
        sharp_tap t{static_cast<int>(i / m), static_cast<int>(next / m), static_cast<int>(weight)};
        if (t.a == t.b || t.weight == 0) {
            t.b = t.a;
            t.weight = 0;
        }
        taps[static_cast<std::size_t>(d)] = t;
    }
    return taps;
}

} // namespace

sharp_plan plan_sharp(int src_w, int src_h, int dst_w, int dst_h, bool narrow) {
    sharp_plan plan;
    plan.src_w = src_w;
    plan.src_h = src_h;
    plan.dst_w = dst_w;
    plan.dst_h = dst_h;
    plan.multiple = sharp_multiple(src_w, src_h, dst_w, dst_h);
    plan.rows = stretch(src_h, plan.multiple, dst_h);
    plan.columns = stretch(src_w, plan.multiple, dst_w);
    plan.out_w = dst_w;
    if (narrow && dst_w % src_w == 0) {
        const int k = dst_w / src_w;
        bool repeat = true;
        for (int x = 0; x < dst_w && repeat; ++x)
            repeat = plan.columns[static_cast<std::size_t>(x)].weight == 0 &&
                     plan.columns[static_cast<std::size_t>(x)].a == x / k;
        if (repeat)
            plan.out_w = src_w;
    }
    return plan;
}

namespace {

// a * (256 - w) + b * w, over 256 and rounded, per channel: red and blue in one word,
// green in another (the largest sum, 255 * 256 + 128, stays within its 16 bits).
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t wb) {
    const std::uint32_t wa = 256 - wb;
    const std::uint32_t rb = ((a & 0xFF00FFu) * wa + (b & 0xFF00FFu) * wb + 0x800080u) >> 8;
    const std::uint32_t g = ((a & 0xFF00u) * wa + (b & 0xFF00u) * wb + 0x8000u) >> 8;
    return (rb & 0xFF00FFu) | (g & 0xFF00u);
}

void mix_row(const std::uint32_t *a, const std::uint32_t *b, int weight, int count,
             std::uint32_t *out) {
    const auto wb = static_cast<std::uint32_t>(weight);
    for (int x = 0; x < count; ++x)
        out[x] = blend(a[x], b[x], wb);
}

void copy_row(const std::uint32_t *a, int count, std::uint32_t *out) {
    for (int x = 0; x < count; ++x)
        out[x] = a[x] & 0xFFFFFFu;
}

void widen_row(const std::uint32_t *in, const std::vector<sharp_tap> &columns, std::uint32_t *out) {
    for (const sharp_tap &c : columns)
        *out++ =
            c.weight == 0 ? in[c.a] : blend(in[c.a], in[c.b], static_cast<std::uint32_t>(c.weight));
}

void convert_row(std::uint32_t *row, int count, sharp_format format) {
    if (format == sharp_xbgr)
        for (int x = 0; x < count; ++x)
            row[x] = (row[x] & 0xFF00u) | (row[x] >> 16 & 0xFFu) | (row[x] & 0xFFu) << 16;
    else if (format == sharp_rgba) // little-endian: r, g, b, a in memory
        for (int x = 0; x < count; ++x)
            row[x] =
                (row[x] & 0xFF00u) | (row[x] >> 16 & 0xFFu) | (row[x] & 0xFFu) << 16 | 0xFF000000u;
}

} // namespace

void run_sharp(const sharp_plan &plan, const void *src, int src_pitch, void *out, int out_pitch,
               sharp_format format) {
    const auto *in = static_cast<const unsigned char *>(src);
    auto *o = static_cast<unsigned char *>(out);
    const bool widen = plan.out_w != plan.src_w;
    std::vector<std::uint32_t> mixed(widen ? static_cast<std::size_t>(plan.src_w) : 0);
    const std::size_t row_bytes = static_cast<std::size_t>(plan.out_w) * 4;
    const sharp_tap *previous = nullptr;
    for (int y = 0; y < plan.dst_h; ++y) {
        const sharp_tap &row = plan.rows[static_cast<std::size_t>(y)];
        auto *dst =
            reinterpret_cast<std::uint32_t *>(o + static_cast<std::ptrdiff_t>(y) * out_pitch);
        // Rows of the same taps come out the same: copied.
        if (previous && previous->a == row.a && previous->b == row.b &&
            previous->weight == row.weight) {
            std::memcpy(dst, o + static_cast<std::ptrdiff_t>(y - 1) * out_pitch, row_bytes);
            continue;
        }
        previous = &row;
        const auto *a = reinterpret_cast<const std::uint32_t *>(
            in + static_cast<std::ptrdiff_t>(row.a) * src_pitch);
        const auto *b = reinterpret_cast<const std::uint32_t *>(
            in + static_cast<std::ptrdiff_t>(row.b) * src_pitch);
        // Where columns are not widened, the mixed row is the output row itself.
        std::uint32_t *line = widen ? mixed.data() : dst;
        if (row.weight == 0)
            copy_row(a, plan.src_w, line);
        else
            mix_row(a, b, row.weight, plan.src_w, line);
        if (widen)
            widen_row(line, plan.columns, dst);
        convert_row(dst, plan.out_w, format);
    }
}
