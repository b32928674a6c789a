// The SDL display host's input: SDL's events as the host's close, focus, expose and key
// events, SDL's scancodes as host keys.
#include "platform/host/sdl/window.h"

namespace sdl_display {

namespace {

host_key key_of(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code < SDL_SCANCODE_A + host_key_letters)
        return static_cast<host_key>(host_key_a + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return static_cast<host_key>(host_key_0 + 1 + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code < SDL_SCANCODE_F1 + host_key_function_keys)
        return static_cast<host_key>(host_key_f1 + (code - SDL_SCANCODE_F1));
    switch (code) {
    case SDL_SCANCODE_0:
        return host_key_0;
    case SDL_SCANCODE_ESCAPE:
        return host_key_escape;
    case SDL_SCANCODE_RETURN:
        return host_key_return;
    case SDL_SCANCODE_SPACE:
        return host_key_space;
    case SDL_SCANCODE_TAB:
        return host_key_tab;
    case SDL_SCANCODE_BACKSPACE:
        return host_key_backspace;
    case SDL_SCANCODE_LEFT:
        return host_key_left;
    case SDL_SCANCODE_UP:
        return host_key_up;
    case SDL_SCANCODE_RIGHT:
        return host_key_right;
    case SDL_SCANCODE_DOWN:
        return host_key_down;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
        return host_key_shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
        return host_key_control;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
        return host_key_alt;
    default:
        return host_key_none;
    }
}

// Alt as last reported, and a key event held back behind an Alt event made up for it.
bool alt_reported = false;
bool have_held = false;
host_event held;

} // namespace

int poll_event(host_event *event) {
    if (have_held) {
        have_held = false;
        *event = held;
        return 1;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: // also what SDL makes of SIGINT and SIGTERM
            if (!windows.empty()) {
                *event = {host_event_close, static_cast<int>(SDL_GetWindowID(windows[0]->window)),
                          0, 0};
                return 1;
            }
            break;
        case SDL_WINDOWEVENT: {
            int id = static_cast<int>(e.window.windowID);
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                *event = {host_event_close, id, 0, 0};
                return 1;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                retry_vsync(id);
                *event = {host_event_focus, id, 1, 0};
                return 1;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                *event = {host_event_focus, id, 0, 0};
                return 1;
            case SDL_WINDOWEVENT_EXPOSED:
                retry_vsync(id);
                [[fallthrough]];
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                *event = {host_event_expose, id, 0, 0};
                return 1;
            default:
                break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int id = static_cast<int>(e.key.windowID);
            bool down = e.type == SDL_KEYDOWN;
            // Alt+F4 closes, also where no window manager does it.
            if (down && e.key.keysym.scancode == SDL_SCANCODE_F4 && (e.key.keysym.mod & KMOD_ALT)) {
                *event = {host_event_close, id, 0, 0};
                return 1;
            }
            host_key key = key_of(e.key.keysym.scancode);
            if (key == host_key_alt) {
                alt_reported = down;
            } else if (key != host_key_none &&
                       alt_reported != ((e.key.keysym.mod & KMOD_ALT) != 0)) {
                // Alt held without its own press reaching us (held before the window had the
                // keyboard, or set by a virtual keyboard): said first, so that the key is
                // taken with Alt as the viewer pressed it.
                alt_reported = !alt_reported;
                held = {host_event_key, id, key, down ? 1 : 0};
                have_held = true;
                *event = {host_event_key, id, host_key_alt, alt_reported ? 1 : 0};
                return 1;
            }
            if (key != host_key_none) {
                *event = {host_event_key, id, key, down ? 1 : 0};
                return 1;
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

} // namespace sdl_display
