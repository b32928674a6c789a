// The sharp 4:3 scaling that the hosts and the capture tool share: where the picture goes for
// the sizes viewers have, and its pixels against the scaling it stands for, worked out here
// in floating point: nearest-neighbour to the whole multiple, then linear (as a GPU samples
// it, at pixel centres, clamped at the edges) to the final size.
#include "platform/host/sharp_scale.h"
#include "tools/capture/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

int channel(std::uint32_t p, int shift) {
    return static_cast<int>(p >> shift & 0xFF);
}

// The 320x200 mode on the outputs it is shown on: the SDL host's screen or window, the web
// host's canvas, and the capture's 4:3 frame at --scale N (which is the picture whole).
TEST(SharpScale, EveryOutputGetsTheSamePictureRectangle) {
    struct place_case {
        int out_w, out_h;
        sharp_rect want;
        int multiple;
        int out_w_narrow; // what a renderer that widens by nearest is handed
    };
    const place_case cases[] = {
        {1280, 720, {160, 0, 960, 720}, 3, 320},     // 3x across exactly, 600 rows to 720
        {1920, 1080, {240, 0, 1440, 1080}, 4, 1440}, // 4x, then linear both ways
        {1366, 768, {171, 0, 1024, 768}, 3, 1024},   // odd margin: the extra pixel right
        {1024, 768, {0, 0, 1024, 768}, 3, 1024},     // a 4:3 screen, filled
        {2560, 1440, {320, 0, 1920, 1440}, 6, 320},
        {3840, 2160, {480, 0, 2880, 2160}, 9, 320},
        {1080, 1920, {0, 555, 1080, 810}, 3, 1080}, // portrait: as wide as the screen
        {1000, 721, {19, 0, 961, 721}, 3, 961},     // 4/3 of the height rounds down
        {640, 480, {0, 0, 640, 480}, 2, 320},
        {300, 225, {0, 0, 300, 225}, 1, 300}, // smaller than the mode: not below 1x
        {scaled_width(1), scaled_height(1), {0, 0, 320, 240}, 1, 320}, // the capture's
        {scaled_width(3), scaled_height(3), {0, 0, 960, 720}, 3, 320},
        {scaled_width(5), scaled_height(5), {0, 0, 1600, 1200}, 5, 320},
    };
    for (const place_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        const sharp_rect r = sharp_place(c.out_w, c.out_h);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
        EXPECT_EQ(sharp_multiple(320, 200, r.w, r.h), c.multiple);
        EXPECT_EQ(plan_sharp(320, 200, r.w, r.h, true).out_w, c.out_w_narrow);
    }
    // A capture at scale N is the full-screen picture of a screen that size, pixel for pixel,
    // and of a wider screen of the same height too.
    std::vector<std::uint32_t> src(320 * 200);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint32_t>(i) * 2654435761u;
    for (int scale : {1, 3, 4}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const int w = scaled_width(scale), h = scaled_height(scale);
        std::vector<std::uint32_t> captured(static_cast<std::size_t>(w) * h);
        sharp_scaler(320, 200, w, h).scale(src.data(), captured.data());
        const sharp_rect r = sharp_place(h * 16 / 9, h); // a 16:9 screen as high
        ASSERT_EQ(r.w, w);
        ASSERT_EQ(r.h, h);
        const sharp_plan plan = plan_sharp(320, 200, r.w, r.h);
        std::vector<std::uint32_t> shown(captured.size());
        run_sharp(plan, src.data(), 320 * 4, shown.data(), w * 4, sharp_xrgb);
        EXPECT_EQ(shown, captured);
    }
}

