// The headless output: a virtual audio device for tests and the capture tool, which plays
// only when told to, on the caller's thread.
#include "platform/audio/outputs/headless_control.h"

#include "platform/audio/outputs/output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex device_mutex; // held around the callback, as a real device's lock is
bool available = true;
bool is_open = false;
bool running = false;
audio_fill fill_callback = nullptr;
std::atomic<std::uint64_t> clock_bytes{0}; // read inside the callback, so not under the lock
headless_audio_sink sink = nullptr;
void *sink_user = nullptr;
std::vector<unsigned char> buffer;
std::atomic<std::uint64_t> latency_bytes{0}; // read by position queries, not under the lock
// The device went away; read by position queries too. `found` once the test brings it back,
// for the core's keeper to open (reopen); `restored` tells the test it has.
std::atomic<bool> lost{false};
bool found = false;
std::condition_variable restored;
std::vector<double> tries; // of reopen, since the last loss

int headless_open(audio_fill fill) {
    std::lock_guard<std::mutex> hold(device_mutex);
    if (!available)
        return 0;
    fill_callback = fill;
    is_open = true;
    running = false;
    lost = false;
    return 1;
}

void headless_close() {
    std::lock_guard<std::mutex> hold(device_mutex);
    is_open = false;
    running = false;
    lost = false;
    found = false;
    restored.notify_all();
    fill_callback = nullptr;
}

void headless_start() {
    std::lock_guard<std::mutex> hold(device_mutex);
    running = is_open;
    restored.notify_all();
}

void headless_lock() {
    device_mutex.lock();
}

void headless_unlock() {
    device_mutex.unlock();
}

// Back once the test has restored the device: paused, heard a latency after it starts.
int headless_reopen(std::uint64_t *latency) {
    std::lock_guard<std::mutex> hold(device_mutex);
    tries.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
    if (!is_open || !found)
        return 0;
    found = false;
    lost = false;
    running = false;
    *latency = latency_bytes;
    restored.notify_all();
    return 1;
}

std::uint64_t headless_clock() {
    return headless_audio_clock_bytes();
}

std::uint64_t headless_clock_frequency() {
    return pcm_bytes_per_second;
}

// A virtual device hears what it pulls as its clock passes over it, after the latency the
// test set.
audio_timing headless_timing() {
    return {.lost = lost, .latency = latency_bytes};
}

const audio_output headless_output = {
    .name = "headless",
    .open = headless_open,
    .close = headless_close,
    .start = headless_start,
    .lock = headless_lock,
    .unlock = headless_unlock,
    .clock = headless_clock,
    .clock_frequency = headless_clock_frequency,
    .timing = headless_timing,
    .reopen = headless_reopen,
};

} // namespace

const audio_output *const audio_outputs[] = {&headless_output, nullptr};

void headless_audio_set_latency(std::uint64_t bytes) {
    latency_bytes = bytes;
}

void headless_audio_set_available(bool yes) {
    std::lock_guard<std::mutex> hold(device_mutex);
    available = yes;
}

bool headless_audio_is_open() {
    std::lock_guard<std::mutex> hold(device_mutex);
    return is_open;
}

bool headless_audio_is_running() {
    std::lock_guard<std::mutex> hold(device_mutex);
    return running;
}

void headless_audio_pull(std::size_t bytes) {
    headless_audio_sink to = nullptr;
    void *to_user = nullptr;
    {
        std::lock_guard<std::mutex> hold(device_mutex);
        // A pull of nothing hands the stream and the sink nothing; a lost device plays nothing.
        if (!is_open || lost || bytes == 0)
            return;
        buffer.resize(bytes);
        if (running && fill_callback)
            fill_callback(buffer.data(), bytes);
        else
            std::memset(buffer.data(), 0, bytes);
        to = sink;
        to_user = sink_user;
    }
    if (to)
        to(to_user, buffer.data(), bytes);
}

void headless_audio_lose() {
    std::lock_guard<std::mutex> hold(device_mutex);
    if (!is_open)
        return;
    lost = true;
    found = false;
    tries.clear();
}

void headless_audio_restore() {
    std::unique_lock<std::mutex> hold(device_mutex);
    if (!is_open || !lost)
        return;
    const bool was_running = running;
    found = true;
    // The keeper tries at least once a second; the core starts the device again after it.
    const auto back = [&] { return !is_open || (!lost && running == was_running); };
    if (!restored.wait_for(hold, std::chrono::seconds(10), back)) {
        std::fprintf(stderr,
                     "headless audio: the core did not open the restored device within 10 s "
                     "(lost=%d, running=%d)\n",
                     lost.load() ? 1 : 0, running ? 1 : 0);
        std::abort();
    }
}

std::vector<double> headless_audio_reopen_tries() {
    std::lock_guard<std::mutex> hold(device_mutex);
    return tries;
}

void headless_audio_wait(std::uint64_t bytes) {
    clock_bytes += bytes;
}

void headless_audio_advance(std::size_t bytes) {
    headless_audio_pull(bytes);
    headless_audio_wait(bytes);
}

std::uint64_t headless_audio_clock_bytes() {
    return clock_bytes;
}

void headless_audio_set_sink(headless_audio_sink to, void *user) {
    std::lock_guard<std::mutex> hold(device_mutex);
    sink = to;
    sink_user = user;
}
