// The native program's outputs: the sound server through libpulse where one answers, SDL's
// audio output otherwise, or where SDL_AUDIODRIVER names one of SDL's drivers (as SDL
// documents it, that variable chooses the driver that plays; tests set it to "dummy").
#include "platform/audio/outputs/native.h"

#include <ctime>

const audio_output *const audio_outputs[] = {&pulse_output, &sdl_output, nullptr};

std::uint64_t native_audio_clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * native_audio_clock_frequency +
           static_cast<std::uint64_t>(now.tv_nsec);
}
