// The audio library of platform/bass.h, the same on every system: the five calls, the table
// of streams and their positions. Streams decode through the system's MP3 decoder
// (mp3/decoder.h) and play through the first output of the program's list that opens
// (outputs/output.h).
#include "platform/bass.h"

#include "platform/audio/clock.h"
#include "platform/audio/keeper.h"
#include "platform/audio/mp3/decoder.h"
#include "platform/audio/outputs/output.h"
#include "platform/audio/recovery.h"
#include "platform/audio/reset_for_tests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace {

// The lock of the clocks. The Windows build's C++ library has no std::mutex, so there it is
// the system's own.
#ifdef _WIN32
class clock_lock {
  public:
    clock_lock() { InitializeCriticalSection(&section_); }
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

  private:
    CRITICAL_SECTION section_;
};
#else
using clock_lock = std::mutex;
#endif

struct hold {
    explicit hold(clock_lock &lock) : lock_(lock) { lock_.lock(); }
    ~hold() { lock_.unlock(); }
    hold(const hold &) = delete;
    hold &operator=(const hold &) = delete;

  private:
    clock_lock &lock_;
};

struct stream {
    std::unique_ptr<mp3_decoder> decoder;
    stream_position clock;
    bool playing = false;
    bool started = false;
};

// The output's callback and the caller's thread share this. The stream table and the
// decoders change only under the output's lock; the clocks under clock_mutex, which is held
// only for a few arithmetic steps, so a position query never waits for a decoder.
struct library {
    std::vector<std::unique_ptr<stream>> streams; // handle = index + 1
    clock_lock clock_mutex;
    play_clock callbacks{1}; // the output's fill callbacks, since its device opened
    std::uint64_t device_handed = 0;
    device_recovery device{1};            // the device's life, from its loss back to its sound
    const audio_output *output = nullptr; // the one that opened; null while none is open
    bool started = false;                 // BASS_Start was called; under clock_mutex
    std::uint32_t retry_ms = 0;           // the keeper's alone: its wait after a failed try
    bool exit_hook = false;
};

// Never destroyed: the output's thread may still call back while the process exits.
library &lib() {
    static auto *state = new library;
    return *state;
}

stream *find(std::uint32_t handle) {
    const auto &streams = lib().streams;
    if (handle == 0 || handle > streams.size())
        return nullptr;
    return streams[handle - 1].get();
}

// Adds `in` to `out`, sample by sample, saturating.
void mix_into(unsigned char *out, const unsigned char *in, std::size_t bytes) {
    for (std::size_t i = 0; i + pcm_sample_bytes <= bytes; i += pcm_sample_bytes) {
        std::int16_t a;
        std::int16_t b;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&b, in + i, sizeof b);
        const auto sum = static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
        std::memcpy(out + i, &sum, sizeof sum);
    }
}

// Reads and drops `bytes` of a stream's sound; how many it had.
std::size_t skip_sound(mp3_decoder &decoder, std::uint64_t bytes) {
    unsigned char scratch[16384];
    std::uint64_t skipped = 0;
    while (skipped < bytes) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, bytes - skipped));
        const std::size_t got = decoder.read(scratch, want);
        skipped += got;
        if (got < want)
            break;
    }
    return static_cast<std::size_t>(skipped);
}

// Skips `bytes` of every playing stream, counted as handed at the device offset `offset`;
// with the output locked. Decoding takes time, so not under clock_mutex: the stream table is
// the output's lock's.
void skip_streams(library &l, std::uint64_t offset, std::uint64_t bytes) {
    for (auto &s : l.streams) {
        if (!s->playing)
            continue;
        const std::size_t skipped = skip_sound(*s->decoder, bytes);
        hold h(l.clock_mutex);
        s->clock.handed(offset, skipped);
        if (skipped < bytes)
            s->clock.ended();
    }
}

