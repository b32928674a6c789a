// Checks the Windows audio library on a real waveOut device (run under Wine by
// tests/wine/check.sh). Prints what it measured and exits 0 when every check holds.
//   bass_check errors             handles and files that are not streams
//   bass_check rate FILE SECONDS  the position while FILE plays
//   bass_check end FILE SECONDS   FILE holds SECONDS of audio: the position after its end
//   bass_check comeback FILE SECONDS  the position while FILE plays and the sound server goes
//                                 away and comes back (check.sh does that): it never stops
//                                 for long, and the sound plays again (check.sh listens)
//   bass_check decode FILE OUT    FILE decoded, as the stream plays it, into OUT (raw 44100 Hz
//                                 stereo s16, for make_tone compare)
//   bass_check kinds LIST         each file of LIST (make_tone kinds: name, layout, length
//                                 under this codec, tab-separated) laid out and decoded here
#include "platform/bass.h"

#include "platform/audio/mp3/acm.h"
#include "tests/support/cpp/mp3_layout_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double bytes_per_second = 176400;
constexpr QWORD bad = static_cast<QWORD>(-1);
int failures = 0;

void expect(bool ok, const char *what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

double seconds_now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct sample {
    double time;
    QWORD position;
};

std::vector<sample> record(HSTREAM stream, double seconds) {
    std::vector<sample> samples;
    const double began = seconds_now();
    while (seconds_now() - began < seconds) {
        samples.push_back({seconds_now(), BASS_ChannelGetPosition(stream)});
        Sleep(5);
    }
    return samples;
}

HSTREAM start(const char *file) {
    expect(BASS_Init(1, 44100, 256, nullptr, nullptr) == 1, "BASS_Init opens the default output");
    const HSTREAM stream = BASS_StreamCreateFile(0, file, 0, 0, 0);
    expect(stream != 0, "the file opens as a stream");
    expect(BASS_ChannelGetPosition(stream) == 0, "the position is 0 before playing");
    BASS_Start();
    expect(BASS_StreamPlay(stream, 1, 0) == 1, "the stream plays");
    return stream;
}

// Never decreasing, whole sample frames, and no step larger than catching up at twice the
// rate over the time it covers (plus 10 ms) would explain.
void check_steps(const std::vector<sample> &samples) {
    bool monotonic = true;
    bool aligned = true;
    bool smooth = true;
    double largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const sample &a = samples[i - 1];
        const sample &b = samples[i];
        if (b.position < a.position) {
            monotonic = false;
            continue;
        }
        if (b.position % 4)
            aligned = false;
        const double step = static_cast<double>(b.position - a.position);
        largest = std::max(largest, step / bytes_per_second);
        if (step > (2 * (b.time - a.time) + 0.01) * bytes_per_second) {
            std::printf("a step of %.1f ms of audio in %.1f ms\n", step / bytes_per_second * 1000,
                        (b.time - a.time) * 1000);
            smooth = false;
        }
    }
    std::printf("largest step: %.1f ms of audio over %zu reads\n", largest * 1000, samples.size());
    expect(monotonic, "the position never decreases");
    expect(aligned, "the position is in whole sample frames");
    expect(smooth, "the position advances smoothly");
}

