#pragma once
// The frame-buffer display: one window and one display of a given size per process.
// Frames are width x height pixels 0x00RRGGBB, top row first, rows without gaps.

#include <cstdint>

// fb_open's fullscreen argument. Any non-zero value takes over the screen; they differ only
// while the full-screen display is inactive (another application has the screen).
enum {
    // A window on the desktop.
    FB_WINDOWED = 0,
    // Full screen; while inactive, fb_update draws nothing.
    FB_FULLSCREEN = 1,
    // Full screen; while inactive, fb_update goes on calling the lost surfaces, whose lock
    // fails, so it writes nothing either. Every non-zero value other than 1 behaves so.
    FB_FULLSCREEN_KEEP_DRAWING = 2
};

// Opens the display, fullscreen being one of the values above.
// Returns 1 on success, 0 on failure.
int fb_open(const char *title, int width, int height, int fullscreen);
// Presents one frame.
void fb_update(const std::uint32_t *pixels);
// Runs the window's messages; non-zero when the caller should stop: 1 for Escape or a quit,
// -1 when the display is lost (Alt+Enter's switch between full screen and a window failed
// both ways). Alt+Enter's switch happens here, between frames.
int fb_pump();
void fb_close();
// Steps out of exclusive full screen, so that a system window (a message box) shows above
// the display even where a flip chain would cover every other window: the screen goes back
// to the buffer the system draws into, the exclusive hold is released and the cursor shown.
// The display mode stays. Afterwards fb_update draws nothing; only fb_close remains to call.
// Does nothing when no full-screen display is open.
void fb_leave_fullscreen();
// After fb_leave_fullscreen and its box, before the process ends: gives the desktop its own
// mode back. The process's end gives it back too, but a Wine desktop under load has been seen
// to keep the show's 320x200 after it. Does nothing where no mode was set.
void fb_restore_desktop_mode();