// The output asks for more: every playing stream hands over what it has, silence after its
// end.
std::size_t fill(unsigned char *out, std::size_t bytes) {
    library &l = lib();
    const audio_output &output = *l.output;
    const std::uint64_t now = output.clock();
    std::memset(out, 0, bytes);
    std::uint64_t offset;
    std::uint64_t skipping;
    bool silent;
    {
        hold h(l.clock_mutex);
        silent = l.device.silent();
        offset = l.device_handed;
        skipping = l.device.take_skip(l.callbacks.handed_total());
    }
    if (skipping > 0) {
        // The new device's sound is late: its music goes on from where the clock has got to.
        skip_streams(l, offset, skipping);
        hold h(l.clock_mutex);
        l.device_handed += skipping;
        offset = l.device_handed;
    }
    std::size_t sound = 0;
    bool first = true;
    for (auto &s : l.streams) {
        if (!s->playing)
            continue;
        std::size_t handed = 0;
        if (first) {
            handed = s->decoder->read(out, bytes);
            first = false;
        } else {
            unsigned char chunk[4096];
            while (handed < bytes) {
                const std::size_t want = std::min(sizeof chunk, bytes - handed);
                const std::size_t got = s->decoder->read(chunk, want);
                mix_into(out + handed, chunk, got);
                handed += got;
                if (got < want)
                    break;
            }
        }
        sound = std::max(sound, handed);
        hold h(l.clock_mutex);
        s->clock.handed(offset, handed);
        if (handed < bytes)
            s->clock.ended();
    }
    if (silent)
        std::memset(out, 0, sound);
    // An output that plays only sound hands the device no more than that.
    const std::uint64_t played = output.wake ? sound : bytes;
    hold h(l.clock_mutex);
    l.callbacks.handed(now, played);
    l.device_handed += played;
    return sound;
}

// The show's clock at `now`, in bytes of all the output has handed since it opened, from what
// the output says of its device; with clock_mutex held.
std::uint64_t show_clock(library &l, const audio_timing &timing, std::uint64_t now) {
    return l.device.clock(heard_bytes(timing, l.callbacks, now), timing.lost, now);
}

// With a new device open (paused) after a loss, whose first bytes are heard `latency` after it
// starts: every playing stream moves on to where the clock will have got to by then, the
// device's counts start from 0 there, and the device starts if the show had started it.
void resume(library &l, std::uint64_t latency) {
    const audio_output &output = *l.output;
    output.lock();
    const std::uint64_t now = output.clock();
    std::uint64_t offset;
    std::uint64_t gap;
    {
        hold h(l.clock_mutex);
        const std::uint64_t heard = show_clock(l, audio_timing{.lost = true}, now);
        const std::uint64_t next = heard + latency - latency % pcm_frame_bytes;
        offset = l.device_handed;
        gap = next > offset ? next - offset : 0;
    }
    skip_streams(l, offset, gap);
    bool start;
    {
        hold h(l.clock_mutex);
        l.device_handed = offset + gap;
        l.device.reopened(l.device_handed);
        l.callbacks = play_clock(output.clock_frequency());
        start = l.started;
    }
    output.unlock();
    if (start)
        output.start();
}

// How often the keeper looks at a device that plays, and how long it waits between tries to
// open one again: the first try as soon as it sees the loss, then from 100 ms on, doubling up
// to a second, so that a sound server that restarts is found again within a second of its
// return.
constexpr std::uint32_t look_ms = 100;
constexpr std::uint32_t first_retry_ms = 100;
constexpr std::uint32_t last_retry_ms = 1000;

// One pass of the keeper (keeper.h), on its thread: the milliseconds until the next.
std::uint32_t keep_device() {
    library &l = lib();
    const audio_output &output = *l.output;
    const audio_timing timing = output.timing();
    if (!timing.lost) {
        l.retry_ms = 0;
        // A new device's first count ends its silence even where nothing asks for a position.
        hold h(l.clock_mutex);
        if (l.device.silent())
            show_clock(l, timing, output.clock());
        return look_ms;
    }
    {
        hold h(l.clock_mutex);
        show_clock(l, timing, output.clock()); // the clock carries on from here
    }
    std::uint64_t latency = 0;
    if (!output.reopen(&latency)) {
        l.retry_ms = l.retry_ms == 0 ? first_retry_ms : std::min(l.retry_ms * 2, last_retry_ms);
        return l.retry_ms;
    }
    resume(l, latency);
    l.retry_ms = 0;
    return look_ms;
}

void close_output() {
    library &l = lib();
    keeper_stop();
    if (l.output) {
        l.output->close();
        l.output = nullptr;
    }
}

} // namespace

