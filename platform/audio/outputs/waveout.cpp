// The waveOut output (Windows, winmm). One thread keeps the device's buffers filled with the
// sound the core hands it, and idles while no stream plays; what is heard comes from the
// device's own count of what it has played, made smooth (waveout_clock.h).
#include "platform/audio/outputs/output.h"
#include "platform/audio/outputs/waveout_clock.h"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <memory>

namespace {

constexpr int buffer_count = 6;
constexpr DWORD buffer_bytes = 8820; // 50 ms each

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
    bool running = false;
    std::array<buffer, buffer_count> buffers;
    std::uint64_t given = 0;  // bytes handed to the device
    std::uint64_t played = 0; // the device's count, past 32 bits
    DWORD last_samples = 0;
    std::unique_ptr<device_clock> smooth;
    LARGE_INTEGER frequency{};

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

DWORD WINAPI feed_device(void *) {
    device &d = dev();
    for (;;) {
        WaitForSingleObject(d.wake, INFINITE);
        EnterCriticalSection(&d.feed);
        if (d.quit) {
            LeaveCriticalSection(&d.feed);
            return 0;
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
            if (waveOutWrite(d.out, &b.header, sizeof b.header) != MMSYSERR_NOERROR)
                break;
            b.queued = true;
            EnterCriticalSection(&d.clock);
            d.given += length;
            LeaveCriticalSection(&d.clock);
        }
        LeaveCriticalSection(&d.feed);
    }
}

// The device's count of bytes played, read under `clock`.
std::uint64_t device_played() {
    device &d = dev();
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(d.out, &time, sizeof time) == MMSYSERR_NOERROR &&
        time.wType == TIME_SAMPLES) {
        // The count is 32 bits of sample frames; keep adding its steps past a wrap.
        d.played += static_cast<std::uint64_t>(static_cast<DWORD>(time.u.sample - d.last_samples)) *
                    device_clock::frame_bytes;
        d.last_samples = time.u.sample;
    }
    return d.played;
}

void waveout_close() {
    device &d = dev();
    if (!d.out)
        return;
    EnterCriticalSection(&d.feed);
    d.quit = true;
    LeaveCriticalSection(&d.feed);
    SetEvent(d.wake);
    WaitForSingleObject(d.thread, INFINITE);
    waveOutReset(d.out);
    for (auto &b : d.buffers)
        waveOutUnprepareHeader(d.out, &b.header, sizeof b.header);
    waveOutClose(d.out);
    CloseHandle(d.thread);
    CloseHandle(d.wake);
    d.out = nullptr;
    d.thread = nullptr;
    d.wake = nullptr;
}

int waveout_open(audio_fill fill) {
    device &d = dev();
    if (d.out)
        return 1;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = static_cast<DWORD>(pcm_bytes_per_second);
    d.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!d.wake)
        return 0;
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(d.wake), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(d.wake);
        d.wake = nullptr;
        return 0;
    }
    // Held until start, so that buffers written before it wait.
    waveOutPause(out);
    for (auto &b : d.buffers) {
        b.header = WAVEHDR{};
        b.header.lpData = reinterpret_cast<LPSTR>(b.bytes.data());
        b.header.dwBufferLength = buffer_bytes;
        waveOutPrepareHeader(out, &b.header, sizeof b.header);
        b.queued = false;
    }
    d.out = out;
    d.fill = fill;
    d.quit = false;
    d.running = false;
    d.given = 0;
    d.played = 0;
    d.last_samples = 0;
    d.smooth = std::make_unique<device_clock>(static_cast<std::uint64_t>(d.frequency.QuadPart));
    // Position 0 from now: a leap of the device's count before the first query is then
    // caught up smoothly too.
    d.smooth->position(now_ticks(), 0, 0, false);
    d.thread = CreateThread(nullptr, 0, feed_device, nullptr, 0, nullptr);
    if (!d.thread) {
        waveOutClose(out);
        d.out = nullptr;
        CloseHandle(d.wake);
        d.wake = nullptr;
        return 0;
    }
    return 1;
}

void waveout_start() {
    device &d = dev();
    EnterCriticalSection(&d.clock);
    waveOutRestart(d.out);
    d.running = true;
    LeaveCriticalSection(&d.clock);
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
    const std::uint64_t played = device_played();
    const std::uint64_t heard = d.smooth->position(now_ticks(), played, d.given, d.running);
    LeaveCriticalSection(&d.clock);
    return {.counted = true, .played = heard, .counted_at = 0, .running = false};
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
    .wake = waveout_wake,
};

} // namespace

const audio_output *const audio_outputs[] = {&waveout_output, nullptr};
