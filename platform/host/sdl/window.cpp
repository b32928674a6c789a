// The SDL display host's windows: the desktop and the modes it accepts, opening and closing
// windows (full screen covers the desktop), the cursor, the screen saver and message boxes;
// and the host's table, whose entries the other files of this folder fill.
#include "platform/host/sdl/window.h"

#include "platform/host/sdl/renderer_choice.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace sdl_display {

std::vector<sdl_window *> windows;
refresh_schedule schedule;

std::int64_t clock_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool video_ready() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    if (!start_video())
        return false;
    // Where there is no display SDL falls back to a driver that shows nothing; that is no
    // display to the viewer, unless it was asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!SDL_getenv("SDL_VIDEODRIVER") && driver &&
        (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

sdl_window *find(int id) {
    for (sdl_window *w : windows)
        if (static_cast<int>(SDL_GetWindowID(w->window)) == id)
            return w;
    return nullptr;
}

void desktop_mode(int *width, int *height, int *bits) {
    *width = 640;
    *height = 480;
    *bits = 32;
    if (!video_ready())
        return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
    // The emulated desktop is 32 bits whatever the window system reports: its 24-bit
    // visuals store pixels in 32 bits too.
}

// Every depth is emulated in memory and converted for the window system when shown.
int accepts_mode(int width, int height, int bits) {
    if (width <= 0 || height <= 0)
        return 0;
    return bits == 32 || bits == 24 || bits == 16 || bits == 15 || bits == 8;
}

namespace {

// Whether the renderer made draws on the processor, from its name and OpenGL's own.
bool rasterises_on_processor(const SDL_RendererInfo &info) {
    const char *gl_renderer = nullptr;
    if (SDL_strncmp(info.name, "opengl", 6) == 0) {
        using get_string_fn = const unsigned char *(*)(unsigned);
        auto get_string = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned gl_renderer_name = 0x1F01;
        if (get_string)
            gl_renderer = reinterpret_cast<const char *>(get_string(gl_renderer_name));
    }
    return ::rasterises_on_processor(info.name, gl_renderer);
}

// What the window's X server and the environment say of OpenGL, at the cost of two
// questions to the server.
renderer_facts facts_of(SDL_Window *window) {
    renderer_facts facts{};
    facts.driver_named = SDL_getenv("SDL_RENDER_DRIVER") != nullptr;
    facts.software_gl = software_gl_asked(SDL_getenv("LIBGL_ALWAYS_SOFTWARE"));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        facts.x11 = true;
        int opcode = 0, event = 0, error = 0;
        facts.direct_rendering =
            XQueryExtension(info.info.x11.display, "DRI3", &opcode, &event, &error) ||
            XQueryExtension(info.info.x11.display, "DRI2", &opcode, &event, &error);
    }
    return facts;
}

// Where OpenGL rasterises on the processor, SDL's software renderer shows the same picture for
// much less: the sharp scaling goes into a texture of the window's own format, copied into
// the window system's shared image and handed over, where OpenGL would upload the texture,
// pass over every pixel again to draw it and read the result back to hand over. Such a
// rasteriser has no vertical blank to wait for either. An OpenGL renderer already made is
// given up for it (and SDL's default made again where SDL cannot make a software one).
SDL_Renderer *software_renderer(SDL_Window *window, SDL_Renderer *opengl) {
    if (opengl)
        SDL_DestroyRenderer(opengl);
    // The window's surface as the window system's own image, not a texture of yet another
    // renderer (SDL's environment variable still has the last word).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Renderer *software = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
        return software;
    if (SDL_Renderer *again = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC))
        return again;
    return SDL_CreateRenderer(window, -1, 0);
}

} // namespace

namespace {

// A window of a small display mode is shown enlarged, sharp: at the largest whole multiple of
// its client area that fits the screen comfortably (two thirds of the room the desktop
// leaves, each way), centred on it.
void enlarge(int *x, int *y, int *w, int *h) {
    SDL_Rect room;
    if (*w <= 0 || *h <= 0 || SDL_GetDisplayUsableBounds(0, &room) != 0 || room.w <= 0 ||
        room.h <= 0)
        return;
    const int multiple = std::max(1, std::min(room.w * 2 / 3 / *w, room.h * 2 / 3 / *h));
    *w *= multiple;
    *h *= multiple;
    *x = SDL_WINDOWPOS_CENTERED;
    *y = SDL_WINDOWPOS_CENTERED;
}

} // namespace

