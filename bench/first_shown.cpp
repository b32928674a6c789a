// When a program's first picture is on the screen, as a viewer would see it: the screen is
// read back to back from the moment the program is started until the middle of the 4:3 area
// holds a picture (a quarter of its samples neither black nor what the screen showed before
// the start), then the program is ended.
//   first_shown OUTPUT SECONDS PROGRAM [ARGUMENTS...]
// The program's standard output and error go to OUTPUT. Prints the monotonic clock's
// seconds at the start and when the picture was seen, "LAUNCH SHOWN"; exit code 1, naming
// the step, when the program ends first or nothing shows within SECONDS.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every 4th pixel each way of a rectangle, as 0xRRGGBB.
constexpr int step = 4;

bool sample(Display *display, int x, int y, int w, int h, std::vector<std::uint32_t> *out) {
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    out->clear();
    for (int sy = 0; sy < h; sy += step)
        for (int sx = 0; sx < w; sx += step)
            out->push_back(static_cast<std::uint32_t>(XGetPixel(image, sx, sy)) & 0xFFFFFFu);
    XDestroyImage(image);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: first_shown OUTPUT SECONDS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const double limit = std::atof(argv[2]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_shown: no X display\n");
        return 1;
    }
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));
    // The middle of the 4:3 picture that fills the screen's height: half of it each way.
    const int area_w = screen_h * 4 / 3 / 2;
    const int area_h = screen_h / 2;
    const int area_x = (screen_w - area_w) / 2;
    const int area_y = (screen_h - area_h) / 2;
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> now;
    if (!sample(display, area_x, area_y, area_w, area_h, &before)) {
        std::fprintf(stderr, "first_shown: the screen could not be read before the start\n");
        return 1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const double launch = monotonic();
    if (posix_spawn(&child, argv[3], &actions, nullptr, argv + 3, environ) != 0) {
        std::fprintf(stderr, "first_shown: %s could not be started\n", argv[3]);
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);

    double shown = 0;
    const char *fault = nullptr;
    for (;;) {
        const double at = monotonic();
        if (at - launch > limit) {
            fault = "nothing was shown in time";
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = 0;
            fault = "the program ended before showing anything";
            break;
        }
        if (!sample(display, area_x, area_y, area_w, area_h, &now)) {
            fault = "the screen could not be read";
            break;
        }
        std::size_t picture = 0;
        for (std::size_t i = 0; i < now.size(); ++i)
            picture += now[i] != 0 && now[i] != before[i];
        if (picture * 4 >= now.size()) {
            shown = at;
            break;
        }
        usleep(1000);
    }
    if (child) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    XCloseDisplay(display);
    if (fault) {
        std::fprintf(stderr, "first_shown: %s: %s (after %.2f s)\n", argv[3], fault,
                     monotonic() - launch);
        return 1;
    }
    std::printf("%.6f %.6f\n", launch, shown);
    return 0;
}
