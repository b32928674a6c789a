/* Counts an SDL program's presents, for measuring its processor time per frame shown: preloaded
 * (LD_PRELOAD=.../count_presents.so) with COUNT_PRESENTS naming a file of 8 bytes, it adds one
 * to the count held there at every SDL_RenderPresent and SDL_UpdateWindowSurface(Rects), so
 * that a script can read it while the program runs (bench/ulvo_cpu.sh). */
#define _GNU_SOURCE
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t *counter(void) {
    static volatile uint64_t *count;
    static int tried;
    if (!tried) {
        tried = 1;
        const char *path = getenv("COUNT_PRESENTS");
        int fd = path ? open(path, O_RDWR) : -1;
        if (fd >= 0) {
            void *p = mmap(NULL, sizeof *count, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED)
                count = p;
            close(fd);
        }
    }
    return count;
}

static void counted(void) {
    volatile uint64_t *count = counter();
    if (count)
        __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
}

void SDL_RenderPresent(SDL_Renderer *renderer) {
    static void (*real)(SDL_Renderer *);
    if (!real)
        real = (void (*)(SDL_Renderer *))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    counted();
}

int SDL_UpdateWindowSurface(SDL_Window *window) {
    static int (*real)(SDL_Window *);
    if (!real)
        real = (int (*)(SDL_Window *))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    counted();
    return real(window);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int count) {
    static int (*real)(SDL_Window *, const SDL_Rect *, int);
    if (!real)
        real = (int (*)(SDL_Window *, const SDL_Rect *, int))dlsym(RTLD_NEXT,
                                                                    "SDL_UpdateWindowSurfaceRects");
    counted();
    return real(window, rects, count);
}