int window_open(const char *title, int x, int y, int w, int h, int flags) {
    if (!video_ready())
        return 0;
    // At the screen's own pixels where it is scaled (Wayland's scale 2), not a half-size
    // buffer that the compositor enlarges: the renderer's output size is in those pixels.
    Uint32 window_flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (flags & host_window_decorated)
        window_flags |= SDL_WINDOW_RESIZABLE;
    else
        window_flags |= SDL_WINDOW_BORDERLESS;
    if (flags & host_window_covers_screen) {
        window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made as large as the desktop too, for a window system without a window manager
        // to carry out the full-screen request.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(0, &bounds) == 0) {
            x = bounds.x;
            y = bounds.y;
            w = bounds.w;
            h = bounds.h;
        }
    }
    if (flags & host_window_decorated)
        enlarge(&x, &y, &w, &h);
    SDL_Window *window = SDL_CreateWindow(title, x, y, w > 0 ? w : 1, h > 0 ? h : 1, window_flags);
    if (!window)
        return 0;
    // Where OpenGL could only draw on the processor, the software renderer straight away;
    // elsewhere SDL's default, given up below if it turns out to draw on the processor.
    SDL_Renderer *renderer = nullptr;
    if (plan_renderer(facts_of(window)) == renderer_plan::software) {
        renderer = software_renderer(window, nullptr);
    } else {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (!renderer) {
        SDL_DestroyWindow(window);
        return 0;
    }
    SDL_RendererInfo info;
    bool have_info = SDL_GetRendererInfo(renderer, &info) == 0;
    if (have_info && SDL_strcmp(info.name, "software") != 0 && rasterises_on_processor(info) &&
        !SDL_getenv("SDL_RENDER_DRIVER")) {
        renderer = software_renderer(window, renderer);
        if (!renderer) {
            SDL_DestroyWindow(window);
            return 0;
        }
        have_info = SDL_GetRendererInfo(renderer, &info) == 0;
    }
    auto *entry = new sdl_window{};
    entry->window = window;
    entry->renderer = renderer;
    entry->vsync = have_info && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_DisplayMode mode;
    entry->host_period = refresh_schedule::second / refresh_schedule::rate;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 &&
        mode.refresh_rate > 0)
        entry->host_period = refresh_schedule::second / mode.refresh_rate;
    entry->processor_scaling = have_info && rasterises_on_processor(info);
    const bool opengl = have_info && SDL_strncmp(info.name, "opengl", 6) == 0;
    entry->scaled_format = opengl ? SDL_PIXELFORMAT_BGR888 : SDL_PIXELFORMAT_RGB888;
    entry->scaled_layout = opengl ? sharp_xbgr : sharp_xrgb;
    windows.push_back(entry);
    schedule.set_host_refresh(entry->vsync ? entry->host_period : 0);
    // While a display is open the screen saver stays off.
    SDL_DisableScreenSaver();
    SDL_RaiseWindow(window);
    return static_cast<int>(SDL_GetWindowID(window));
}

void window_close(int id) {
    sdl_window *w = find(id);
    if (!w)
        return;
    if (w->frame)
        SDL_DestroyTexture(w->frame);
    if (w->sharp)
        SDL_DestroyTexture(w->sharp);
    if (w->scaled)
        SDL_DestroyTexture(w->scaled);
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == w)
            windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
    delete w;
    if (windows.empty())
        SDL_EnableScreenSaver();
}

void window_client(int id, host_rect *client) {
    sdl_window *w = find(id);
    if (!w)
        return;
    SDL_GetWindowPosition(w->window, &client->x, &client->y);
    SDL_GetWindowSize(w->window, &client->w, &client->h);
}

void window_restyle(int id, int x, int y, int w, int h, int flags) {
    sdl_window *win = find(id);
    if (!win)
        return;
    const bool decorated = (flags & host_window_decorated) != 0;
    if (flags & host_window_covers_screen) {
        // Full screen follows (window_fullscreen); meanwhile as large as the desktop.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(win->window), &bounds) == 0) {
            x = bounds.x;
            y = bounds.y;
            w = bounds.w;
            h = bounds.h;
        }
    } else if (decorated) {
        enlarge(&x, &y, &w, &h);
    }
    SDL_SetWindowBordered(win->window, decorated ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(win->window, decorated ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(win->window, w > 0 ? w : 1, h > 0 ? h : 1);
    SDL_SetWindowPosition(win->window, x, y);
}

void window_fullscreen(int id, int on) {
    sdl_window *w = find(id);
    if (!w)
        return;
    bool is_on = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (is_on == (on != 0))
        return;
    SDL_SetWindowFullscreen(w->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_Rect bounds;
    if (on && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w->window), &bounds) == 0) {
        SDL_SetWindowPosition(w->window, bounds.x, bounds.y);
        SDL_SetWindowSize(w->window, bounds.w, bounds.h);
    }
}

void window_show(int id, int shown) {
    sdl_window *w = find(id);
    if (!w)
        return;
    if (shown)
        SDL_ShowWindow(w->window);
    else
        SDL_HideWindow(w->window);
}

void show_cursor(int visible) {
    if (video_ready())
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// SDL can keep the screen saver off but cannot start one or power the monitor down.
void screen_saver(int) {}

void message_box(int id, const char *text, const char *caption, host_box_kind kind) {
    const char *title = caption ? caption : "Error";
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (kind == host_box_error)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (kind == host_box_warning)
        flags = SDL_MESSAGEBOX_WARNING;
    sdl_window *w = find(id);
    if (!w && !windows.empty())
        w = windows.back();
    // A box cannot be seen over an exclusive full screen: step out of it meanwhile.
    bool was_fullscreen = w && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (was_fullscreen)
        SDL_SetWindowFullscreen(w->window, 0);
    // A hidden window is no parent: a window manager may not show a box that belongs to one.
    SDL_Window *parent =
        w && !(SDL_GetWindowFlags(w->window) & SDL_WINDOW_HIDDEN) ? w->window : nullptr;
    bool shown = video_ready() && SDL_ShowSimpleMessageBox(flags, title, text, parent) == 0;
    if (was_fullscreen)
        SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!shown)
        std::fprintf(stderr, "%s: %s\n", title, text);
}

} // namespace sdl_display

const host_display_api host_display = {
    .desktop_mode = sdl_display::desktop_mode,
    .accepts_mode = sdl_display::accepts_mode,
    .window_open = sdl_display::window_open,
    .window_close = sdl_display::window_close,
    .window_client = sdl_display::window_client,
    .window_restyle = sdl_display::window_restyle,
    .window_fullscreen = sdl_display::window_fullscreen,
    .window_show = sdl_display::window_show,
    .present = sdl_display::present,
    .wait_vblank = sdl_display::wait_vblank,
    .poll_event = sdl_display::poll_event,
    .show_cursor = sdl_display::show_cursor,
    .screen_saver = sdl_display::screen_saver,
    .message_box = sdl_display::message_box,
};
