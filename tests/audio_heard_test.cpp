// The position is what is heard: on the headless device, with the latency a test sets, the
// position is the bytes handed less the latency, in whole frames, never back, 0 before the
// stream plays and its length after its end; and a click encoded at 2.000 s decodes there.
#include "platform/bass.h"

#include "platform/audio/reset_for_tests.h"
#include "platform/audio/outputs/headless_control.h"
#include "tests/support/cpp/play_stream.h"
#include "tests/support/cpp/tone_mp3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct op {
    enum { play, advance, pull, wait, latency, lose, restore, expect } kind;
    std::uint64_t value; // bytes, or the position expected
};

struct heard_case {
    const char *name;
    std::vector<op> ops;
};

std::string one_second_tone;

class Heard : public testing::TestWithParam<heard_case> {
  protected:
    static void SetUpTestSuite() {
        one_second_tone = scratch_path("heard.mp3");
        ASSERT_TRUE(write_file(one_second_tone, encode_tone_mp3({44100, 2, 1000, 1.0})));
    }
    static void TearDownTestSuite() { std::remove(one_second_tone.c_str()); }
    void SetUp() override {
        bass_free_all();
        headless_audio_set_latency(0);
    }
    void TearDown() override {
        bass_free_all();
        headless_audio_set_latency(0);
    }
};

