#pragma once
// The headless output's knobs: a virtual audio device, for tests and the capture tool: no sound
// hardware, and a clock that moves only when the caller moves it. Time is counted in bytes
// of 44100 Hz stereo s16 output (176400 per second), so positions come out exact.
#include <cstddef>
#include <cstdint>
#include <vector>

// Whether the device can be opened (default: yes). With false, BASS_Init fails as it does
// on a machine without sound output.
void headless_audio_set_available(bool available);

bool headless_audio_is_open();
bool headless_audio_is_running(); // opened and started

// Plays `bytes` bytes: pulls exactly that many through the device callback (silence while
// the device is paused, as a real device plays), hands them to the sink, then moves the
// clock on by their playing time. Use whole sample frames (multiples of 4).
void headless_audio_advance(std::size_t bytes);

// The two halves of advance, for tests that look between a callback and the time it covers:
// a callback now, with no time passing; and time passing with no callback.
void headless_audio_pull(std::size_t bytes);
void headless_audio_wait(std::uint64_t bytes);

// The device goes away under the program, as a sound server killed or a device unplugged:
// pulls play nothing and the output says it is lost, until restore brings it back. Restore
// makes a device there to be found and returns once the core's keeper has opened it and, if
// it was running, started it again (it aborts the test after 10 s), so that the time the
// keeper took on its thread passes nowhere on the device's clock. Both do nothing while the
// device is closed; restore does nothing unless it was lost.
void headless_audio_lose();
void headless_audio_restore();

// The moments of the core's tries to open the device again since it was last lost (in
// milliseconds of the process's monotonic clock, real time, as the core's keeper waits).
std::vector<double> headless_audio_reopen_tries();

// The output's latency: what it pulls is heard this many bytes of playing time after the
// clock has passed over it (default 0: at once). Kept until set again.
void headless_audio_set_latency(std::uint64_t bytes);

// The clock: bytes' worth of playing time since the process started.
std::uint64_t headless_audio_clock_bytes();

// Receives every byte the device plays, in order (null: none). The capture tool writes its
// WAV from it.
using headless_audio_sink = void (*)(void *user, const unsigned char *bytes, std::size_t count);
void headless_audio_set_sink(headless_audio_sink sink, void *user);
