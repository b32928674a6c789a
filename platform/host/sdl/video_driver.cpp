// The choice of SDL's video driver: on a Wayland desktop its Wayland driver, which draws at
// the outputs' own pixels, where SDL 2.26 by itself picks X11 through Xwayland whenever
// DISPLAY is set too; the viewer's SDL_VIDEODRIVER, where set, goes first.
#include "platform/host/sdl/window.h"

namespace sdl_display {

bool start_video() {
    const char *wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        // A compositor that does not answer, or an SDL built without Wayland: SDL's own
        // order, X11 first.
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

} // namespace sdl_display
