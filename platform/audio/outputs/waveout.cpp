// The waveOut output (Windows, winmm). One thread keeps the device's buffers filled with the
// sound the core hands it, and idles while no stream plays; what is heard comes from the
// device's own count of what it has played, made smooth (device_clock.h).
//
// A device that fails (removed, its driver's sound server gone: a call returns an error) is
// lost: the position runs on by the clock from what was last heard, and the core's keeper has
// the output open the default device again (reopen), the music then resuming where the clock
// has got to.
#include "platform/audio/outputs/output.h"
#include "platform/audio/outputs/device_clock.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int buffer_count = 6;
constexpr DWORD buffer_bytes = pcm_bytes_per_second / 20; // 50 ms each

struct buffer {
    WAVEHDR header{};
    std::array<unsigned char, buffer_bytes> bytes{};
    bool queued = false;
};

// Two locks: `feed` is the output's lock, held while the thread fills buffers; `clock`
// guards the count and its smoothing, held only for a few steps, so that a position query
// never waits for a decoder. Whoever needs both takes `feed` first.
struct device {
    CRITICAL_SECTION feed;
    CRITICAL_SECTION clock;
    HWAVEOUT out = nullptr;
    HANDLE wake = nullptr;
    HANDLE thread = nullptr;
    audio_fill fill = nullptr;
    bool quit = false;
    bool running = false; // under `clock`: started since the device opened
    std::array<buffer, buffer_count> buffers;
    std::uint64_t given = 0;  // bytes handed to the device
    std::uint64_t played = 0; // the device's count, past 32 bits
    DWORD last_samples = 0;
    std::unique_ptr<device_clock> smooth;
    LARGE_INTEGER frequency{};
    // Under `clock`: the device failed; what was heard last, and when (clock ticks).
    bool lost = false;
    std::uint64_t last_heard = 0;
    std::uint64_t last_heard_at = 0;
    std::uint64_t count_moved_at = 0; // under `clock`: when the device's count last grew

    device() {
        InitializeCriticalSection(&feed);
        InitializeCriticalSection(&clock);
        QueryPerformanceFrequency(&frequency);
    }
};

// Never destroyed: the feeding thread may still run while the process exits.
device &dev() {
    static auto *state = new device;
    return *state;
}

std::uint64_t now_ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<std::uint64_t>(t.QuadPart);
}

constexpr WAVEFORMATEX pcm_format() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = pcm_channels;
    format.nSamplesPerSec = pcm_rate;
    format.wBitsPerSample = 8 * pcm_sample_bytes;
    format.nBlockAlign = pcm_frame_bytes;
    format.nAvgBytesPerSec = static_cast<DWORD>(pcm_bytes_per_second);
    return format;
}

// Under `clock`.
void lose() {
    dev().lost = true;
}

// Under `feed`: lets go of the device, if any.
void release_device() {
    device &d = dev();
    if (!d.out)
        return;
    waveOutReset(d.out);
    for (auto &b : d.buffers)
        waveOutUnprepareHeader(d.out, &b.header, sizeof b.header);
    waveOutClose(d.out);
    EnterCriticalSection(&d.clock);
    d.out = nullptr;
    LeaveCriticalSection(&d.clock);
}

// Under `feed`: the default device, paused until start, its buffers prepared, its count from
// 0 and nothing heard of it yet. 0 when none opens.
int open_device() {
    device &d = dev();
    EnterCriticalSection(&d.clock);
    d.running = false;
    LeaveCriticalSection(&d.clock);
    const WAVEFORMATEX format = pcm_format();
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(d.wake), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR)
        return 0;
    waveOutPause(out);
    for (auto &b : d.buffers) {
        b.header = WAVEHDR{};
        b.header.lpData = reinterpret_cast<LPSTR>(b.bytes.data());
        b.header.dwBufferLength = buffer_bytes;
        waveOutPrepareHeader(out, &b.header, sizeof b.header);
        b.queued = false;
    }
    EnterCriticalSection(&d.clock);
    d.out = out;
    d.given = 0;
    d.played = 0;
    d.last_samples = 0;
    d.smooth = std::make_unique<device_clock>(static_cast<std::uint64_t>(d.frequency.QuadPart));
    // Position 0 from now: a leap of the device's count before the first query is then
    // caught up smoothly too.
    d.count_moved_at = now_ticks();
    d.smooth->position(d.count_moved_at, 0, 0, false);
    d.lost = false;
    d.last_heard = 0;
    d.last_heard_at = d.count_moved_at;
    LeaveCriticalSection(&d.clock);
    return 1;
}

// On the keeper's thread, while lost: the lost device let go of and the default one opened.
int waveout_reopen(std::uint64_t *latency) {
    device &d = dev();
    EnterCriticalSection(&d.feed);
    release_device();
    const int ok = open_device();
    LeaveCriticalSection(&d.feed);
    *latency = 0;
    return ok;
}

