// The position is what is heard, on a sound server: a click encoded at 2.000 s is played
// through the native host's libpulse output onto a null sink, and heard (in a recording of
// the sink's monitor) within 5 ms of the moment the position says 2.000 s; also with the
// output's latency made as large as Bluetooth headphones make it. And the server killed under
// a playing stream and brought back: the clock runs on meanwhile, and the music comes back
// at the clock's position. Run by audio_pulse_test.sh, which starts the server.
#include "platform/audio/reset_for_tests.h"
#include "platform/bass.h"
#include "tests/support/cpp/heard_clicks.h"
#include "tests/support/cpp/play_stream.h"
#include "tests/support/cpp/tone_mp3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct latency_case {
    const char *name;
    const char *latency_msec; // PULSE_LATENCY_MSEC for the show's stream, or null
};

class OnASoundServer : public testing::TestWithParam<latency_case> {};

TEST_P(OnASoundServer, ClickIsHeardWhenThePositionSaysSo) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through audio_pulse_test.sh";
    const std::string path = scratch_path("heard_click.mp3");
    ASSERT_TRUE(write_file(path, encode_mp3(click_samples(3.0, 88200), 44100, 2)));
    const heard_clicks heard =
        measure_heard_clicks(path, {88200}, "ulvo_null.monitor", GetParam().latency_msec);
    std::remove(path.c_str());
    ASSERT_EQ(heard.error, "");
    ASSERT_EQ(heard.offsets_ms.size(), 1u);
    std::printf("heard minus reported: %.2f ms\n", heard.offsets_ms[0]);
    EXPECT_LT(std::abs(heard.offsets_ms[0]), 5.0);
}

