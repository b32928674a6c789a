// The browser host's display: the frame on a page's canvas, the page's keys, its visibility
// as the focus, and message boxes as dialogs in the page. The JavaScript half is display.js
// beside this file. The emulated display's 60 Hz and the sharp 4:3 picture are the native
// hosts' own (platform/host/refresh.h, platform/host/sharp_scale.h), run here in the
// WebAssembly: the page's animation frames are the host's vertical blanks. Waiting (for a
// blank, for a dialog's answer, for the tab to be shown again) hands the thread back to the
// browser through Asyncify.
#include "platform/host/display.h"
#include "platform/host/refresh.h"
#include "platform/host/sharp_scale.h"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <vector>

// clang-format off
EM_JS(void, web_screen_size, (int *width, int *height), {
    HEAP32[width >> 2] = window.screen.width;
    HEAP32[height >> 2] = window.screen.height;
});
EM_JS(int, web_window_open, (const char *title), { return ulvo_display.open(UTF8ToString(title)); });
EM_JS(void, web_window_close, (), { ulvo_display.close(); });
EM_JS(void, web_window_show, (int shown), { ulvo_display.show(shown); });
EM_JS(void, web_window_size, (int *width, int *height), {
    const size = ulvo_display.client_size();
    HEAP32[width >> 2] = size[0];
    HEAP32[height >> 2] = size[1];
});
// The key codes, event types and runs of keys, from display.h.
EM_JS(void, web_set_vocabulary, (int escape, int enter, int space, int tab, int backspace, int left, int up, int right, int down, int shift, int control, int alt, int digit0, int digits, int letter_a, int letters, int f1, int function_keys, int key_event, int focus_event, int close_event), {
    ulvo_display.vocabulary({ keys: { Escape: escape, Enter: enter, NumpadEnter: enter, Space: space, Tab: tab,
        Backspace: backspace, ArrowLeft: left, ArrowUp: up, ArrowRight: right, ArrowDown: down, ShiftLeft: shift,
        ShiftRight: shift, ControlLeft: control, ControlRight: control, AltLeft: alt, AltRight: alt },
        digit0: digit0, digits: digits, letter_a: letter_a, letters: letters, f1: f1, function_keys: function_keys,
        key_event: key_event, focus_event: focus_event, close_event: close_event });
});
// The canvas's size in device pixels (resized to the element's own first); the ratio of
// device pixels to the page's, in thousandths.
EM_JS(void, web_canvas_size, (int *width, int *height, int *ratio), {
    const size = ulvo_display.canvas_size();
    HEAP32[width >> 2] = size[0];
    HEAP32[height >> 2] = size[1];
    HEAP32[ratio >> 2] = size[2];
});
// A flipped frame (RGBA, for the page's hook), and where the host presents it, its picture
// scaled sharply (picture null where this flip's frame is passed over).
EM_JS(void, web_show_frame, (const std::uint8_t *frame, int width, int height, const std::uint8_t *picture, int picture_w, int picture_h, int x, int y, int w, int h), {
    ulvo_display.frame(HEAPU8.subarray(frame, frame + width * height * 4), width, height,
        picture ? HEAPU8.subarray(picture, picture + picture_w * picture_h * 4) : null, picture_w, picture_h, x, y, w, h);
});
// The page's refresh period as measured from its animation frames, in microseconds (0 until
// there are enough of them).
EM_JS(int, web_refresh_period, (), { return ulvo_display.refresh_period(); });
// Waits for the page's next animation frame (or, where none comes, a while); returns its time.
EM_ASYNC_JS(double, web_next_animation_frame, (), { return await ulvo_display.next_animation_frame(); });
EM_ASYNC_JS(void, web_sleep, (double milliseconds), { await ulvo_display.sleep(milliseconds); });
EM_JS(int, web_next_event, (int *type, int *value, int *down), {
    const event = ulvo_display.events.shift();
    if (!event) return 0;
    HEAP32[type >> 2] = event[0];
    HEAP32[value >> 2] = event[1];
    HEAP32[down >> 2] = event[2];
    return 1;
});
EM_JS(int, web_page_hidden, (), { return document.hidden ? 1 : 0; });
EM_ASYNC_JS(void, web_wait_while_hidden, (), { await ulvo_display.wait_while_hidden(); });
EM_JS(void, web_show_cursor, (int visible), { ulvo_display.show_cursor(visible); });
EM_ASYNC_JS(void, web_message_box, (const char *text, const char *caption), {
    await ulvo_display.message_box(UTF8ToString(text), UTF8ToString(caption));
});
// clang-format on