DWORD WINAPI feed_device(void *) {
    device &d = dev();
    for (;;) {
        WaitForSingleObject(d.wake, INFINITE);
        EnterCriticalSection(&d.feed);
        if (d.quit) {
            LeaveCriticalSection(&d.feed);
            return 0;
        }
        // Nothing is handed before start, nor to a lost device.
        EnterCriticalSection(&d.clock);
        const bool feeding = d.running && !d.lost && d.out;
        LeaveCriticalSection(&d.clock);
        if (!feeding) {
            LeaveCriticalSection(&d.feed);
            continue;
        }
        for (auto &b : d.buffers) {
            if (b.queued && (b.header.dwFlags & WHDR_DONE))
                b.queued = false;
            if (b.queued)
                continue;
            // Up to the end of the longest stream's part; nothing when no stream plays.
            const auto length = static_cast<DWORD>(d.fill(b.bytes.data(), b.bytes.size()));
            if (length == 0)
                break;
            b.header.dwBufferLength = length;
            b.header.dwFlags &= WHDR_PREPARED;
            if (waveOutWrite(d.out, &b.header, sizeof b.header) != MMSYSERR_NOERROR) {
                EnterCriticalSection(&d.clock);
                lose();
                LeaveCriticalSection(&d.clock);
                break;
            }
            b.queued = true;
            EnterCriticalSection(&d.clock);
            d.given += length;
            LeaveCriticalSection(&d.clock);
        }
        LeaveCriticalSection(&d.feed);
    }
}

// The device's count of bytes played, read under `clock`; a device that cannot say is lost.
std::uint64_t device_played() {
    device &d = dev();
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    const MMRESULT result = waveOutGetPosition(d.out, &time, sizeof time);
    if (result != MMSYSERR_NOERROR)
        lose();
    const std::uint64_t now = now_ticks();
    if (result == MMSYSERR_NOERROR && time.wType == TIME_SAMPLES) {
        if (time.u.sample != d.last_samples)
            d.count_moved_at = now;
        // The count is 32 bits of sample frames; keep adding its steps past a wrap.
        d.played += static_cast<std::uint64_t>(static_cast<DWORD>(time.u.sample - d.last_samples)) *
                    device_clock::frame_bytes;
        d.last_samples = time.u.sample;
    }
    // A device that holds sound and has played none of it for half a second has gone
    // silently (Wine's, when its sound server goes, answers every call as before): the sound
    // stopped when its count did, so the clock runs on from there.
    if (!d.running || d.played >= d.given) {
        d.count_moved_at = now;
    } else if (now - d.count_moved_at > static_cast<std::uint64_t>(d.frequency.QuadPart) / 2) {
        lose();
        d.last_heard = std::max(d.last_heard, d.played);
        d.last_heard_at = d.count_moved_at;
    }
    return d.played;
}

void waveout_close() {
    device &d = dev();
    if (!d.thread)
        return;
    EnterCriticalSection(&d.feed);
    d.quit = true;
    LeaveCriticalSection(&d.feed);
    SetEvent(d.wake);
    WaitForSingleObject(d.thread, INFINITE);
    release_device();
    CloseHandle(d.thread);
    CloseHandle(d.wake);
    d.thread = nullptr;
    d.wake = nullptr;
}

int waveout_open(audio_fill fill) {
    device &d = dev();
    if (d.thread)
        return 1;
    d.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!d.wake)
        return 0;
    d.fill = fill;
    d.quit = false;
    // Paused until start, so that buffers written before it wait.
    if (!open_device()) {
        CloseHandle(d.wake);
        d.wake = nullptr;
        return 0;
    }
    d.thread = CreateThread(nullptr, 0, feed_device, nullptr, 0, nullptr);
    if (!d.thread) {
        release_device();
        CloseHandle(d.wake);
        d.wake = nullptr;
        return 0;
    }
    return 1;
}

void waveout_start() {
    device &d = dev();
    EnterCriticalSection(&d.clock);
    if (d.out && !d.lost)
        waveOutRestart(d.out);
    d.running = true;
    LeaveCriticalSection(&d.clock);
    SetEvent(d.wake); // what plays already is handed now
}

void waveout_lock() {
    EnterCriticalSection(&dev().feed);
}

void waveout_unlock() {
    LeaveCriticalSection(&dev().feed);
}

std::uint64_t waveout_clock_frequency() {
    return static_cast<std::uint64_t>(dev().frequency.QuadPart);
}

// The device's count, made smooth: read on every query, so that the catching up is measured
// between queries. Exact as it stands, so it does not run on.
audio_timing waveout_timing() {
    device &d = dev();
    EnterCriticalSection(&d.clock);
    if (!d.lost && d.out) {
        const std::uint64_t played = device_played();
        if (!d.lost) {
            const std::uint64_t now = now_ticks();
            d.last_heard = d.smooth->position(now, played, d.given, d.running);
            d.last_heard_at = now;
            LeaveCriticalSection(&d.clock);
            return {.counted = true, .played = d.last_heard, .counted_at = 0, .running = false};
        }
    }
    // Gone: on from what was heard last, by the clock.
    const audio_timing lost = {.lost = true,
                               .counted = true,
                               .played = d.last_heard,
                               .counted_at = d.last_heard_at,
                               .running = d.running};
    LeaveCriticalSection(&d.clock);
    return lost;
}

// A stream starts: fill the buffers again.
void waveout_wake() {
    SetEvent(dev().wake);
}

const audio_output waveout_output = {
    .name = "waveout",
    .open = waveout_open,
    .close = waveout_close,
    .start = waveout_start,
    .lock = waveout_lock,
    .unlock = waveout_unlock,
    .clock = now_ticks,
    .clock_frequency = waveout_clock_frequency,
    .timing = waveout_timing,
    .reopen = waveout_reopen,
    .wake = waveout_wake,
};

} // namespace

const audio_output *const audio_outputs[] = {&waveout_output, nullptr};