const latency_case latency_cases[] = {
    {"DefaultLatency", nullptr},
    {"BluetoothLikeLatency", "200"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OnASoundServer, testing::ValuesIn(latency_cases),
                         [](const testing::TestParamInfo<latency_case> &info) {
                             return info.param.name;
                         });

// The server of audio_pulse_test.sh, killed and started again on the same socket.
void kill_server() {
    std::ifstream file(std::string(std::getenv("ULVO_TEST_PULSE_DIR")) + "/server.pid");
    long pid = 0;
    file >> pid;
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void start_server() {
    const std::string command = std::string("support_dir=\"") +
                                std::getenv("ULVO_TEST_SUPPORT_DIR") +
                                "\" && . \"$support_dir/pulse.sh\" && pulse_start \"" +
                                std::getenv("ULVO_TEST_PULSE_DIR") + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Music that is never silent (a quiet tone, so that its return is heard at once) with a click
// every half second from 0.5 s, for `seconds`.
std::vector<long> click_every_half_second(double seconds) {
    std::vector<long> frames;
    for (long f = 22050; f < static_cast<long>(seconds * 44100) - 22050; f += 22050)
        frames.push_back(f);
    return frames;
}

std::vector<short> quiet_tone_with_clicks(double seconds, const std::vector<long> &clicks) {
    std::vector<short> samples = tone_samples({44100, 2, 440, seconds});
    for (short &v : samples)
        v = static_cast<short>(v / 16);
    for (long f : clicks) {
        const std::vector<short> click = click_samples(f / 44100.0 + 0.01, f);
        for (std::size_t i = static_cast<std::size_t>(f) * 2; i < click.size(); ++i)
            samples[i] = click[i];
    }
    return samples;
}

// The position, read every millisecond on a thread of its own, stamped on the recordings' clock.
class position_log {
  public:
    explicit position_log(HSTREAM stream)
        : thread_([this, stream] {
              while (!done_) {
                  const double before = heard_clock_ns();
                  const std::uint64_t p = BASS_ChannelGetPosition(stream);
                  log_.emplace_back((before + heard_clock_ns()) / 2, p);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~position_log() { stop(); }
    // Only its thread writes the log, until this.
    std::vector<std::pair<double, std::uint64_t>> stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return log_;
    }

  private:
    std::atomic<bool> done_{false};
    std::vector<std::pair<double, std::uint64_t>> log_;
    std::thread thread_;
};

void wait_for_position(HSTREAM stream, std::uint64_t bytes) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (BASS_ChannelGetPosition(stream) < bytes && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double ms(double ns) {
    return ns / 1e6;
}

struct output_case {
    const char *name;
    const char *sdl_driver; // SDL_AUDIODRIVER: the SDL output on one of SDL's drivers
    // How near what is heard is to the position. SDL's is timed by its callbacks, which its
    // pulseaudio driver's own buffering moves by tens of milliseconds (once 63 ms on a busy
    // machine); music that came back from where it stopped would be a second and more away.
    double within_ms;
    // Instead of the server, its sink goes: the server answers on, but refuses the stream
    // until a sink is there again.
    bool sink_goes = false;
};

class SoundServerGoesAway : public testing::TestWithParam<output_case> {
  protected:
    void SetUp() override {
        if (GetParam().sdl_driver)
            setenv("SDL_AUDIODRIVER", GetParam().sdl_driver, 1);
    }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

TEST_P(SoundServerGoesAway, ClockRunsOnAndTheMusicComesBackAtItsPosition) {
    ASSERT_NE(std::getenv("ULVO_TEST_PULSE_DIR"), nullptr) << "run through audio_pulse_test.sh";
    const double seconds = 10.0;
    const std::vector<long> clicks = click_every_half_second(seconds);
    const std::string path = scratch_path("server_goes_away.mp3");
    ASSERT_TRUE(write_file(path, encode_mp3(quiet_tone_with_clicks(seconds, clicks), 44100, 2)));

    HSTREAM stream = 0;
    ASSERT_EQ(play_as_the_show(path, &stream), "");
    position_log log(stream);

    wait_for_position(stream, 2 * 176400);
    const double killed = heard_clock_ns();
    if (GetParam().sink_goes) {
        ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=ulvo_null rate=44100 "
                              "channels=2 >/dev/null"),
                  0);
    } else {
        kill_server();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        start_server();
    }
    const double back = heard_clock_ns();
    monitor_recording after;
    ASSERT_EQ(after.start("ulvo_null.monitor"), "");
    wait_for_position(stream, static_cast<std::uint64_t>(seconds * 176400));
    const auto positions = log.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::vector<double> heard = after.stop_and_find_clicks();
    bass_free_all();
    std::remove(path.c_str());

    // Never back; and while there was no sound, on by the clock.
    for (std::size_t i = 1; i < positions.size(); ++i)
        ASSERT_GE(positions[i].second, positions[i - 1].second) << "reading " << i;
    const auto at = [&](double moment) {
        return *std::lower_bound(positions.begin(), positions.end(),
                                 std::make_pair(moment, std::uint64_t{0}));
    };
    // Until the loss is noticed the clock stands at the last sound heard; from then on it runs
    // by real time, without a step. Noticing takes a moment, longer under load (277 ms was
    // seen with both cores busy): the run is weighed from the first reading after 200 ms at
    // which the clock moves.
    auto from = std::lower_bound(positions.begin(), positions.end(),
                                 std::make_pair(killed + 200e6, std::uint64_t{0}));
    while (from != positions.end() && std::next(from) != positions.end() &&
           std::next(from)->second == from->second)
        ++from;
    ASSERT_TRUE(from != positions.end() && std::next(from) != positions.end() &&
                std::next(from)->first < back)
        << "the loss was not noticed before the server came back";
    const auto [t0, p0] = *std::next(from);
    std::printf("the clock runs by real time from %.0f ms after the server went\n",
                (t0 - killed) / 1e6);
    const auto [t1, p1] = at(back);
    EXPECT_NEAR(static_cast<double>(p1 - p0) / 176400 * 1e3, ms(t1 - t0), 5.0);

    // Every click of the music after its return heard with the position, once settled.
    ASSERT_GT(after.first_sound_ns(), back);
    const double resumed = after.first_sound_ns();
    // A new null sink renders its first 2 s at once, so this is up to 2 s late whatever the
    // output does; bench/audio_resume.sh measures it on a sink kept from that.
    std::printf("music heard again %.0f ms after the sound system's return\n", ms(resumed - back));
    std::size_t checked = 0;
    for (double moment : heard) {
        if (moment < resumed + 1e9)
            continue;
        // The click heard is the one the position is nearest to then.
        const auto [when, position] = at(moment);
        const double frame = static_cast<double>(position) / 4;
        const auto click = std::min_element(clicks.begin(), clicks.end(), [&](long a, long b) {
            return std::abs(a - frame) < std::abs(b - frame);
        });
        const double reported =
            moment_position_reached(positions, static_cast<std::uint64_t>(*click) * 4);
        SCOPED_TRACE("click at frame " + std::to_string(*click));
        ASSERT_GT(reported, 0);
        std::printf("click %ld: heard minus reported %.2f ms\n", *click, ms(moment - reported));
        EXPECT_LT(std::abs(ms(moment - reported)), GetParam().within_ms);
        ++checked;
    }
    EXPECT_GE(checked, 3u);
}

const output_case output_cases[] = {
    {"Libpulse", nullptr, 5.0},
    // The device removed (SDL_AUDIODEVICEREMOVED), opened again once the server is back.
    {"SdlOnItsPulseaudioDriver", "pulseaudio", 250.0},
    // The sink unloaded and loaded again: a null sink just made has been seen to put one
    // click 7 ms early on its monitor while its neighbours were within 0.1 ms, so this case
    // holds the music to the clock's position (a resume from where it stopped would be a
    // second off) and leaves the 5 ms agreement once settled to the server's restart above.
    {"LibpulseWhenTheSinkGoes", nullptr, 25.0, true},
};

INSTANTIATE_TEST_SUITE_P(Outputs, SoundServerGoesAway, testing::ValuesIn(output_cases),
                         [](const testing::TestParamInfo<output_case> &info) {
                             return info.param.name;
                         });

// Moved to another sink while it plays (the user's choice, the default changed): the position
// goes on without a gap or a jump, each tenth of a second of it a tenth of a second of time.
TEST(SoundServerMovesTheStream, PositionGoesOnWithoutAGapOrAJump) {
    ASSERT_NE(std::getenv("ULVO_TEST_PULSE_DIR"), nullptr) << "run through audio_pulse_test.sh";
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=ulvo_other rate=44100 "
                          "channels=2 >/dev/null"),
              0);
    const std::string path = scratch_path("moved.mp3");
    ASSERT_TRUE(write_file(path, encode_tone_mp3({44100, 2, 440, 5.0})));
    HSTREAM stream = 0;
    ASSERT_EQ(play_as_the_show(path, &stream), "");
    position_log log(stream);
    wait_for_position(stream, 2 * 176400);
    const double moved = heard_clock_ns();
    ASSERT_EQ(std::system("pactl move-sink-input \"$(pactl list short sink-inputs | cut -f1 | "
                          "head -n1)\" ulvo_other"),
              0);
    wait_for_position(stream, 4 * 176400);
    const auto positions = log.stop();
    const bool on_the_other =
        std::system("pactl list short sink-inputs | grep -q \"$(pactl list short sinks | grep "
                    "ulvo_other | cut -f1)\"") == 0;
    bass_free_all();
    std::system("pactl unload-module module-null-sink 2>/dev/null; pactl load-module "
                "module-null-sink sink_name=ulvo_null rate=44100 channels=2 >/dev/null");
    std::remove(path.c_str());
    EXPECT_TRUE(on_the_other);

    const auto at = [&](double moment) {
        return *std::lower_bound(positions.begin(), positions.end(),
                                 std::make_pair(moment, std::uint64_t{0}));
    };
    // No jump: no tenth of a second of position more than a tenth of a second of time. No
    // gap: over the second and a half around the move, all of it but what a busy machine's
    // underrun may hold (a stream lost and made again would lose a tenth of a second or more).
    for (double from = moved - 500e6; from < moved + 1000e6; from += 100e6) {
        const auto [t0, p0] = at(from);
        const auto [t1, p1] = at(from + 100e6);
        SCOPED_TRACE("from " + std::to_string(ms(from - moved)) + " ms after the move");
        ASSERT_GE(p1, p0);
        EXPECT_LT(static_cast<double>(p1 - p0) / 176400 * 1e3, ms(t1 - t0) + 5.0);
    }
    const auto [t0, p0] = at(moved - 500e6);
    const auto [t1, p1] = at(moved + 1000e6);
    EXPECT_GT(static_cast<double>(p1 - p0) / 176400 * 1e3, ms(t1 - t0) - 50.0);
}

} // namespace