namespace {

// The one window: the page's canvas.
constexpr int canvas_window = 1;
bool open = false;
std::vector<std::uint8_t> rgba;    // the frame as flipped, as the page's hook takes it
std::vector<std::uint8_t> picture; // the frame scaled sharply, as the canvas shows it
sharp_plan plan;

// The emulated display. Once the page's refresh is measured, a present waits for the next
// animation frame as a native present waits for the vertical blank, and the schedule locks
// to a 60 Hz page; a page that gives no animation frames (hidden, or throttled) goes by the
// schedule's own deadlines until it is shown or in front again.
refresh_schedule schedule;
std::int64_t page_period = 0; // of the page's refresh, once measured
bool waits_for_frames = false;
bool frames_blocked = false;

std::int64_t clock_now() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

void sleep_until(std::int64_t t) {
    // Always hands the thread back once, so that the page answers even when the show is late.
    const std::int64_t wait = t - clock_now();
    web_sleep(wait > 0 ? static_cast<double>(wait) / 1e6 : 0);
}

void web_desktop_mode(int *width, int *height, int *bits) {
    web_screen_size(width, height);
    *bits = 32;
}

// The canvas takes 32-bit pixels; the adapter offers those only.
int web_accepts_mode(int width, int height, int bits) {
    return width > 0 && height > 0 && bits == 32;
}

int web_open(const char *title, int, int, int, int, int) {
    if (open)
        return 0;
    web_set_vocabulary(host_key_escape, host_key_return, host_key_space, host_key_tab,
                       host_key_backspace, host_key_left, host_key_up, host_key_right,
                       host_key_down, host_key_shift, host_key_control, host_key_alt, host_key_0,
                       host_key_digits, host_key_a, host_key_letters, host_key_f1,
                       host_key_function_keys, host_event_key, host_event_focus, host_event_close);
    open = web_window_open(title ? title : "") != 0;
    return open ? canvas_window : 0;
}

void web_close(int window) {
    if (window == canvas_window && open) {
        web_window_close();
        open = false;
    }
}

void web_show(int window, int shown) {
    if (window == canvas_window && open)
        web_window_show(shown);
}

void web_client(int, host_rect *client) {
    client->x = 0;
    client->y = 0;
    web_window_size(&client->w, &client->h);
}

// The canvas fills the page in either case; the browser's own full screen is the viewer's
// choice on the page.
void web_fullscreen(int, int) {}
void web_restyle(int, int, int, int, int, int) {}

// The frame for the page's hook, and where it is presented, the 4:3 picture (or the blit's
// rectangle) scaled sharply.
void draw(const host_frame *frame, const host_rect *dst, bool present) {
    const std::size_t pixels = static_cast<std::size_t>(frame->width) * frame->height;
    rgba.resize(pixels * 4);
    const auto *row = static_cast<const std::uint8_t *>(frame->pixels);
    std::uint8_t *out = rgba.data();
    for (int y = 0; y < frame->height; ++y, row += frame->pitch) {
        // x8r8g8b8 in memory is b, g, r, x.
        for (int x = 0; x < frame->width; ++x, out += 4) {
            out[0] = row[x * 4 + 2];
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4];
            out[3] = 255;
        }
    }
    sharp_rect r = {0, 0, 0, 0};
    if (present) {
        int width = 0, height = 0, ratio = 1000;
        web_canvas_size(&width, &height, &ratio);
        if (dst)
            r = {static_cast<int>(std::int64_t{dst->x} * ratio / 1000),
                 static_cast<int>(std::int64_t{dst->y} * ratio / 1000),
                 static_cast<int>(std::int64_t{dst->w} * ratio / 1000),
                 static_cast<int>(std::int64_t{dst->h} * ratio / 1000)};
        else
            r = sharp_place(width, height);
    }
    if (r.w <= 0 || r.h <= 0) {
        web_show_frame(rgba.data(), frame->width, frame->height, nullptr, 0, 0, 0, 0, 0, 0);
        return;
    }
    // Columns that only repeat are widened by the canvas's own nearest filter.
    if (plan.src_w != frame->width || plan.src_h != frame->height || plan.dst_w != r.w ||
        plan.dst_h != r.h)
        plan = plan_sharp(frame->width, frame->height, r.w, r.h, true);
    picture.resize(static_cast<std::size_t>(plan.out_w) * plan.dst_h * 4);
    run_sharp(plan, frame->pixels, frame->pitch, picture.data(), plan.out_w * 4, sharp_rgba);
    web_show_frame(rgba.data(), frame->width, frame->height, picture.data(), plan.out_w, plan.dst_h,
                   r.x, r.y, r.w, r.h);
}