int check_rate(const char *file, double seconds) {
    const HSTREAM stream = start(file);
    const std::vector<sample> samples = record(stream, seconds);
    check_steps(samples);
    std::size_t first = 0;
    while (first < samples.size() && samples[first].position == 0)
        ++first;
    expect(first < samples.size(), "the position moves");
    if (first < samples.size()) {
        std::printf("first movement after %.0f ms\n",
                    (samples[first].time - samples[0].time) * 1000);
        // The rate from one second on, past the device's start-up.
        std::size_t from = first;
        while (from + 1 < samples.size() && samples[from].time < samples[0].time + 1)
            ++from;
        const sample &a = samples[from];
        const sample &b = samples.back();
        const double rate = static_cast<double>(b.position - a.position) / (b.time - a.time);
        std::printf("rate: %.0f bytes/s over %.2f s\n", rate, b.time - a.time);
        // The position counts what was played, so it is never faster than real time, and
        // slower by every gap in the output. Under Wine the output falls short of real time
        // by up to a fifth over seconds, also on an idle machine; so the rate itself is
        // judged where the output ran with the fewest gaps: the fastest half second, which
        // has been seen at 0.95 of the rate where Wine's output stalls some 25 ms every half
        // second. A position counted in the wrong unit or at the file's own rate is off by a
        // half or more for these files.
        double fastest = 0;
        for (std::size_t i = from, j = from; j < samples.size(); i = j) {
            while (j < samples.size() && samples[j].time < samples[i].time + 0.5)
                ++j;
            if (j == samples.size())
                break;
            fastest =
                std::max(fastest, static_cast<double>(samples[j].position - samples[i].position) /
                                      (samples[j].time - samples[i].time));
        }
        std::printf("fastest half second: %.0f bytes/s\n", fastest);
        expect(rate < bytes_per_second * 1.03, "the position is never faster than real time");
        // Above the rate, a half second may catch up on the device's count after a stall (at
        // most twice the rate, device_clock.h): seen at 1.08 under four busy loops on two
        // cores, where over the whole run the position stayed 87 ms behind real time.
        expect(fastest > bytes_per_second * 0.9 && fastest <= bytes_per_second * 2,
               "the position grows by 176400 bytes per second");
        const double lag =
            (b.time - samples[0].time) * bytes_per_second - static_cast<double>(b.position);
        std::printf("position behind the time since playing began: %.0f ms\n",
                    lag / bytes_per_second * 1000);
    }
    expect(BASS_ChannelGetPosition(stream + 1) == bad, "a handle past the last stream gives -1");
    return failures ? 1 : 0;
}

// FILE holds `length` seconds of audio. It plays until the position has stood at the music's
// end for half a second, for at most 10 s more than its length: a busy machine's output can be
// seconds late, which the position, being what is heard, follows.
int check_end(const char *file, double length) {
    const HSTREAM stream = start(file);
    const QWORD end = static_cast<QWORD>(length * bytes_per_second + 0.5);
    std::vector<sample> samples = record(stream, length);
    const double give_up = samples.front().time + length + 10;
    const auto at_end_since = [&samples] {
        double since = samples.back().time;
        for (auto s = samples.rbegin();
             s != samples.rend() && s->position == samples.back().position; ++s)
            since = s->time;
        return since;
    };
    while ((samples.back().position != end || samples.back().time - at_end_since() < 0.5) &&
           samples.back().time < give_up) {
        const std::vector<sample> more = record(stream, 0.1);
        samples.insert(samples.end(), more.begin(), more.end());
    }
    check_steps(samples);
    const QWORD last = samples.back().position;
    // The last half second: the stream has ended and the position stays at its length.
    const bool settled = samples.back().time - at_end_since() >= 0.5;
    const double played = static_cast<double>(last) / bytes_per_second;
    std::printf("final position: %llu bytes (%.3f s)\n", static_cast<unsigned long long>(last),
                played);
    expect(settled, "after the end the position stays where it is");
    // Exactly the music: the encoder's delay and padding, which its LAME tag states, left out.
    expect(last == end, "the stream ends where its music ends");
    expect(BASS_StreamPlay(stream, 1, 0) == 1, "the stream plays again");
    expect(BASS_ChannelGetPosition(stream) < last, "flushing starts it again from the beginning");
    return failures ? 1 : 0;
}

// While the device is gone the position runs on by the clock; after its return it follows
// the device again. Either way it never stands still for long while the music plays.
int check_comeback(const char *file, double seconds) {
    const HSTREAM stream = start(file);
    const std::vector<sample> samples = record(stream, seconds);
    // Not smooth: a device that goes silently is known to be gone only half a second later,
    // and then the position leaps to where the clock has got to.
    bool monotonic = true;
    bool aligned = true;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        monotonic = monotonic && samples[i].position >= samples[i - 1].position;
        aligned = aligned && samples[i].position % 4 == 0;
    }
    expect(monotonic, "the position never decreases");
    expect(aligned, "the position is in whole sample frames");
    std::printf("time s: position s, every half second:");
    for (std::size_t i = 0, next = 0; i < samples.size(); ++i) {
        if (samples[i].time < samples[0].time + 0.5 * static_cast<double>(next))
            continue;
        std::printf(" %.1f: %.2f", samples[i].time - samples[0].time,
                    static_cast<double>(samples[i].position) / bytes_per_second);
        ++next;
    }
    std::printf("\n");
    double longest = 0;
    std::size_t moved = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].position == samples[moved].position)
            continue;
        if (samples[moved].position > 0)
            longest = std::max(longest, samples[i].time - samples[moved].time);
        moved = i;
    }
    if (samples.back().position > 0) // still since the last move
        longest = std::max(longest, samples.back().time - samples[moved].time);
    std::printf("longest stand-still of the position: %.0f ms; at the end %.2f s of audio in "
                "%.2f s\n",
                longest * 1000, static_cast<double>(samples.back().position) / bytes_per_second,
                samples.back().time - samples.front().time);
    // The server is away for 2 s; half a second to know the device is gone.
    expect(longest < 0.8, "the position never stands still for long");
    return failures ? 1 : 0;
}