TEST(SharpScale, PixelsAreTheWholeMultipleStretchedDown) {
    struct scale_case {
        int src_w, src_h, dst_w, dst_h;
    };
    const scale_case cases[] = {
        {320, 200, 960, 720},   // 1280x720
        {320, 200, 1440, 1080}, // 1920x1080
        {320, 200, 320, 240},   // smaller than twice: 1x
        {5, 3, 13, 11},         // odd sizes, blended at every boundary
        {4, 2, 8, 4},           // an exact multiple: every row a source row
        {1, 2, 1, 3},           // rows only
    };
    for (const scale_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " to " +
                     std::to_string(c.dst_w) + "x" + std::to_string(c.dst_h));
        // Pixels that differ everywhere, in a surface with padding at the end of each row, and
        // a top byte that must not reach the output.
        const int src_pitch = c.src_w * 4 + 12;
        std::vector<unsigned char> src(static_cast<std::size_t>(src_pitch) * c.src_h);
        for (int y = 0; y < c.src_h; ++y)
            for (int x = 0; x < c.src_w; ++x) {
                const auto p = static_cast<std::uint32_t>((x * 37 + y * 91) * 2654435761u);
                std::memcpy(&src[static_cast<std::size_t>(y * src_pitch + x * 4)], &p, 4);
            }
        auto source = [&](int x, int y) {
            std::uint32_t p;
            std::memcpy(&p, &src[static_cast<std::size_t>(y * src_pitch + x * 4)], 4);
            return p;
        };
        const sharp_plan full = plan_sharp(c.src_w, c.src_h, c.dst_w, c.dst_h);
        const sharp_plan narrow = plan_sharp(c.src_w, c.src_h, c.dst_w, c.dst_h, true);
        ASSERT_EQ(full.out_w, c.dst_w);

        // One axis of the reference: final line i from the whole multiple's lines.
        const int m = full.multiple;
        struct tap {
            int a, b;
            double f;
        };
        auto taps = [m](int i, int count, int final) {
            const int tall = count * m;
            const double v = std::max(0.0, (i + 0.5) * tall / final - 0.5);
            const int i0 = std::min(static_cast<int>(v), tall - 1);
            return tap{i0 / m, std::min(i0 + 1, tall - 1) / m, v - i0};
        };
        struct format_case {
            sharp_format format;
            int red, blue;     // shifts
            std::uint32_t top; // the top byte
            const char *name;
        };
        const format_case formats[] = {{sharp_xrgb, 16, 0, 0, "x8r8g8b8"},
                                       {sharp_xbgr, 0, 16, 0, "x8b8g8r8"},
                                       {sharp_rgba, 0, 16, 0xFF, "r, g, b, 255"}};
        for (const sharp_plan *plan : {&full, &narrow})
            for (const format_case &f : formats) {
                SCOPED_TRACE(std::string(plan == &full ? "full width, " : "narrow, ") + f.name);
                const int out_pitch = plan->out_w * 4 + 4;
                std::vector<unsigned char> out(static_cast<std::size_t>(out_pitch) * c.dst_h);
                run_sharp(*plan, src.data(), src_pitch, out.data(), out_pitch, f.format);
                const int k = c.dst_w / plan->out_w; // a narrow output's columns repeat k times
                int off = 0; // channels off the exact value by more than rounding
                int tops = 0;
                for (int y = 0; y < c.dst_h; ++y) {
                    const tap ty = taps(y, c.src_h, c.dst_h);
                    for (int x = 0; x < c.dst_w; ++x) {
                        const tap tx = taps(x, c.src_w, c.dst_w);
                        std::uint32_t got;
                        std::memcpy(&got, &out[static_cast<std::size_t>(y * out_pitch + x / k * 4)],
                                    4);
                        tops += (got >> 24) != f.top;
                        const int got_channel[3] = {channel(got, f.blue), channel(got, 8),
                                                    channel(got, f.red)};
                        for (int i = 0; i < 3; ++i) {
                            const int shift = i * 8; // of the source, x8r8g8b8
                            auto across = [&](int sy) {
                                return channel(source(tx.a, sy), shift) * (1 - tx.f) +
                                       channel(source(tx.b, sy), shift) * tx.f;
                            };
                            const double want = across(ty.a) * (1 - ty.f) + across(ty.b) * ty.f;
                            off += std::fabs(got_channel[i] - want) > 1.5 ? 1 : 0;
                        }
                    }
                }
                EXPECT_EQ(off, 0);
                EXPECT_EQ(tops, 0);
            }
    }
}

} // namespace