void wait_for_frames(bool on) {
    waits_for_frames = on && page_period > 0;
    schedule.set_host_refresh(waits_for_frames ? page_period : 0);
}

void web_present(int window, const host_frame *frame, const host_rect *dst) {
    if (window != canvas_window || frame->bits != 32 || frame->width <= 0 || frame->height <= 0)
        return;
    if (page_period == 0) {
        page_period = std::int64_t{web_refresh_period()} * 1000;
        if (page_period > 0)
            wait_for_frames(true);
    }
    const bool present = schedule.flip(clock_now());
    draw(frame, dst, present);
    if (present) {
        if (waits_for_frames) {
            const std::int64_t start = clock_now();
            const auto end = static_cast<std::int64_t>(web_next_animation_frame() * 1e6);
            const refresh_verdict verdict = schedule.presented(start, end);
            if (verdict != refresh_keep) {
                frames_blocked = verdict == refresh_vsync_blocks;
                wait_for_frames(false);
            }
        }
    }
    sleep_until(schedule.due());
}

// An inactive full-screen show waits here instead of spinning.
void web_wait_vblank() {
    sleep_until(schedule.next_vblank(clock_now()));
}

int web_poll_event(host_event *event) {
    int type = 0, value = 0, down = 0;
    if (!web_next_event(&type, &value, &down)) {
        // A hidden tab shows nothing: instead of spinning, give the browser its thread until
        // the tab is shown again (or a while has passed).
        if (open && web_page_hidden())
            web_wait_while_hidden();
        return 0;
    }
    // A page shown again gives animation frames again.
    if (type == host_event_focus && value == 1 && frames_blocked) {
        frames_blocked = false;
        wait_for_frames(true);
    }
    event->type = type;
    event->window = canvas_window;
    event->value = value;
    event->down = down;
    return 1;
}

void web_cursor(int visible) {
    web_show_cursor(visible);
}

// The page keeps the screen awake while the show runs; nothing to start or stop here.
void web_screen_saver(int) {}

void web_box(int, const char *text, const char *caption, host_box_kind) {
    web_message_box(text ? text : "", caption ? caption : "Error");
}

} // namespace

const host_display_api host_display = {
    .desktop_mode = web_desktop_mode,
    .accepts_mode = web_accepts_mode,
    .window_open = web_open,
    .window_close = web_close,
    .window_client = web_client,
    .window_restyle = web_restyle,
    .window_fullscreen = web_fullscreen,
    .window_show = web_show,
    .present = web_present,
    .wait_vblank = web_wait_vblank,
    .poll_event = web_poll_event,
    .show_cursor = web_cursor,
    .screen_saver = web_screen_saver,
    .message_box = web_box,
};
