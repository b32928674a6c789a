#pragma once
// The output seam of the audio library: what the core (platform/audio/bass.cpp) asks of a
// sound output, as a table each output fills by name. An output plays 44100 Hz stereo signed
// 16-bit, pulled through the core's fill callback (on its own thread for a real device, on
// the caller's for the headless one), and says what it knows of what has been heard.
//
// The outputs: libpulse (pulse.cpp) and SDL (sdl.cpp) natively, chosen in native.cpp; the
// headless device for tests (headless.cpp); waveOut on Windows (waveout.cpp); Web Audio in
// the browser (webaudio.cpp). A program links one list of them, audio_outputs below.
#include "platform/audio/pcm/play_time.h"
#include "platform/audio/pcm/whole_sound.h"

#include <cstddef>
#include <cstdint>

// Fills `bytes` bytes (whole sample frames) of sound at `out`: every playing stream mixed,
// silence where none plays. Returns how many of them hold sound, from the start: up to the
// end of the longest stream's part, 0 when no stream plays. Called with the output locked
// (see lock).
using audio_fill = std::size_t (*)(unsigned char *out, std::size_t bytes);

// What an output knows of what has been heard of the bytes it was handed since it opened.
// The core turns it into the position (platform/audio/clock.h). Read on every position
// query, so an output whose latency changes (another sink, another device) reports the new
// one at the next query. An output may lose its device (a sound server restarts, a device
// is removed): its entries stay callable, it says so here (`lost`) until the core has it
// open a device again (reopen), and keeps the rest as it was when the device went.
struct audio_timing {
    // The device is gone: nothing plays, and the core carries the position on by real time
    // from what was last heard, past what was handed, and tries to open a device again.
    bool lost = false;
    // An output that counts what it has played (a sound server's timing information, a
    // device's own count): at clock time `counted_at`, `played` bytes had left the speakers,
    // and playing runs on at the nominal rate from there while `running`.
    bool counted = false;
    std::uint64_t played = 0;
    std::uint64_t counted_at = 0;
    bool running = false;
    // An output that does not count: how long after the fill callback that hands bytes they
    // are heard, in bytes of playing time (its own buffer; the headless device's set
    // latency). The core times the callbacks.
    std::uint64_t latency = 0;
};

struct audio_output {
    const char *name;
    // Opens the device, paused (it pulls nothing until start). Returns 1, or 0 when this
    // output cannot play here (no sound server answers, no device), so that the next one in
    // the list is tried.
    int (*open)(audio_fill fill);
    void (*close)();
    void (*start)();
    // While held, the fill callback does not run.
    void (*lock)();
    void (*unlock)();
    // A monotonic clock, read in the callback to time it and by the position queries.
    std::uint64_t (*clock)();
    std::uint64_t (*clock_frequency)(); // ticks per second
    // Read by every position query, and by the core's keeper of the device every 100 ms,
    // without the lock: cheap, and never waits for a server.
    audio_timing (*timing)();
    // Called by the core's keeper, on its own thread, while timing says `lost`: lets go of
    // what is left of the lost device and opens one again, as open does, paused (it pulls
    // nothing until the core calls start again); `latency` is then how long after that start
    // its first bytes are expected to be heard, in bytes of playing time. Returns 1, or 0
    // (still lost) for the keeper to try again later; a try ends within a few seconds.
    // Null for an output whose device is never lost.
    int (*reopen)(std::uint64_t *latency) = nullptr;

    // Optional (null where unused).
    //
    // For an output that plays only sound, idle while no stream plays (waveOut, whose
    // buffers each cost the device a round trip): hands the device only the bytes the fill
    // callback says hold sound, which is all the core counts as handed. Called by the core
    // when a stream starts playing, to pull again.
    void (*wake)() = nullptr;
    // For an output that plays a decoder's sound where it was decoded, whole (Web Audio plays
    // the buffers the browser decoded; pcm/whole_sound.h), instead of pulling it through the
    // fill callback: plays `sound`, from its beginning when `from_start` or when it has not
    // played yet (1, or 0 when the output cannot play it); and the bytes of it heard now.
    int (*play_sound)(whole_sound &sound, int from_start) = nullptr;
    std::uint64_t (*sound_position)(whole_sound &sound) = nullptr;
};

// The outputs this program plays through, in the order they are tried; null ends the list.
// Each program links exactly one list: the native one (libpulse, then SDL), the headless
// device, waveOut or Web Audio.
extern const audio_output *const audio_outputs[];
