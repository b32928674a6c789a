// The audio library of platform/bass.h, the same on every system: the five calls, the table
// of streams and their positions. Streams decode through the system's MP3 decoder
// (mp3/decoder.h) and play through the first output of the program's list that opens
// (outputs/output.h).
#include "platform/bass.h"

#include "platform/audio/clock.h"
#include "platform/audio/keeper.h"
#include "platform/audio/mp3/decoder.h"
#include "platform/audio/outputs/output.h"
#include "platform/audio/reset.h"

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
    // Where the output's present device began: its counts start at this offset of the
    // bytes handed. Non-zero once a lost device has been replaced.
    std::uint64_t device_base = 0;
    // From the moment the device is seen lost (`gone`, until the keeper has opened another and
    // moved the streams on to meet it) until the show's clock has met the new device's sound:
    // the clock runs on by real time from `carried`, its reading at `carried_at`, never held
    // back by a device that is slow to sound. Where the sound comes later than the clock, the
    // music is skipped forward to meet it: `skip` bytes at the next fill, which the device's
    // count passes at `shift_at` (its count then), where its bytes are `shift` further on.
    // A new device may say it is heard sooner than it is (a freshly started sound server's sink
    // is over a second later at first than it reports), so it is handed silence, `muted`, until
    // it has counted its first bytes heard: music handed before then would be heard late. The
    // streams move on under the silence as if it were their sound, so the skip that follows
    // starts the music at the clock's place.
    bool gone = false;
    bool muted = false;
    bool carrying = false;
    std::uint64_t carried = 0;
    std::uint64_t carried_at = 0;
    int slew = 0; // while carrying: 1 running 2% fast, -1 2% slow, toward the sound
    std::uint64_t skip = 0;
    std::uint64_t shift = 0;
    std::uint64_t shift_at = 0;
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
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::int16_t a;
        std::int16_t b;
        std::memcpy(&a, out + i, 2);
        std::memcpy(&b, in + i, 2);
        const auto sum = static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
        std::memcpy(out + i, &sum, 2);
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
    bool muted;
    {
        hold h(l.clock_mutex);
        muted = l.muted;
        offset = l.device_handed;
        skipping = l.skip;
        l.skip = 0;
        if (skipping > 0) {
            // Where the device's count reaches this fill's bytes, its sound is further on.
            l.shift = skipping;
            l.shift_at = l.callbacks.handed_total();
        }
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
    if (muted)
        std::memset(out, 0, sound);
    // An output that plays only sound hands the device no more than that.
    const std::uint64_t played = output.wake ? sound : bytes;
    hold h(l.clock_mutex);
    l.callbacks.handed(now, played);
    l.device_handed += played;
    return sound;
}

// Where the clock stands within a sound and its device's, in bytes: 5 ms, within which the
// clock takes the sound's place; one frame of the display (16.7 ms), beyond which a sound
// later than the clock is skipped forward rather than met by running the clock slow.
constexpr std::uint64_t near_bytes = pcm_bytes_per_second / 200 / pcm_frame_bytes * pcm_frame_bytes;
constexpr std::uint64_t frame_bytes = pcm_bytes_per_second / 60 / pcm_frame_bytes * pcm_frame_bytes;

// The carried clock at `now`: its reading at `carried_at` run on by real time, 2% faster or
// slower while `slew` says so. Run on from that one reading, not from every query's, so that
// no rounding to whole frames adds up however often the clock is read.
std::uint64_t carried_clock(const library &l, std::uint64_t now) {
    const std::uint64_t ticks = now > l.carried_at ? now - l.carried_at : 0;
    std::uint64_t bytes = play_bytes_in(ticks, l.callbacks.ticks_per_second());
    if (l.slew != 0)
        bytes = bytes / pcm_frame_bytes * static_cast<std::uint64_t>(50 + l.slew) / 50 *
                pcm_frame_bytes;
    return l.carried + bytes;
}

void carry_from(library &l, std::uint64_t reading, std::uint64_t now, int slew) {
    l.carrying = true;
    l.carried = reading;
    l.carried_at = now;
    l.slew = slew;
}

// The bytes heard of all the output has handed since it opened, at `now`, as the show's clock
// has them; with clock_mutex held. The first to see the device lost (a position query or the
// keeper) starts carrying the clock on from what was heard.
std::uint64_t device_heard(library &l, const audio_timing &timing, std::uint64_t now) {
    if (timing.lost && !l.gone) {
        l.gone = true;
        if (!l.carrying)
            carry_from(l, l.device_base + heard_bytes(timing, l.callbacks, now), now, 0);
    }
    if (!l.carrying)
        return l.device_base + heard_bytes(timing, l.callbacks, now);
    const std::uint64_t free = carried_clock(l, now);
    std::uint64_t clock = free;
    const std::uint64_t counted = l.gone ? 0 : heard_bytes(timing, l.callbacks, now);
    if (l.gone) {
        // No device, or lost again before the new one played: nothing to meet, real time.
        l.skip = 0;
        if (l.slew != 0)
            carry_from(l, free, now, 0);
    } else if (counted > 0 && l.skip == 0) {
        l.muted = false; // heard: from the next fill on, the music is the clock's
        if (l.shift > 0 && counted >= l.shift_at) {
            l.device_base += l.shift; // the skipped music's place has been heard
            l.shift = 0;
        }
        const std::uint64_t sound = l.device_base + counted;
        if (l.shift > 0) {
            // The sound before the skip still plays: the clock runs on.
        } else if (sound + frame_bytes < free) {
            l.skip = free - sound; // whole frames, as both are
            if (l.slew != 0)
                carry_from(l, free, now, 0);
        } else if (sound + near_bytes >= free && sound <= free + near_bytes) {
            clock = std::max(sound, free);
            l.carrying = false;
        } else if (const int toward = sound > free ? 1 : -1; toward != l.slew) {
            // The clock runs 2% fast or slow until it is within 5 ms of the sound.
            carry_from(l, free, now, toward);
        }
    }
    return clock;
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
        const std::uint64_t heard = device_heard(l, audio_timing{.lost = true}, now);
        l.skip = 0;
        l.shift = 0;
        const std::uint64_t next = heard + latency - latency % pcm_frame_bytes;
        offset = l.device_handed;
        gap = next > offset ? next - offset : 0;
    }
    skip_streams(l, offset, gap);
    bool start;
    {
        hold h(l.clock_mutex);
        l.device_handed = offset + gap;
        l.device_base = l.device_handed;
        l.callbacks = play_clock(output.clock_frequency());
        l.gone = false;
        l.muted = true;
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
        if (l.muted)
            device_heard(l, timing, output.clock());
        return look_ms;
    }
    {
        hold h(l.clock_mutex);
        device_heard(l, timing, output.clock()); // the clock carries on from here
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
            l.device_base = 0;
            l.gone = false;
            l.muted = false;
            l.carrying = false;
            l.started = false;
            l.skip = 0;
            l.shift = 0;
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
        now = !l.gone;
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
    const std::uint64_t heard = device_heard(l, timing, now);
    return s->clock.position(heard, timing.lost || l.carrying);
}

void bass_free_all() {
    library &l = lib();
    close_output();
    hold h(l.clock_mutex);
    l.streams.clear();
}
