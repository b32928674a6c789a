// The frame effects, the random source, the timeline's positions and the calm show's frames.

#include "show/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The blend as the show was written: red and blue in one product, green alone.
std::uint32_t reference_blend(std::uint32_t d, std::uint32_t s, int alpha) {
    const std::uint32_t a = static_cast<std::uint32_t>(alpha) & 0xFF, inv = 255 - a;
    const std::uint32_t rb = (((d & 0x00FF00FF) * inv + (s & 0x00FF00FF) * a) >> 8) & 0x00FF00FF;
    const std::uint32_t g = (((d & 0x0000FF00) * inv + (s & 0x0000FF00) * a) >> 8) & 0x0000FF00;
    return rb | g;
}

struct blend_case {
    std::uint32_t dst, src;
    int alpha;
    std::uint32_t expected;
};

TEST(BlendFrame, Values) {
    const blend_case cases[] = {
        {0x00000000, 0x00FFFFFF, 10, 0x00090909},  // black towards white
        {0x00FFFFFF, 0x00000000, 20, 0x00EAEAEA},  // white towards black
        {0x00FFFFFF, 0x00FFFFFF, 10, 0x00FEFEFE},  // weights sum to 255: itself darkens
        {0x00000000, 0x00FFFFFF, 266, 0x00090909}, // only the low 8 bits of alpha count
        {0xFF123456, 0xFF123456, 0, 0x00113355},   // top byte cleared, alpha 0 keeps 255/256
        {0x00000000, 0x00FFFFFF, 255, 0x00FEFEFE}, // no channel reaches 255
        {0x00FF0000, 0x000000FF, 128, 0x007E007F}, // red and blue do not spill into each other
    };
    for (const blend_case &c : cases) {
        std::uint32_t dst = c.dst;
        blend_frame(&dst, &c.src, 1, c.alpha);
        EXPECT_EQ(dst, c.expected)
            << std::hex << c.dst << " towards " << c.src << " alpha " << std::dec << c.alpha;
    }
}

// The vector paths against the scalar formula, with counts that leave tails of every length.
TEST(BlendFrame, MatchesFormulaAndTouchesOnlyCount) {
    std::uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int count : {0, 1, 7, 8, 13, 31, 64, 1001, frame_pixels}) {
        for (int alpha : {0, 1, 10, 20, 127, 200, 255, 300, -1}) {
            std::vector<std::uint32_t> dst(count + 16), src(count + 16);
            for (auto &p : dst)
                p = next();
            for (auto &p : src)
                p = next();
            std::vector<std::uint32_t> expected = dst;
            for (int i = 0; i < count; ++i)
                expected[i] = reference_blend(dst[i], src[i], alpha);
            blend_frame(dst.data(), src.data(), count, alpha);
            ASSERT_EQ(dst, expected) << "count " << count << " alpha " << alpha;
        }
    }
}

TEST(BlendFrame, RepeatedFadesStopShortOfWhite) {
    // Repeated blending at alpha 10 towards white settles at 209.
    std::uint32_t pixel = 0, white = 0x00FFFFFF;
    for (int i = 0; i < 1000; ++i)
        blend_frame(&pixel, &white, 1, 10);
    EXPECT_EQ(pixel, 0x00D1D1D1u);

    // A whole fade frame on a pixel the noise leaves alone: towards the picture at 10, then
    // the unchanged copy mixed back at 20; it settles at 186.
    pixel = 0;
    for (int i = 0; i < 1000; ++i) {
        blend_frame(&pixel, &white, 1, 10);
        std::uint32_t copy = pixel;
        blend_frame(&pixel, &copy, 1, 20);
    }
    EXPECT_EQ(pixel, 0x00BABABAu);
}

