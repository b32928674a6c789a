// The system-independent parts of the Windows decoder and output: the resampler, and the
// smoothing of the device's position.
#include "platform/audio/mp3/resample.h"
#include "platform/audio/outputs/device_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::int16_t> resample_all(int rate, int channels, const std::vector<std::int16_t> &in,
                                       std::size_t chunk_frames) {
    resampler r(rate, channels);
    std::vector<std::int16_t> out;
    const std::size_t frames = in.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < frames; at += chunk_frames) {
        const std::size_t n = std::min(chunk_frames, frames - at);
        r.push(in.data() + at * static_cast<std::size_t>(channels), n, out);
    }
    r.finish(out);
    return out;
}

TEST(Resampler, PassesCdAudioThroughAndDoublesMono) {
    const std::vector<std::int16_t> stereo = {1, -1, 2, -2, 3, -3};
    EXPECT_EQ(resample_all(44100, 2, stereo, 2), stereo);
    const std::vector<std::int16_t> mono = {5, -7, 32767, -32768};
    EXPECT_EQ(resample_all(44100, 1, mono, 3),
              (std::vector<std::int16_t>{5, 5, -7, -7, 32767, 32767, -32768, -32768}));
}

TEST(Resampler, InterpolatesUpAndKeepsTheLength) {
    EXPECT_EQ(resample_all(22050, 1, {0, 100, -100}, 1),
              (std::vector<std::int16_t>{0, 0, 50, 50, 100, 100, 0, 0, -100, -100, -100, -100}));
    struct {
        int rate;
        int channels;
    } cases[] = {{48000, 2}, {32000, 1}, {22050, 2}, {8000, 1}, {11025, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<std::int16_t> in(static_cast<std::size_t>(c.rate * c.channels));
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
        const std::vector<std::int16_t> whole = resample_all(c.rate, c.channels, in, in.size());
        // One second in, one second out; state carried across chunks changes nothing.
        EXPECT_NEAR(static_cast<double>(whole.size()) / 2, 44100, 1);
        EXPECT_EQ(resample_all(c.rate, c.channels, in, 7), whole);
    }
}

TEST(Resampler, ResetForgetsThePreviousFrame) {
    resampler r(22050, 1);
    std::vector<std::int16_t> out;
    const std::int16_t a[2] = {1000, 1000};
    r.push(a, 2, out);
    r.reset();
    out.clear();
    const std::int16_t b[2] = {0, 100};
    r.push(b, 2, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 50, 50}));
}

// Times in milliseconds: 1 ms is 176.4 bytes, 10 ms 1764.
TEST(DeviceClock, InterpolatesBetweenTheDeviceSteps) {
    device_clock clock(1000);
    struct {
        std::uint64_t now, played, given;
        bool running;
        std::uint64_t expected;
    } steps[] = {
        {0, 0, 100000, false, 0},         // opened, paused
        {5, 0, 100000, false, 0},         // paused: no interpolation
        {10, 1764, 100000, true, 1760},   // the device steps: followed at twice the rate
        {15, 1764, 100000, true, 2644},   // 5 ms later, in whole frames
        {20, 3528, 100000, true, 3528},   // the next step lands where interpolation was
        {200, 3528, 100000, true, 12348}, // a stalled device: at most 50 ms ahead of it
        {210, 1000, 100000, true, 12348}, // a count that falls back: held
        {220, 20000, 13001, true, 13000}, // never past what the device was given
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.now);
        EXPECT_EQ(clock.position(s.now, s.played, s.given, s.running), s.expected);
    }
}

TEST(DeviceClock, CatchesUpWithALeapAtTwiceTheRate) {
    device_clock clock(1000);
    EXPECT_EQ(clock.position(0, 0, 100000, true), 0u);
    EXPECT_EQ(clock.position(5, 17640, 100000, true), 1760u);  // 5 ms after: 10 ms of audio
    EXPECT_EQ(clock.position(10, 17640, 100000, true), 3520u); // still catching up
    EXPECT_EQ(clock.position(200, 17640, 100000, true), 17640u + 8820u);
}

} // namespace
