// SDL's audio output, where no sound server answers: SDL's default audio device, with SDL
// converting to whatever the hardware takes, so the callback always sees 44100 Hz stereo
// s16. SDL cannot say what it has played; its buffer is the latency it is known to add.
//
// A device can go (unplugged, its sound server gone: SDL stops calling back and reports it
// stopped). The output then says it is lost, and the core's keeper has it open the default
// device again (reopen) with SDL's audio started afresh: a driver whose server went away does
// not find it again by itself.
#include "platform/audio/outputs/native.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// 1024 frames (4096 bytes, 23 ms) per callback: the position is interpolated between
// callbacks, so a smaller buffer would buy only a nearer sound, at the risk of drop-outs
// while the show's thread decodes pictures.
constexpr Uint16 buffer_frames = 1024;

// `device` changes only under device_mutex, which the output's lock also takes, and under
// status_mutex, which a look at its status (sdl_timing) takes for no longer than that look.
std::mutex device_mutex;
std::mutex status_mutex;
SDL_AudioDeviceID device = 0;
std::atomic<std::uint64_t> buffer_bytes{0};
std::atomic<bool> lost{false};
bool started = false; // under device_mutex
audio_fill fill_callback = nullptr;

// With device_mutex held.
void set_device(SDL_AudioDeviceID to) {
    std::lock_guard<std::mutex> hold(status_mutex);
    device = to;
}

void SDLCALL pull(void *, Uint8 *out, int bytes) {
    fill_callback(out, static_cast<std::size_t>(bytes));
}

// SDL's drivers but its PulseAudio one, and those it never picks by itself (dummy, disk),
// as a list for SDL_HINT_AUDIODRIVER. This output plays only where no sound server answered,
// and there SDL's PulseAudio driver could play only by starting one (autospawn).
std::string drivers_without_a_server() {
    std::string list;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string name = SDL_GetAudioDriver(i);
        if (name == "pulseaudio" || name == "dummy" || name == "disk")
            continue;
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

int init_audio() {
    const char *chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen && *chosen) // the viewer's (or a test's) choice, as SDL documents it
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const std::string drivers = drivers_without_a_server();
    if (drivers.empty())
        return 0;
    SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
    const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return ok;
}

// The default device, paused; 0 if none opens.
SDL_AudioDeviceID open_default_device() {
    SDL_AudioSpec want{};
    want.freq = pcm_rate;
    want.format = AUDIO_S16SYS;
    want.channels = pcm_channels;
    want.samples = buffer_frames;
    want.callback = pull;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the device's own format behind the callback.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // What a callback hands is heard once the buffer before it has played out.
    if (opened != 0)
        buffer_bytes = std::uint64_t{have.samples} * pcm_frame_bytes;
    return opened;
}

// Under device_mutex: SDL's audio and its default device, paused until start; 0, with SDL's
// audio let go again, when none opens.
int open_device() {
    if (!init_audio())
        return 0;
    const SDL_AudioDeviceID opened = open_default_device();
    if (opened == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    set_device(opened);
    lost = false;
    started = false;
    return 1;
}

// Under device_mutex: lets go of the device, if there is one, and of the SDL audio it took.
void drop_device() {
    const SDL_AudioDeviceID old = device;
    if (old == 0)
        return;
    set_device(0);
    SDL_CloseAudioDevice(old);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// On the keeper's thread, while lost: SDL's audio afresh and the default device again.
int sdl_reopen(std::uint64_t *latency) {
    std::lock_guard<std::mutex> hold(device_mutex);
    drop_device();
    if (!open_device())
        return 0;
    *latency = buffer_bytes;
    return 1;
}

bool is_open = false; // the caller's alone

int sdl_open(audio_fill fill) {
    if (is_open)
        return 1;
    fill_callback = fill;
    std::lock_guard<std::mutex> hold(device_mutex);
    if (!open_device())
        return 0;
    is_open = true;
    return 1;
}

void sdl_close() {
    if (!is_open)
        return;
    std::lock_guard<std::mutex> hold(device_mutex);
    drop_device();
    lost = false;
    is_open = false;
}

void sdl_start() {
    std::lock_guard<std::mutex> hold(device_mutex);
    started = true;
    if (device != 0 && !lost)
        SDL_PauseAudioDevice(device, 0);
}

void sdl_lock() {
    device_mutex.lock();
    if (device != 0)
        SDL_LockAudioDevice(device);
}

void sdl_unlock() {
    if (device != 0)
        SDL_UnlockAudioDevice(device);
    device_mutex.unlock();
}

std::uint64_t sdl_clock_frequency() {
    return native_audio_clock_frequency;
}

// A device SDL reports stopped is gone, and stays lost until reopened.
audio_timing sdl_timing() {
    if (!lost) {
        std::lock_guard<std::mutex> hold(status_mutex);
        if (device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED)
            lost = true;
    }
    return {.lost = lost, .latency = buffer_bytes};
}

} // namespace

const audio_output sdl_output = {
    .name = "sdl",
    .open = sdl_open,
    .close = sdl_close,
    .start = sdl_start,
    .lock = sdl_lock,
    .unlock = sdl_unlock,
    .clock = native_audio_clock,
    .clock_frequency = sdl_clock_frequency,
    .timing = sdl_timing,
    .reopen = sdl_reopen,
};
