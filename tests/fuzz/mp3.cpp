// Fuzz target for the MP3 path as the show takes it: BASS_StreamCreateFile on a file, then
// the whole stream decoded as the output device pulls it, on the headless host's device.
#include "platform/audio/reset_for_tests.h"
#include "platform/bass.h"
#include "platform/audio/outputs/headless_control.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One device buffer: 100 ms of 44100 Hz stereo s16.
constexpr std::size_t pull_bytes = 17640;
// A few KB of MP3 at the lowest rates can still play for many seconds; beyond this the rest of
// an input is not decoded, so that one input cannot take minutes.
constexpr std::uint64_t most_bytes = std::uint64_t{176400} * 30;

std::string path;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_mp3: %s\n", what);
    std::abort();
}

void remove_scratch() {
    unlink(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char name[] = "/tmp/ulvo-fuzz-mp3-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        fail("no scratch file");
    close(fd);
    path = name;
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fail("cannot write the input");

    if (!BASS_Init(1, 44100, 0, nullptr, nullptr))
        fail("the headless device did not open");
    const HSTREAM music = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    if (music) {
        if (!BASS_Start() || !BASS_StreamPlay(music, 1, 0))
            fail("a stream that opened did not play");
        // With no latency the position is exactly what the device pulled from the stream,
        // so it falls behind what was played only once the stream has ended.
        std::uint64_t played = 0;
        while (played < most_bytes) {
            headless_audio_advance(pull_bytes);
            played += pull_bytes;
            const QWORD position = BASS_ChannelGetPosition(music);
            if (position > played || position % 4 != 0)
                fail("the position is not what was played");
            if (position < played)
                break;
        }
    }
    // Every input starts with no stream and the device closed.
    bass_free_all();
    return 0;
}