TEST(NoiseFrame, AddsThenXorsOverTheWholeFrameOnly) {
    std::vector<std::uint32_t> frame(frame_pixels + 8, 0x00FFFFFF);
    frame[1] = 0;
    frame[2] = 0x00FFFF00; // no bit shared with 41: unchanged
    noise_frame(frame.data(), 41);
    EXPECT_EQ(frame[0], 0x01000001u);
    EXPECT_EQ(frame[1], 0u);
    EXPECT_EQ(frame[2], 0x00FFFF00u);
    EXPECT_EQ(frame[frame_pixels - 1], 0x01000001u);
    for (int i = frame_pixels; i < frame_pixels + 8; ++i)
        EXPECT_EQ(frame[i], 0x00FFFFFFu) << "beyond the frame at " << i;

    // Wrap-around addition.
    std::uint32_t all = 0xFFFFFFFF;
    std::vector<std::uint32_t> one(frame_pixels, all);
    noise_frame(one.data(), 1);
    EXPECT_EQ(one[0], 0x00000001u);
}

TEST(ShowRand, SequenceFromStateOne) {
    show_rand_state = 1;
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(show_rand(), value);
    for (int i = 0; i < 100000; ++i) {
        const int v = show_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

struct timeline_case {
    std::int64_t position;
    show_phase phase;
    int picture; // for the fade phases
};

TEST(Timeline, PhaseAndPictureAtPosition) {
    const timeline_case cases[] = {
        {-1, phase_title, 0},
        {-100000000, phase_title, 0},
        {0, phase_title, 0},
        {2646000, phase_title, 0}, // t is just below 15, though show_time rounds to 15
        {2646001, phase_fade, 15},
        {5115600, phase_fade, 0},      // 29 s: round to picture 0
        {54 * 176400, phase_fade, 25}, // 54 s
        {9701999, phase_fade, 25},
        {9702000, phase_double_noise, 26}, // show_time rounds up to 55
        {67 * 176400, phase_double_noise, 9},
        {11995199, phase_double_noise, 9},
        {11995200, phase_strobe, 0},
        {INT64_MAX, phase_strobe, 0},
    };
    for (const timeline_case &c : cases) {
        EXPECT_EQ(timeline_phase(c.position), c.phase) << "position " << c.position;
        if (c.phase == phase_fade || c.phase == phase_double_noise) {
            EXPECT_EQ(fade_picture(c.position), c.picture) << "position " << c.position;
        }
    }
}

// The calm show on pictures of one colour each, all different, so that a frame says which
// picture it shows and how far it has come. Each frame's change is measured as the viewer's
// eye takes it: the frame's mean relative luminance.
class CalmShow : public testing::Test {
  protected:
    void SetUp() override {
        for (int slot = 0; slot < image_count; ++slot) {
            const std::uint32_t r = static_cast<std::uint32_t>(slot * 8);
            const std::uint32_t g = static_cast<std::uint32_t>(255 - slot * 8);
            const std::uint32_t b = static_cast<std::uint32_t>(slot * 37 % 256);
            pictures[slot].assign(frame_pixels, r << 16 | g << 8 | b);
            image_table[slot] = pictures[slot].data();
        }
        show_rand_state = 1;
        std::fill(std::begin(work_frame), std::end(work_frame), 0u);
    }
    void TearDown() override {
        show_calm = 0;
        for (std::uint32_t *&p : image_table)
            p = nullptr;
    }

    // Relative luminance's linear light of an 8-bit sRGB channel, from a table.
    static double linear(std::uint32_t channel) {
        static const std::vector<double> table = [] {
            std::vector<double> t(256);
            for (int i = 0; i < 256; ++i) {
                const double c = i / 255.0;
                t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            }
            return t;
        }();
        return table[channel];
    }
    static double frame_luminance() {
        double sum = 0;
        for (const std::uint32_t p : work_frame)
            sum += 0.2126 * linear(p >> 16 & 0xFF) + 0.7152 * linear(p >> 8 & 0xFF) +
                   0.0722 * linear(p & 0xFF);
        return sum / frame_pixels;
    }
    // The picture whose colour every pixel of the frame is within `tolerance` of, or -1.
    static int picture_shown(int tolerance) {
        for (int slot = 0; slot < picture_count; ++slot) {
            const std::uint32_t want = image_table[slot][0];
            bool all = true;
            for (const std::uint32_t p : work_frame)
                for (int shift = 0; shift <= 16 && all; shift += 8)
                    all = std::abs(static_cast<int>(p >> shift & 0xFF) -
                                   static_cast<int>(want >> shift & 0xFF)) <= tolerance;
            if (all)
                return slot;
        }
        return -1;
    }

    // The largest change of mean luminance from one frame to the next, composing frames
    // 60 a second from `from` to `to` seconds; `moved` says whether any frame changed at all.
    double largest_step(double from, double to, bool *moved) {
        constexpr std::int64_t per_frame = 176400 / 60;
        std::int64_t position = static_cast<std::int64_t>(from * 176400);
        const auto end = static_cast<std::int64_t>(to * 176400);
        compose_frame(position);
        double before = frame_luminance();
        double largest = 0;
        *moved = false;
        std::vector<std::uint32_t> previous(work_frame, work_frame + frame_pixels);
        for (position += per_frame; position < end; position += per_frame) {
            compose_frame(position);
            const double now = frame_luminance();
            largest = std::max(largest, std::abs(now - before));
            before = now;
            *moved = *moved || !std::equal(previous.begin(), previous.end(), work_frame);
            previous.assign(work_frame, work_frame + frame_pixels);
        }
        return largest;
    }

    std::vector<std::uint32_t> pictures[image_count];
};

TEST_F(CalmShow, NoiseStillMovesButEachFrameChangesLittle) {
    // The double-noise phase, from a frame that has settled on its picture. A change of a
    // tenth of the luminance is where a flash begins; the show as it always was goes past it.
    for (const int calm : {0, 1}) {
        SCOPED_TRACE(calm ? "calm show" : "the show as it was");
        show_calm = calm;
        std::copy(pictures[26].begin(), pictures[26].end(), work_frame);
        bool moved = false;
        const double step = largest_step(55, 58, &moved);
        EXPECT_TRUE(moved);
        if (calm)
            EXPECT_LT(step, 0.03);
        else
            EXPECT_GT(step, 0.1);
    }
}

TEST_F(CalmShow, StrobeCrossFadesToANewPictureEveryHalfSecond) {
    show_calm = 1;
    std::copy(pictures[9].begin(), pictures[9].end(), work_frame);
    // Each half second from 68 s: 30 frames at 60 a second, each a small step, ending close
    // to one picture, a different one from the half second before.
    constexpr std::int64_t per_frame = 176400 / 60;
    int previous_picture = 9;
    for (int half = 0; half < 12; ++half) {
        SCOPED_TRACE("half second " + std::to_string(half));
        const std::int64_t start = 68 * 176400 + half * 88200;
        std::vector<std::uint32_t> before(work_frame, work_frame + frame_pixels);
        int largest = 0;
        for (std::int64_t position = start; position < start + 88200; position += per_frame) {
            compose_frame(position);
            for (int i = 0; i < frame_pixels; i += 997)
                for (int shift = 0; shift <= 16; shift += 8)
                    largest =
                        std::max(largest, std::abs(static_cast<int>(work_frame[i] >> shift & 0xFF) -
                                                   static_cast<int>(before[i] >> shift & 0xFF)));
            before.assign(work_frame, work_frame + frame_pixels);
        }
        EXPECT_LE(largest, 16); // 16/255 of the way a frame, at most
        const int shown = picture_shown(40);
        EXPECT_NE(shown, -1);
        EXPECT_NE(shown, previous_picture);
        previous_picture = shown;
    }
    // The clock's far end is still a strobe frame.
    compose_frame(INT64_MAX);
}

TEST_F(CalmShow, TitleAndFadeAreTheShowsOwn) {
    // Up to 55 s the calm show draws what the show always drew, frame for frame.
    std::vector<std::uint32_t> frames[2];
    for (const int calm : {0, 1}) {
        show_calm = calm;
        show_rand_state = 1;
        std::fill(std::begin(work_frame), std::end(work_frame), 0u);
        for (const std::int64_t position :
             {0, 14 * 176400, 15 * 176400 + 4, 30 * 176400, 54 * 176400}) {
            compose_frame(position);
            frames[calm].insert(frames[calm].end(), work_frame, work_frame + frame_pixels);
        }
    }
    EXPECT_TRUE(frames[0] == frames[1]);
}

} // namespace
