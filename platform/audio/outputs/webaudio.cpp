// The Web Audio output: the browser plays each sound its decoder made (mp3/browser.cpp) as a
// whole buffer, and what is heard of it comes from the audio context's output timestamp.
// The JavaScript half is webaudio.js beside this file.
#include "platform/audio/outputs/output.h"
#include "platform/audio/pcm/play_time.h"

#include <emscripten.h>

// clang-format off
EM_JS(int, web_audio_init, (int rate), { return ulvo_audio.init(rate); });
EM_ASYNC_JS(void, web_audio_start, (), { await ulvo_audio.start(); });
EM_JS(int, web_audio_play, (int sound, int flush), { return ulvo_audio.play(sound, flush); });
EM_JS(double, web_audio_position, (int sound), { return ulvo_audio.position(sound); });
// clang-format on

namespace {

// The page's audio context plays the decoded buffers: nothing is pulled through `fill`.
int webaudio_open(audio_fill) {
    return web_audio_init(pcm_rate);
}

// The page owns the context: it ends the sound when the program has ended (Module.audio.stop).
void webaudio_close() {}

// Waits, where the page made the program ahead, for the viewer's tap (webaudio.js).
void webaudio_start() {
    web_audio_start();
}

// One thread: the page's callbacks run only while the program waits.
void webaudio_lock() {}
void webaudio_unlock() {}

std::uint64_t webaudio_clock() {
    return static_cast<std::uint64_t>(emscripten_get_now() * 1000);
}

std::uint64_t webaudio_clock_frequency() {
    return 1000000;
}

// Each sound keeps its own clock (sound_position); the output as a whole hands nothing.
audio_timing webaudio_timing() {
    return {};
}

int webaudio_play(whole_sound &sound, int from_start) {
    return web_audio_play(sound.page_buffer(), from_start);
}

std::uint64_t webaudio_position(whole_sound &sound) {
    // Sample frames heard, as a double so that JavaScript hands over every value exactly.
    const double frames = web_audio_position(sound.page_buffer());
    return frames > 0 ? static_cast<std::uint64_t>(frames) * pcm_frame_bytes : 0;
}

const audio_output webaudio_output = {
    .name = "webaudio",
    .open = webaudio_open,
    .close = webaudio_close,
    .start = webaudio_start,
    .lock = webaudio_lock,
    .unlock = webaudio_unlock,
    .clock = webaudio_clock,
    .clock_frequency = webaudio_clock_frequency,
    .timing = webaudio_timing,
    .play_sound = webaudio_play,
    .sound_position = webaudio_position,
};

} // namespace

const audio_output *const audio_outputs[] = {&webaudio_output, nullptr};
