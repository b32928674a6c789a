// The SDL display host's presents: the frame drawn as a 4:3 monitor shows the emulated mode
// (filling the height, centred on black, scaled sharply: nearest-neighbour to the largest
// whole multiple, then linear to the final size), at the emulated display's 60 Hz
// (platform/host/refresh.h) on the steady clock, with the renderer's vsync where it has a
// working one.
#include "platform/host/sdl/window.h"

#include <chrono>
#include <thread>

namespace sdl_display {

namespace {

void sleep_until(std::int64_t t) {
    const std::int64_t now = clock_now();
    if (t > now)
        std::this_thread::sleep_for(std::chrono::nanoseconds(t - now));
}

Uint32 texture_format(int bits) {
    switch (bits) {
    case 32:
        return SDL_PIXELFORMAT_RGB888;
    case 24:
        return SDL_PIXELFORMAT_BGR24; // blue, green, red in memory
    case 16:
        return SDL_PIXELFORMAT_RGB565;
    case 15:
        return SDL_PIXELFORMAT_RGB555;
    default:
        return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// The frame's texture, and the render target at its whole multiple (scale 0: none needed).
bool prepare_textures(sdl_window *w, const host_frame *frame, int scale) {
    Uint32 format = texture_format(frame->bits);
    if (format == SDL_PIXELFORMAT_UNKNOWN)
        return false;
    if (!w->frame || w->frame_w != frame->width || w->frame_h != frame->height ||
        w->frame_format != format) {
        if (w->frame)
            SDL_DestroyTexture(w->frame);
        w->frame = SDL_CreateTexture(w->renderer, format, SDL_TEXTUREACCESS_STREAMING, frame->width,
                                     frame->height);
        if (!w->frame)
            return false;
        SDL_SetTextureScaleMode(w->frame, SDL_ScaleModeNearest);
        w->frame_w = frame->width;
        w->frame_h = frame->height;
        w->frame_format = format;
    }
    int sharp_w = frame->width * scale, sharp_h = frame->height * scale;
    if (scale > 0 && SDL_RenderTargetSupported(w->renderer) &&
        (!w->sharp || w->sharp_w != sharp_w || w->sharp_h != sharp_h)) {
        if (w->sharp)
            SDL_DestroyTexture(w->sharp);
        w->sharp = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                     sharp_w, sharp_h);
        if (w->sharp)
            SDL_SetTextureScaleMode(w->sharp, SDL_ScaleModeLinear);
        w->sharp_w = sharp_w;
        w->sharp_h = sharp_h;
    }
    return SDL_UpdateTexture(w->frame, nullptr, frame->pixels, frame->pitch) == 0;
}

// The frame through the processor's sharp scaling into one texture, drawn in one pass.
bool draw_scaled(sdl_window *w, const host_frame *frame, const SDL_Rect &target) {
    if (frame->bits != 32)
        return false;
    sharp_plan &plan = w->plan;
    if (!w->scaled || plan.src_w != frame->width || plan.src_h != frame->height ||
        plan.dst_w != target.w || plan.dst_h != target.h) {
        plan = plan_sharp(frame->width, frame->height, target.w, target.h, true);
        if (w->scaled)
            SDL_DestroyTexture(w->scaled);
        w->scaled = SDL_CreateTexture(w->renderer, w->scaled_format, SDL_TEXTUREACCESS_STREAMING,
                                      plan.out_w, plan.dst_h);
        if (!w->scaled)
            return false;
        SDL_SetTextureScaleMode(w->scaled, SDL_ScaleModeNearest);
    }
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w->scaled, nullptr, &pixels, &pitch) != 0)
        return false;
    run_sharp(plan, frame->pixels, frame->pitch, pixels, pitch, w->scaled_layout);
    SDL_UnlockTexture(w->scaled);
    SDL_RenderClear(w->renderer);
    SDL_RenderCopy(w->renderer, w->scaled, nullptr, &target);
    return true;
}

void draw(sdl_window *w, const host_frame *frame, const host_rect *dst) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(w->renderer, &out_w, &out_h);
    SDL_Rect target;
    if (!dst) {
        // A 4:3 monitor's picture, as high as the screen, centred.
        const sharp_rect place = sharp_place(out_w, out_h);
        target = {place.x, place.y, place.w, place.h};
    } else {
        // Client coordinates to the renderer's pixels, which differ on high-density screens.
        int win_w = 1, win_h = 1;
        SDL_GetWindowSize(w->window, &win_w, &win_h);
        target.x = dst->x * out_w / (win_w > 0 ? win_w : 1);
        target.y = dst->y * out_h / (win_h > 0 ? win_h : 1);
        target.w = dst->w * out_w / (win_w > 0 ? win_w : 1);
        target.h = dst->h * out_h / (win_h > 0 ? win_h : 1);
    }
    const int scale = sharp_multiple(frame->width, frame->height, target.w, target.h);

    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    const bool exact = target.w == frame->width * scale && target.h == frame->height * scale;
    if (!exact && w->processor_scaling && draw_scaled(w, frame, target))
        return;
    if (prepare_textures(w, frame, exact ? 0 : scale)) {
        if (!exact && w->sharp && SDL_SetRenderTarget(w->renderer, w->sharp) == 0) {
            SDL_RenderCopy(w->renderer, w->frame, nullptr, nullptr);
            SDL_SetRenderTarget(w->renderer, nullptr);
            SDL_RenderClear(w->renderer);
            SDL_RenderCopy(w->renderer, w->sharp, nullptr, &target);
        } else {
            SDL_RenderClear(w->renderer);
            SDL_RenderCopy(w->renderer, w->frame, nullptr, &target);
        }
    } else {
        // A palette-indexed surface has no colours to show: black.
        SDL_RenderClear(w->renderer);
    }
}

// A window that blocked its presents (hidden, or the machine stalled) gets its vsync back
// once it is shown or in front again, or some seconds later.
void retry_vsync(sdl_window *w) {
    if (!w->vsync_blocked)
        return;
    w->vsync_blocked = false;
    if (SDL_RenderSetVSync(w->renderer, 1) == 0) {
        w->vsync = true;
        schedule.set_host_refresh(w->host_period);
    }
}

} // namespace

void present(int id, const host_frame *frame, const host_rect *dst) {
    sdl_window *w = find(id);
    if (!w || frame->width <= 0 || frame->height <= 0)
        return;
    const std::int64_t now = clock_now();
    if (w->vsync_blocked && now >= w->retry_at)
        retry_vsync(w);
    if (schedule.flip(now)) {
        draw(w, frame, dst);
        const std::int64_t start = clock_now();
        SDL_RenderPresent(w->renderer);
        const refresh_verdict verdict = schedule.presented(start, clock_now());
        if (verdict != refresh_keep) {
            // The pace is the schedule's own from now on.
            SDL_RenderSetVSync(w->renderer, 0);
            w->vsync = false;
            w->vsync_blocked = verdict == refresh_vsync_blocks;
            w->retry_at = clock_now() + 10 * refresh_schedule::second;
            schedule.set_host_refresh(0);
        }
    }
    sleep_until(schedule.due());
}

void wait_vblank() {
    sleep_until(schedule.next_vblank(clock_now()));
}

void retry_vsync(int id) {
    if (sdl_window *w = find(id))
        retry_vsync(w);
}

} // namespace sdl_display
