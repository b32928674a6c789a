// Makes the MP3 fixtures of the Wine check of the Windows audio library, and compares what
// that library decoded with what the Linux one (libmpg123) decodes from the same file:
//   make_tone OUT.mp3 RATE CHANNELS SECONDS          a sine tone
//   make_tone click OUT.mp3 RATE CHANNELS SECONDS    a click in silence, a quarter second in
//   make_tone compare FILE.mp3 DECODED.raw LAG       44100 Hz stereo s16 decoded elsewhere:
//                                                    as long, and at most LAG frames apart
//   make_tone kinds DIR                              the kinds of file every decoder is
//                                                    checked on, and DIR/kinds.txt: a line a
//                                                    file of its name, layout and length
//                                                    under the Windows codec (bass_check kinds)
#include "platform/audio/mp3/mpg123.h"
#include "tests/support/cpp/mp3_kinds.h"
#include "tests/support/cpp/mp3_layout_text.h"
#include "tests/support/cpp/tone_mp3.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace {

// 5 ms of a 2 kHz cosine at nearly full amplitude, starting a quarter of a second in.
std::vector<short> click_at_rate(int rate, int channels, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<short> pcm(frames * static_cast<std::size_t>(channels));
    const std::size_t start = static_cast<std::size_t>(rate / 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(rate / 200) && start + i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * 2000 * static_cast<double>(i) / rate;
        const auto value = static_cast<short>(std::lround(30000 * std::cos(phase)));
        for (int c = 0; c < channels; ++c)
            pcm[(start + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                value;
    }
    return pcm;
}

std::vector<short> decode_here(const char *file) {
    std::vector<short> out;
    auto stream = libmpg123_decoder::open_file(file, 0, 0);
    if (!stream)
        return out;
    unsigned char block[16384];
    for (std::size_t got; (got = stream->read(block, sizeof block)) > 0;) {
        const std::size_t at = out.size();
        out.resize(at + got / 2);
        std::memcpy(out.data() + at, block, got / 2 * 2);
    }
    return out;
}

// The shift of `b` against `a`, in frames, at which the two agree best (least mean square
// difference over their overlap), searched within `range` frames either way.
long best_lag(const std::vector<short> &a, const std::vector<short> &b, long range) {
    const long fa = static_cast<long>(a.size() / 2);
    const long fb = static_cast<long>(b.size() / 2);
    long best = 0;
    double best_error = -1;
    for (long lag = -range; lag <= range; ++lag) {
        double error = 0;
        long count = 0;
        for (long i = std::max(0L, -lag); i < fa && i + lag < fb; ++i) {
            for (int c = 0; c < 2; ++c) {
                const double d = a[2 * i + c] - b[2 * (i + lag) + c];
                error += d * d;
            }
            ++count;
        }
        if (count == 0)
            continue;
        error /= static_cast<double>(count);
        if (best_error < 0 || error < best_error) {
            best_error = error;
            best = lag;
        }
    }
    return best;
}

// The largest difference between two samples of `a` and `b` shifted by `lag` frames.
int largest_difference(const std::vector<short> &a, const std::vector<short> &b, long lag) {
    int largest = 0;
    const long fa = static_cast<long>(a.size() / 2);
    const long fb = static_cast<long>(b.size() / 2);
    for (long i = std::max(0L, -lag); i < fa && i + lag < fb; ++i)
        for (int c = 0; c < 2; ++c)
            largest = std::max(largest, std::abs(a[2 * i + c] - b[2 * (i + lag) + c]));
    return largest;
}

int compare(const char *file, const char *decoded_path, long max_lag) {
    const std::vector<short> here = decode_here(file);
    std::ifstream in(decoded_path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<short> there(bytes.size() / 2);
    std::memcpy(there.data(), bytes.data(), there.size() * 2);
    if (here.empty() || there.empty()) {
        std::printf("FAILED: nothing decoded (libmpg123 %zu, the other %zu bytes)\n",
                    here.size() * 2, there.size() * 2);
        return 1;
    }
    const long lag = best_lag(here, there, 4000);
    const long click_here = find_click(here.data(), here.size() / 2);
    const long click_there = find_click(there.data(), there.size() / 2);
    std::printf("%s: libmpg123 %zu bytes, decoded under test %zu bytes; the samples agree best "
                "%ld frames later there (at most %d apart then)",
                file, here.size() * 2, there.size() * 2, lag, largest_difference(here, there, lag));
    if (click_here >= 0 && click_there >= 0)
        std::printf("; the click at frame %ld, there at %ld", click_here, click_there);
    std::printf("\n");
    int failures = 0;
    if (here.size() != there.size()) {
        std::printf("FAILED: the lengths differ\n");
        ++failures;
    }
    if (std::labs(lag) > max_lag) {
        std::printf("FAILED: the samples are %ld frames apart\n", lag);
        ++failures;
    }
    return failures ? 1 : 0;
}

int write_kinds(const std::string &dir) {
    const std::vector<mp3_kind> kinds = mp3_kinds();
    std::ofstream list(dir + "/kinds.txt");
    for (const mp3_kind &k : kinds) {
        if (!write_file(dir + "/" + k.name + ".mp3", k.bytes))
            return 1;
        const bool refused = !k.audio || k.acm_refuses;
        list << k.name << ".mp3\t" << (k.audio ? layout_text(k.layout) : "no audio") << '\t'
             << (refused ? "refused" : std::to_string(k.length)) << '\n';
    }
    list.close();
    return !kinds.empty() && list ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "kinds") == 0)
        return write_kinds(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3], std::atol(argv[4]));
    if (argc == 6 && std::strcmp(argv[1], "click") == 0) {
        const int rate = std::atoi(argv[3]);
        const int channels = std::atoi(argv[4]);
        const std::vector<unsigned char> mp3 =
            encode_mp3(click_at_rate(rate, channels, std::atof(argv[5])), rate, channels);
        return !mp3.empty() && write_file(argv[2], mp3) ? 0 : 1;
    }
    if (argc != 5) {
        std::fputs("usage: make_tone OUT.mp3 RATE CHANNELS SECONDS\n"
                   "       make_tone click OUT.mp3 RATE CHANNELS SECONDS\n"
                   "       make_tone compare FILE.mp3 DECODED.raw LAG\n"
                   "       make_tone kinds DIR\n",
                   stderr);
        return 2;
    }
    tone_spec tone{std::atoi(argv[2]), std::atoi(argv[3]), 440, std::atof(argv[4])};
    const std::vector<unsigned char> mp3 = encode_tone_mp3(tone);
    return !mp3.empty() && write_file(argv[1], mp3) ? 0 : 1;
}
