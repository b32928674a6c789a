#pragma once
// What the SDL display host's files share: the window record, the open windows, the one
// emulated display's refresh schedule, and the steady clock it runs on.
#include "platform/host/display.h"
#include "platform/host/refresh.h"
#include "platform/host/sharp_scale.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace sdl_display {

struct sdl_window {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *frame; // the emulated surface, as it is
    SDL_Texture *sharp; // the frame at a whole multiple of its size
    int frame_w, frame_h;
    Uint32 frame_format;
    int sharp_w, sharp_h;
    bool vsync;         // the renderer waits for the vertical blank now
    bool vsync_blocked; // it was turned off for blocking a present, until retry_at
    std::int64_t retry_at;
    std::int64_t host_period; // of the display's refresh, as SDL reports it
    // Where the renderer rasterises on the processor: the sharp scaling done by our own
    // code, into a texture drawn in one plain pass (platform/host/sharp_scale.h).
    bool processor_scaling;
    SDL_Texture *scaled;
    Uint32 scaled_format; // OpenGL takes red first in memory without a conversion
    sharp_format scaled_layout;
    sharp_plan plan;
};

extern std::vector<sdl_window *> windows;
// The emulated display: one, whichever window shows it.
extern refresh_schedule schedule;

std::int64_t clock_now();
// Whether SDL's video is up with a driver that shows something.
bool video_ready();
// video_driver.cpp: SDL's video started with the driver for this desktop.
bool start_video();
sdl_window *find(int id);

// window.cpp
void desktop_mode(int *width, int *height, int *bits);
int accepts_mode(int width, int height, int bits);
int window_open(const char *title, int x, int y, int w, int h, int flags);
void window_close(int id);
void window_client(int id, host_rect *client);
void window_restyle(int id, int x, int y, int w, int h, int flags);
void window_fullscreen(int id, int on);
void window_show(int id, int shown);
void show_cursor(int visible);
void screen_saver(int power);
void message_box(int id, const char *text, const char *caption, host_box_kind kind);

// present.cpp
void present(int id, const host_frame *frame, const host_rect *dst);
void wait_vblank();
// A window that gave up its vsync for blocking presents tries it again (shown or in front).
void retry_vsync(int id);

// input.cpp
int poll_event(host_event *event);

} // namespace sdl_display