int BASS_Init(int device, std::uint32_t, std::uint32_t, void *, const void *) {
    library &l = lib();
    if (device != 1)
        return 0;
    if (l.output)
        return 1;
    for (const audio_output *const *output = audio_outputs; *output; ++output) {
        {
            // The output counts its bytes from when it opens.
            hold h(l.clock_mutex);
            l.callbacks = play_clock((*output)->clock_frequency());
            l.device_handed = 0;
            l.device = device_recovery((*output)->clock_frequency());
            l.started = false;
        }
        // Set first: an output's thread may call back as soon as it opens.
        l.output = *output;
        if (l.output->open(fill))
            break;
        l.output = nullptr;
    }
    if (!l.output)
        return 0;
    l.retry_ms = 0;
    if (l.output->reopen)
        keeper_start(keep_device);
    // Stop the keeper's and the output's threads before the process takes the rest down.
    if (!l.exit_hook)
        l.exit_hook = std::atexit(close_output) == 0;
    return 1;
}

HSTREAM BASS_StreamCreateFile(int mem, const void *file, QWORD offset, QWORD length,
                              std::uint32_t) {
    std::unique_ptr<mp3_source> source;
    if (mem) {
        if (file && length > 0)
            source =
                mp3_source::open_memory(static_cast<const unsigned char *>(file) + offset, length);
    } else {
        source = mp3_source::open_file(static_cast<const char *>(file), offset, length);
    }
    if (!source)
        return 0;
    std::unique_ptr<mp3_decoder> decoder = system_mp3_decoder.open(std::move(source));
    if (!decoder)
        return 0;
    auto s = std::make_unique<stream>();
    s->decoder = std::move(decoder);
    library &l = lib();
    const audio_output *output = l.output;
    if (output)
        output->lock();
    HSTREAM handle;
    {
        hold h(l.clock_mutex);
        l.streams.push_back(std::move(s));
        handle = static_cast<HSTREAM>(l.streams.size());
    }
    if (output)
        output->unlock();
    return handle;
}

int BASS_Start() {
    library &l = lib();
    if (!l.output)
        return 0;
    bool now;
    {
        // A device the keeper is replacing starts once the streams have met it (resume).
        hold h(l.clock_mutex);
        l.started = true;
        now = l.device.state() != device_recovery::phase::lost;
    }
    if (now)
        l.output->start();
    return 1;
}

int BASS_StreamPlay(HSTREAM handle, int flush, std::uint32_t) {
    library &l = lib();
    stream *s = find(handle);
    const audio_output *output = l.output;
    if (!s || !output)
        return 0;
    if (whole_sound *sound = s->decoder->whole()) {
        // Played where it was decoded.
        s->started = true;
        return output->play_sound ? output->play_sound(*sound, flush) : 0;
    }
    output->lock();
    int ok = 1;
    if (flush || !s->started) {
        ok = s->decoder->restart();
        hold h(l.clock_mutex);
        s->clock.restart();
    }
    s->playing = ok != 0;
    s->started = true;
    output->unlock();
    if (ok && output->wake)
        output->wake();
    return ok;
}

// What is heard now: the output's heard count, as far as it has got into the stream.
QWORD BASS_ChannelGetPosition(std::uint32_t handle) {
    library &l = lib();
    {
        // Only a stream's query reads the output: waveOut's smoothing catches up between queries.
        hold h(l.clock_mutex);
        if (!find(handle))
            return static_cast<QWORD>(-1);
    }
    const audio_output *output = l.output;
    const audio_timing timing = output ? output->timing() : audio_timing{};
    const std::uint64_t now = output ? output->clock() : 0;
    hold h(l.clock_mutex);
    stream *s = find(handle);
    if (!s)
        return static_cast<QWORD>(-1);
    if (whole_sound *sound = s->decoder->whole())
        return output && output->sound_position ? output->sound_position(*sound) : 0;
    const std::uint64_t heard = show_clock(l, timing, now);
    return s->clock.position(heard, timing.lost || l.device.carrying());
}

void bass_free_all() {
    library &l = lib();
    close_output();
    hold h(l.clock_mutex);
    l.streams.clear();
}
