#pragma once
// The native program's two outputs, peers behind outputs/output.h, tried in the order of
// native.cpp's list. Both time themselves on the monotonic clock below.
#include "platform/audio/outputs/output.h"

#include <cstdint>

// libpulse: the sound server (PulseAudio, or PipeWire's PulseAudio service), whose timing
// information says what has been played. Its open fails where no server answers, and where
// SDL_AUDIODRIVER chooses one of SDL's drivers.
extern const audio_output pulse_output;
// SDL's audio output: any of SDL's drivers, its own buffer counted as its latency.
extern const audio_output sdl_output;

// CLOCK_MONOTONIC in nanoseconds: the clock libpulse times its interpolation on.
std::uint64_t native_audio_clock();
constexpr std::uint64_t native_audio_clock_frequency = 1000000000;