TEST_P(Heard, PositionIsHandedLessTheLatency) {
    ASSERT_EQ(BASS_Init(1, 44100, 256, nullptr, nullptr), 1);
    const HSTREAM stream = BASS_StreamCreateFile(0, one_second_tone.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(BASS_Start(), 1);
    for (std::size_t i = 0; i < GetParam().ops.size(); ++i) {
        const op &o = GetParam().ops[i];
        switch (o.kind) {
        case op::play:
            ASSERT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
            break;
        case op::advance:
            headless_audio_advance(o.value);
            break;
        case op::pull:
            headless_audio_pull(o.value);
            break;
        case op::wait:
            headless_audio_wait(o.value);
            break;
        case op::latency:
            headless_audio_set_latency(o.value);
            break;
        case op::lose:
            headless_audio_lose();
            break;
        case op::restore:
            headless_audio_restore();
            break;
        case op::expect:
            EXPECT_EQ(BASS_ChannelGetPosition(stream), o.value) << "step " << i;
            break;
        }
    }
}

constexpr std::uint64_t length = 176400; // the tone's one second

const heard_case heard_cases[] = {
    {"LatencyIsTakenOff",
     {{op::latency, 1000},
      {op::play, 0},
      {op::advance, 4096},
      {op::expect, 3096},
      {op::advance, 4096},
      {op::expect, 7192}}},
    {"ZeroUntilTheLatencyHasPassed",
     {{op::latency, 10000},
      {op::play, 0},
      {op::expect, 0},
      {op::advance, 4096},
      {op::advance, 4096},
      {op::expect, 0},
      {op::advance, 4096},
      {op::expect, 2288}}},
    // A latency that is not whole frames counts as the next whole frame.
    {"WholeFramesOnly",
     {{op::latency, 1001}, {op::play, 0}, {op::advance, 4096}, {op::expect, 3092}}},
    // Between a callback and the time it covers, the handed bytes play out, late by the latency.
    {"InterpolatedBetweenCallbacks",
     {{op::latency, 500},
      {op::play, 0},
      {op::pull, 4096},
      {op::expect, 0},
      {op::wait, 1000},
      {op::expect, 500},
      {op::wait, 100000},
      {op::expect, 3596}}},
    // The device played silence before the stream played: none of it is the stream's.
    {"ZeroBeforeTheStreamPlays",
     {{op::latency, 2000},
      {op::advance, 8192},
      {op::expect, 0},
      {op::play, 0},
      {op::expect, 0},
      {op::advance, 4096},
      {op::expect, 2096}}},
    {"NeverBackWhenTheLatencyGrows",
     {{op::play, 0},
      {op::advance, 8192},
      {op::expect, 8192},
      {op::latency, 6000},
      {op::expect, 8192},
      {op::advance, 4096},
      {op::expect, 8192},
      {op::advance, 4096},
      {op::expect, 10384}}},
    // The end is reached a latency after the last byte was handed, and kept.
    {"AtTheLengthAfterTheEnd",
     {{op::latency, 8000},
      {op::play, 0},
      {op::advance, length},
      {op::expect, length - 8000},
      {op::advance, 4000},
      {op::expect, length - 4000},
      {op::advance, 40000},
      {op::expect, length},
      {op::latency, 0},
      {op::advance, 4096},
      {op::expect, length}}},
    // A device that comes to hear sooner (headphones unplugged): the position follows at once.
    {"FollowsALatencyThatShrinks",
     {{op::latency, 6000},
      {op::play, 0},
      {op::advance, 8192},
      {op::expect, 2192},
      {op::latency, 1000},
      {op::expect, 7192},
      {op::advance, 4096},
      {op::expect, 11288}}},
    // The device goes away: the position runs on by the clock past all that was handed, and
    // the new device's sound takes over where the clock has got to, without a jump.
    {"RunsOnWhileTheDeviceIsGoneAndResumesInStep",
     {{op::latency, 1000},
      {op::play, 0},
      {op::advance, 8192},
      {op::expect, 7192},
      {op::lose, 0},
      {op::advance, 40000},
      {op::expect, 47192},
      {op::restore, 0},
      {op::expect, 47192},
      {op::pull, 4096},
      {op::wait, 500},
      {op::expect, 47692},
      {op::wait, 3596},
      {op::expect, 51288},
      {op::advance, 4096},
      {op::expect, 55384}}},
    // A new device slow to sound (it pulls nothing for a while after its return): the clock
    // runs on by real time all the same; once the device is heard, 10000 bytes behind the
    // clock, its music is skipped forward by as much, and when the skip's place is heard the
    // sound and the clock meet, to the byte.
    {"ANewDeviceSlowToSoundIsSkippedToTheClock",
     {{op::latency, 8000}, {op::play, 0},       {op::advance, 16384}, {op::expect, 8384},
      {op::lose, 0},       {op::wait, 1000},    {op::expect, 9384},   {op::restore, 0},
      {op::wait, 10000},   {op::expect, 19384}, {op::advance, 4096},  {op::expect, 23480},
      {op::advance, 4096}, {op::expect, 27576}, {op::advance, 4096},  {op::expect, 31672},
      {op::advance, 4096}, {op::expect, 35768}, {op::advance, 4096},  {op::expect, 39864}}},
    // Gone again before the new device played (a server that flaps): the clock runs on.
    {"FlappingKeepsTheClockRunning",
     {{op::play, 0},
      {op::advance, 8192},
      {op::lose, 0},
      {op::wait, 4000},
      {op::restore, 0},
      {op::wait, 4000},
      {op::lose, 0},
      {op::wait, 4000},
      {op::expect, 20192},
      {op::restore, 0},
      {op::advance, 4096},
      {op::expect, 24288}}},
    // Never past the end, however long the device was gone: while it is gone the position runs
    // on by the clock (the stream's length is not known until it is read), and on its return
    // it is at the length.
    {"AtTheLengthWhenGonePastTheEnd",
     {{op::play, 0},
      {op::advance, 8192},
      {op::lose, 0},
      {op::wait, 2 * length},
      {op::expect, 8192 + 2 * length},
      {op::restore, 0},
      {op::advance, 4096},
      {op::expect, length}}},
    // Played again: from 0, the latency again before anything is heard.
    {"RestartedFromZero",
     {{op::latency, 4000},
      {op::play, 0},
      {op::advance, 40000},
      {op::expect, 36000},
      {op::play, 0},
      {op::expect, 0},
      {op::advance, 4096},
      {op::expect, 96}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Heard, testing::ValuesIn(heard_cases),
                         [](const testing::TestParamInfo<heard_case> &info) {
                             return info.param.name;
                         });

std::vector<short> played;

void collect(void *, const unsigned char *bytes, std::size_t count) {
    const std::size_t at = played.size();
    played.resize(at + count / 2);
    std::memcpy(played.data() + at, bytes, count / 2 * 2);
}

// The sound the tone's stream hands the device while `steps` run.
std::vector<short> played_through(const std::vector<op> &steps) {
    played.clear();
    headless_audio_set_sink(collect, nullptr);
    HSTREAM stream = 0;
    const std::string failed = play_as_the_show(one_second_tone, &stream);
    EXPECT_EQ(failed, "");
    if (failed.empty()) {
        for (const op &o : steps) {
            if (o.kind == op::advance)
                headless_audio_advance(o.value);
            else if (o.kind == op::wait)
                headless_audio_wait(o.value);
            else if (o.kind == op::lose)
                headless_audio_lose();
            else if (o.kind == op::restore)
                headless_audio_restore();
            else if (o.kind == op::latency)
                headless_audio_set_latency(o.value);
            else if (o.kind == op::expect)
                BASS_ChannelGetPosition(stream); // as the show asks, every frame
        }
    }
    headless_audio_set_sink(nullptr, nullptr);
    bass_free_all();
    return played;
}

long sample(std::size_t byte) {
    return static_cast<long>(byte / 2);
}

bool silent(const std::vector<short> &sound, std::size_t from, std::size_t bytes) {
    return std::all_of(sound.begin() + sample(from), sound.begin() + sample(from + bytes),
                       [](short s) { return s == 0; });
}

// Whether `bytes` of `sound` from byte `from` are the stream's own from its byte `whole_from`.
bool same(const std::vector<short> &sound, std::size_t from, std::size_t bytes,
          const std::vector<short> &whole, std::size_t whole_from) {
    return std::equal(sound.begin() + sample(from), sound.begin() + sample(from + bytes),
                      whole.begin() + sample(whole_from));
}

// The music after the device's return is the stream's own sound from where the clock has got
// to, to the sample. The new device is handed silence until it has been heard, for it may be
// heard later than it says; from then on its music is at the clock's place.
TEST_F(Heard, SoundResumesAtTheClocksPositionToTheSample) {
    headless_audio_set_latency(1000);
    const std::vector<short> whole = played_through({{op::advance, 40000}});
    const std::vector<short> resumed = played_through({{op::advance, 8192},
                                                       {op::lose, 0},
                                                       {op::wait, 10000},
                                                       {op::restore, 0},
                                                       {op::advance, 4096},
                                                       {op::expect, 0},
                                                       {op::advance, 4096}});
    ASSERT_EQ(whole.size(), 20000u);
    ASSERT_EQ(resumed.size(), 8192u);
    EXPECT_TRUE(same(resumed, 0, 8192, whole, 0));
    EXPECT_TRUE(silent(resumed, 8192, 4096));
    // Heard at 17192 when it came back and its first bytes a latency later, the device is
    // where the clock is once it has been heard: its next bytes are stream byte 22288 on.
    EXPECT_TRUE(same(resumed, 12288, 4096, whole, 22288));
}

// Skipped forward to meet the clock, the music is the stream's own sound from the clock's
// place: the case ANewDeviceSlowToSoundIsSkippedToTheClock above, sample by sample.
TEST_F(Heard, SkippedMusicGoesOnFromTheClocksPlaceToTheSample) {
    headless_audio_set_latency(8000);
    const std::vector<short> whole = played_through({{op::advance, 60000}});
    const std::vector<short> skipped = played_through({{op::advance, 16384},
                                                       {op::lose, 0},
                                                       {op::wait, 1000},
                                                       {op::restore, 0},
                                                       {op::wait, 10000},
                                                       {op::advance, 4096},
                                                       {op::advance, 4096},
                                                       {op::expect, 0},
                                                       {op::advance, 8192}});
    ASSERT_EQ(whole.size(), 30000u);
    ASSERT_EQ(skipped.size(), 16384u);
    const auto at = [&](std::size_t from, std::size_t bytes, std::size_t whole_from) {
        return same(skipped, from, bytes, whole, whole_from);
    };
    EXPECT_TRUE(at(0, 16384, 0));
    // What the new device is handed before it is first heard is silence, not music that would
    // be heard 10000 bytes behind the clock.
    EXPECT_TRUE(silent(skipped, 16384, 8192));
    // So the first music is 10000 bytes further on than where the device's bytes began
    // (stream byte 17384, the clock's place a latency after the return).
    EXPECT_TRUE(at(24576, 8192, 35576));
    EXPECT_FALSE(at(24576, 8192, 25576));
}

// A new device heard far later than it says (a freshly started sound server's sink): nothing
// it is handed is heard out of place. Before its first bytes are heard it plays silence; the
// first music it plays, and all that follows, is what an unbroken show would be heard playing
// at that moment.
TEST_F(Heard, TheFirstMusicFromADeviceLaterThanItSaysIsAtTheClocksPlace) {
    constexpr std::uint64_t said = 2000;
    constexpr std::uint64_t real = 40000;
    constexpr std::uint64_t period = 4096;
    constexpr std::uint64_t before = 4 * period;
    constexpr std::uint64_t outage = 20000;
    headless_audio_set_latency(said);
    const std::vector<short> whole = played_through({{op::advance, 176400}});
    std::vector<op> steps;
    for (std::uint64_t at = 0; at < before; at += period)
        steps.push_back({op::advance, period});
    steps.insert(steps.end(), {{op::lose, 0},
                               {op::wait, outage},
                               {op::restore, 0}, // says `said`
                               {op::latency, real}});
    constexpr int periods_back = 20;
    for (int i = 0; i < periods_back; ++i)
        steps.insert(steps.end(), {{op::advance, period}, {op::expect, 0}});
    const std::vector<short> played = played_through(steps);
    ASSERT_EQ(whole.size(), 176400u / 2);
    ASSERT_EQ(played.size(), (before + periods_back * period) / 2);

    // The device's byte `b` after the return is handed at `before + outage + b` and heard
    // `real` later; an unbroken show heard stream byte t - said at time t.
    int first_music = -1;
    for (int i = 0; i < periods_back; ++i) {
        const std::uint64_t b = i * period;
        if (first_music < 0 && silent(played, before + b, period))
            continue;
        if (first_music < 0)
            first_music = i;
        const std::uint64_t unbroken = before + outage + b + real - said;
        EXPECT_TRUE(same(played, before + b, period, whole, unbroken))
            << "period " << i << " after the return (the first with music: " << first_music
            << ") is not the stream's byte " << unbroken << " on";
    }
    // It plays music again soon after it is first heard (`real` is 9.8 periods).
    EXPECT_GE(first_music, 1);
    EXPECT_LE(first_music, 12);
}

// A new device whose sound comes far later than it said at first (a freshly started sound
// server's sink), then sooner: across the loss, the return and both changes the position,
// read once a device period as the show reads it, never goes back and never stands still for
// more than one period while time runs.
TEST_F(Heard, NeverStandsStillAcrossAReturnAndItsLatencies) {
    constexpr std::uint64_t period = 1024;
    headless_audio_set_latency(2000);
    HSTREAM stream = 0;
    ASSERT_EQ(play_as_the_show(one_second_tone, &stream), "");
    QWORD last = 0;
    int still = 0;
    const auto step = [&](const char *when, int i) {
        const QWORD now = BASS_ChannelGetPosition(stream);
        EXPECT_GE(now, last) << when << ", period " << i;
        still = now == last ? still + 1 : 0;
        EXPECT_LE(still, 1) << when << ", period " << i << ": stands at " << now;
        last = now;
    };
    for (int i = 0; i < 16; ++i) {
        headless_audio_advance(period);
        step("before the loss", i);
    }
    headless_audio_lose();
    for (int i = 0; i < 20; ++i) {
        headless_audio_wait(period);
        step("while lost", i);
    }
    headless_audio_restore();          // says 2000 bytes
    headless_audio_set_latency(40000); // and is heard after 40000
    for (int i = 0; i < 60; ++i) {
        headless_audio_advance(period);
        step("back, later than it said", i);
    }
    headless_audio_set_latency(2000);
    for (int i = 0; i < 40; ++i) {
        headless_audio_advance(period);
        step("back, sooner", i);
    }
}

// While the device is lost, the core's keeper tries to open it again on a thread of its own: at
// once, then after 100 ms, and at doubling intervals up to a second; never more often, however
// long it stays lost (a slow machine can only make the waits longer).
TEST_F(Heard, TheKeeperTriesAgainAtDoublingIntervals) {
    ASSERT_EQ(BASS_Init(1, 44100, 256, nullptr, nullptr), 1);
    headless_audio_lose();
    std::this_thread::sleep_for(std::chrono::milliseconds(3700));
    const std::vector<double> tries = headless_audio_reopen_tries();
    ASSERT_GE(tries.size(), 1u) << "no try to open the lost device in 3.7 s";
    EXPECT_LE(tries.size(), 7u) << "tries too often";
    const double least[] = {100, 200, 400, 800, 1000};
    for (std::size_t i = 1; i < tries.size(); ++i)
        EXPECT_GE(tries[i] - tries[i - 1], least[std::min<std::size_t>(i - 1, 4)] - 1)
            << "the wait before try " << i + 1;
    headless_audio_restore();
    EXPECT_TRUE(headless_audio_is_open());
}

// The fixture of the tests on a sound server: the encoder's delay must not move the click.
TEST(ClickFixture, DecodesAtTwoSeconds) {
    bass_free_all();
    const std::string path = scratch_path("click.mp3");
    ASSERT_TRUE(write_file(path, encode_mp3(click_samples(3.0, 88200), 44100, 2)));
    HSTREAM stream = 0;
    ASSERT_EQ(play_as_the_show(path, &stream), "");
    played.clear();
    headless_audio_set_sink(collect, nullptr);
    for (int i = 0; i < 3 * 44100 / 1024 + 2; ++i)
        headless_audio_advance(4096);
    headless_audio_set_sink(nullptr, nullptr);
    bass_free_all();
    std::remove(path.c_str());
    // Within 0.1 ms of 2.000 s: LAME's delay is 1105 frames, so a decoder that kept it would
    // put the click 25 ms late.
    const long click = find_click(played.data(), played.size() / 2);
    EXPECT_NEAR(click, 88200, 4);
}

} // namespace
