// The device's recovery, transition by transition: from playing through a loss and a new
// device back to a clock that is the device's sound, with the clock to the byte at each step.
#include "platform/audio/recovery.h"

#include "platform/audio/pcm/play_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using phase = device_recovery::phase;

// One tick per byte of playing time, so times read as byte counts. Whole frames throughout:
// 5 ms is 880 bytes, a display frame 2940.
constexpr std::uint64_t byte_ticks = pcm_bytes_per_second;

struct step {
    enum { heard, lost, reopen, fill } kind;
    std::uint64_t now;      // heard, lost
    std::uint64_t count;    // the device's heard count; reopen: the base; fill: bytes handed
    std::uint64_t expected; // the clock; fill: the bytes skipped
    phase after;
};

step heard(std::uint64_t now, std::uint64_t count, std::uint64_t clock, phase after) {
    return {step::heard, now, count, clock, after};
}
step lost(std::uint64_t now, std::uint64_t count, std::uint64_t clock) {
    return {step::lost, now, count, clock, phase::lost};
}
step reopen(std::uint64_t base) {
    return {step::reopen, 0, base, 0, phase::silent};
}
step fill(std::uint64_t handed, std::uint64_t skipped, phase after) {
    return {step::fill, 0, handed, skipped, after};
}

struct recovery_case {
    const char *name;
    std::vector<step> steps;
};

class Recovery : public testing::TestWithParam<recovery_case> {};

TEST_P(Recovery, Transitions) {
    device_recovery device(byte_ticks);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const step &s = GetParam().steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        switch (s.kind) {
        case step::heard:
            EXPECT_EQ(device.clock(s.count, false, s.now), s.expected);
            break;
        case step::lost:
            EXPECT_EQ(device.clock(s.count, true, s.now), s.expected);
            break;
        case step::reopen:
            device.reopened(s.count);
            break;
        case step::fill:
            EXPECT_EQ(device.take_skip(s.count), s.expected);
            break;
        }
        EXPECT_EQ(device.state(), s.after);
        EXPECT_EQ(device.silent(), s.after == phase::silent);
        EXPECT_EQ(device.carrying(), s.after != phase::playing);
    }
}

const recovery_case recovery_cases[] = {
    // The clock is the device's count until it is lost; then real time from what was heard
    // last, whatever a lost device says.
    {"LostRunsOnByRealTime",
     {heard(8000, 8000, 8000, phase::playing), fill(8192, 0, phase::playing),
      lost(10000, 10000, 10000), lost(14000, 0, 14000),
      heard(16000, 0, 16000, phase::lost), // opened again, not yet resumed
      fill(8192, 0, phase::lost)}},
    // A new device: silence until its first count, then the clock is its sound where they agree
    // within 5 ms.
    {"ANewDeviceHeardAtTheClockPlays",
     {lost(8000, 8000, 8000), lost(20000, 0, 20000), reopen(21000),
      heard(21000, 0, 21000, phase::silent), heard(21200, 0, 21200, phase::silent),
      fill(4096, 0, phase::silent), heard(21500, 500, 21500, phase::playing),
      heard(22500, 1500, 22500, phase::playing)}},
    // Within 5 ms but behind: the clock never steps back to meet it.
    {"ASoundJustBehindTakesOverWithoutAStepBack",
     {lost(0, 0, 0), reopen(0), heard(10000, 9200, 10000, phase::playing)}},
    // Heard more than a frame behind the clock: the next fill skips the music by as much, and
    // once the device has heard the skip's place its sound is the clock's, to the byte.
    {"ADeviceHeardLateIsSkippedToTheClock",
     {lost(0, 0, 0), reopen(1000), heard(11000, 4, 11000, phase::skipping),
      heard(11500, 504, 11500, phase::skipping), fill(8192, 9996, phase::skipped),
      fill(12288, 0, phase::skipped), heard(12000, 1004, 12000, phase::skipped),
      heard(19192, 8196, 19192, phase::playing), heard(20000, 9004, 20000, phase::playing)}},
    // Heard ahead by more than 5 ms: the clock runs 2% fast until they meet.
    {"ASoundAheadIsMetRunningFast",
     {lost(0, 0, 0), reopen(0), heard(10000, 12000, 10000, phase::converging),
      heard(60000, 62000, 61000, phase::converging),
      heard(110000, 112000, 112000, phase::playing)}},
    // Behind by less than a frame: 2% slow until they meet.
    {"ASoundJustBehindIsMetRunningSlow",
     {lost(0, 0, 0), reopen(0), heard(10000, 8000, 10000, phase::converging),
      heard(110000, 108000, 108000, phase::playing)}},
    // A clock that met the sound running fast and overshot turns slow.
    {"AnOvershootTurnsTheOtherWay",
     {lost(0, 0, 0), reopen(0), heard(10000, 12000, 10000, phase::converging),
      heard(110000, 110000, 112000, phase::converging),
      heard(160000, 160000, 161000, phase::converging),
      heard(210000, 210000, 210000, phase::playing)}},
    // Lost again while converging: the clock runs true from where it had got to.
    {"LostWhileConvergingRunsTrue",
     {lost(0, 0, 0), reopen(0), heard(10000, 12000, 10000, phase::converging),
      lost(60000, 0, 61000), lost(70000, 0, 71000)}},
    // Lost before the fill took the skip: nothing is skipped on the next device, and its count
    // starts at its own base.
    {"LostWhileSkippingDropsTheSkip",
     {lost(0, 0, 0), reopen(1000), heard(11000, 4, 11000, phase::skipping), lost(12000, 0, 12000),
      fill(8192, 0, phase::lost), reopen(13000), fill(8192, 0, phase::silent),
      heard(13000, 4, 13004, phase::playing)}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Recovery, testing::ValuesIn(recovery_cases),
                         [](const testing::TestParamInfo<recovery_case> &info) {
                             return info.param.name;
                         });

} // namespace