int decode(const char *file, const char *out_path) {
    const auto stream = acm_decoder::open_file(file, 0, 0);
    expect(stream != nullptr, "the file opens");
    std::FILE *out = std::fopen(out_path, "wb");
    expect(out != nullptr, "the output file opens");
    if (!stream || !out)
        return 1;
    std::vector<unsigned char> block(16384);
    std::size_t total = 0;
    for (std::size_t got; (got = stream->read(block.data(), block.size())) > 0; total += got)
        std::fwrite(block.data(), 1, got, out);
    expect(std::fclose(out) == 0, "the output file is written");
    std::printf("%s decodes to %zu bytes\n", file, total);
    return failures ? 1 : 0;
}

// The layout and the decoded length, as the list says every decoder gives them (or that this
// one refuses the file).
int check_kinds(const char *list_path) {
    std::ifstream list(list_path);
    std::string name;
    std::string layout;
    std::string length;
    int files = 0;
    while (std::getline(list, name, '\t') && std::getline(list, layout, '\t') &&
           std::getline(list, length)) {
        ++files;
        std::string got_layout = "no audio";
        if (auto source = mp3_source::open_file(name.c_str(), 0, 0)) {
            mp3_layout l{};
            if (read_mp3_layout(*source, &l))
                got_layout = layout_text(l);
        }
        std::string got_length = "refused";
        if (auto stream = acm_decoder::open_file(name.c_str(), 0, 0)) {
            std::vector<unsigned char> block(65536);
            long long bytes = 0;
            while (const std::size_t got = stream->read(block.data(), block.size()))
                bytes += static_cast<long long>(got);
            got_length = std::to_string(bytes);
        }
        std::printf("%s: %s; %s\n", name.c_str(), got_layout.c_str(), got_length.c_str());
        if (got_layout != layout)
            std::printf("  expected the layout %s\n", layout.c_str());
        if (got_length != length)
            std::printf("  expected %s\n", length.c_str());
        expect(got_layout == layout && got_length == length,
               (name + ": the layout and the length every decoder gives").c_str());
    }
    expect(files > 0, "the list names files");
    return failures ? 1 : 0;
}

int check_errors(const char *self) {
    expect(BASS_ChannelGetPosition(0) == bad, "handle 0 gives -1");
    expect(BASS_ChannelGetPosition(12345) == bad, "an unknown handle gives -1");
    expect(BASS_Start() == 0, "BASS_Start fails before BASS_Init");
    expect(BASS_Init(2, 44100, 256, nullptr, nullptr) == 0, "only device 1 opens");
    expect(BASS_Init(1, 44100, 256, nullptr, nullptr) == 1, "BASS_Init opens the default output");
    expect(BASS_StreamCreateFile(0, "no such file.mp3", 0, 0, 0) == 0,
           "a missing file is no stream");
    expect(BASS_StreamCreateFile(0, self, 0, 0, 0) == 0, "a program is no stream");
    const char silence[4096] = {};
    expect(BASS_StreamCreateFile(1, silence, 0, sizeof silence, 0) == 0, "zeros are no stream");
    expect(BASS_StreamPlay(77, 1, 0) == 0, "an unknown handle does not play");
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "errors") == 0) {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        return check_errors(self);
    }
    if (argc == 4 && std::strcmp(argv[1], "rate") == 0)
        return check_rate(argv[2], std::atof(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "end") == 0)
        return check_end(argv[2], std::atof(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "comeback") == 0)
        return check_comeback(argv[2], std::atof(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return decode(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "kinds") == 0)
        return check_kinds(argv[2]);
    std::fputs(
        "usage: bass_check errors | rate FILE SECONDS | end FILE SECONDS | comeback FILE SECONDS "
        "| decode FILE OUT | kinds LIST\n",
        stderr);
    return 2;
}
