// The show's time as a viewer sees it: screenshots of the running show matched with the frames
// ulvo-capture makes of the same show. Both become small grey thumbnails (BT.601 luma, as the
// Y4M has it, averaged over 80x50 blocks), each stamped with a moment, in files of records
// (a native double, then the thumbnail's 4000 bytes).
//   show_time frames REF.y4m OUT     the frames of a 4:2:0 Y4M (a FIFO will do), each stamped
//                                    with its moment in the show
//   show_time watch OUT [GEOMETRY]   screenshots of $DISPLAY's GEOMETRY (WxH+X+Y; default the
//                                    4:3 picture of a 1280x720 screen, 960x720+160+0) every
//                                    0.08 s until killed, each stamped with the monotonic
//                                    moment it was taken (time.monotonic() in Python)
//   show_time match FRAMES SHOTS     for each screenshot a line "MOMENT SHOW_TIME UNLIKENESS":
//                                    its moment, the moment in the show of the frame most like
//                                    it, and their mean difference in levels of luma
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace {

constexpr int thumb_width = 80;
constexpr int thumb_height = 50;
constexpr int thumb_bytes = thumb_width * thumb_height;
constexpr double watch_interval = 0.08;

struct thumb {
    double moment = 0;
    std::uint8_t luma[thumb_bytes] = {};
};

// The Y4M's own luma: BT.601 limited range in 16-bit fixed point.
int luma_of(int r, int g, int b) {
    return (16829 * r + 33039 * g + 6416 * b + (16 << 16) + (1 << 15)) >> 16;
}

// Block averages of a WIDTH x HEIGHT plane of luma, read through `at(x, y)`.
template <typename At> void shrink(int width, int height, At at, std::uint8_t *out) {
    for (int by = 0; by < thumb_height; ++by) {
        const int y0 = by * height / thumb_height, y1 = (by + 1) * height / thumb_height;
        for (int bx = 0; bx < thumb_width; ++bx) {
            const int x0 = bx * width / thumb_width, x1 = (bx + 1) * width / thumb_width;
            long sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    sum += at(x, y);
            const long count = static_cast<long>(y1 - y0) * (x1 - x0);
            out[by * thumb_width + bx] = static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    }
}

bool write_thumb(std::FILE *out, const thumb &t) {
    return std::fwrite(&t.moment, sizeof t.moment, 1, out) == 1 &&
           std::fwrite(t.luma, 1, thumb_bytes, out) == thumb_bytes && std::fflush(out) == 0;
}

std::vector<thumb> read_thumbs(const char *path) {
    std::vector<thumb> all;
    std::FILE *in = std::fopen(path, "rb");
    if (!in)
        return all;
    thumb t;
    while (std::fread(&t.moment, sizeof t.moment, 1, in) == 1 &&
           std::fread(t.luma, 1, thumb_bytes, in) == thumb_bytes)
        all.push_back(t);
    std::fclose(in);
    return all;
}

// "YUV4MPEG2 W320 H200 F60:1 ..." and then "FRAME" lines, each followed by its planes.
int thumb_frames(const char *ref_path, const char *out_path) {
    std::FILE *in = std::fopen(ref_path, "rb");
    if (!in) {
        std::fprintf(stderr, "show_time: cannot read %s\n", ref_path);
        return 1;
    }
    char header[256];
    int width = 0, height = 0;
    long rate = 0, per = 0;
    if (!std::fgets(header, sizeof header, in) || std::strncmp(header, "YUV4MPEG2 ", 10) != 0) {
        std::fprintf(stderr, "show_time: %s is not a Y4M\n", ref_path);
        std::fclose(in);
        return 1;
    }
    for (char *field = std::strtok(header + 10, " \n"); field;
         field = std::strtok(nullptr, " \n")) {
        if (field[0] == 'W')
            width = std::atoi(field + 1);
        else if (field[0] == 'H')
            height = std::atoi(field + 1);
        else if (field[0] == 'F')
            std::sscanf(field + 1, "%ld:%ld", &rate, &per);
    }
    if (width < thumb_width || height < thumb_height || width > 8192 || height > 8192 ||
        rate <= 0 || per <= 0) {
        std::fprintf(stderr, "show_time: %s has no size or frame rate that fits\n", ref_path);
        std::fclose(in);
        return 1;
    }
    std::FILE *out = std::fopen(out_path, "wb");
    if (!out) {
        std::fprintf(stderr, "show_time: cannot write %s\n", out_path);
        std::fclose(in);
        return 1;
    }
    const std::size_t luma_bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma_bytes =
        2 * static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    std::vector<std::uint8_t> plane(luma_bytes + chroma_bytes);
    thumb t;
    long count = 0;
    char line[256];
    while (std::fgets(line, sizeof line, in) && std::strncmp(line, "FRAME", 5) == 0 &&
           std::fread(plane.data(), 1, plane.size(), in) == plane.size()) {
        t.moment =
            static_cast<double>(count) * static_cast<double>(per) / static_cast<double>(rate);
        shrink(
            width, height,
            [&](int x, int y) { return plane[static_cast<std::size_t>(y * width + x)]; }, t.luma);
        if (!write_thumb(out, t)) {
            std::fprintf(stderr, "show_time: cannot write %s\n", out_path);
            break;
        }
        ++count;
    }
    std::fclose(in);
    const bool ok = std::fclose(out) == 0 && count > 0;
    if (count == 0)
        std::fprintf(stderr, "show_time: no frame in %s\n", ref_path);
    return ok ? 0 : 1;
}

double monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void sleep_until(double moment) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(moment);
    at.tv_nsec = static_cast<long>((moment - static_cast<double>(at.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

volatile std::sig_atomic_t stop_watching = 0;

int watch(const char *out_path, const char *geometry) {
    int width = 960, height = 720, left = 160, top = 0;
    if (geometry && std::sscanf(geometry, "%dx%d+%d+%d", &width, &height, &left, &top) != 4) {
        std::fprintf(stderr, "show_time: the geometry is WxH+X+Y, not %s\n", geometry);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "show_time: cannot open the display %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    std::FILE *out = std::fopen(out_path, "wb");
    if (!out) {
        std::fprintf(stderr, "show_time: cannot write %s\n", out_path);
        XCloseDisplay(display);
        return 1;
    }
    std::signal(SIGTERM, [](int) { stop_watching = 1; });
    std::signal(SIGINT, [](int) { stop_watching = 1; });
    const Window root = DefaultRootWindow(display);
    thumb t;
    int status = 0;
    double next = monotonic_now();
    while (!stop_watching) {
        const double before = monotonic_now();
        XImage *image = XGetImage(display, root, left, top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        const double after = monotonic_now();
        if (!image) {
            std::fprintf(stderr, "show_time: no screenshot of %dx%d+%d+%d\n", width, height, left,
                         top);
            status = 1;
            break;
        }
        // The server copied the screen between asking and answering.
        t.moment = (before + after) / 2;
        const int red_shift = __builtin_ctzl(image->red_mask);
        const int green_shift = __builtin_ctzl(image->green_mask);
        const int blue_shift = __builtin_ctzl(image->blue_mask);
        shrink(
            width, height,
            [&](int x, int y) {
                const unsigned long p = XGetPixel(image, x, y);
                return luma_of(static_cast<int>((p & image->red_mask) >> red_shift),
                               static_cast<int>((p & image->green_mask) >> green_shift),
                               static_cast<int>((p & image->blue_mask) >> blue_shift));
            },
            t.luma);
        XDestroyImage(image);
        if (!write_thumb(out, t)) {
            std::fprintf(stderr, "show_time: cannot write %s\n", out_path);
            status = 1;
            break;
        }
        next += watch_interval;
        if (next < after) // a late screenshot starts the beat again rather than catch up
            next = after;
        sleep_until(next);
    }
    XCloseDisplay(display);
    return std::fclose(out) == 0 ? status : 1;
}

int match(const char *frames_path, const char *shots_path) {
    const std::vector<thumb> frames = read_thumbs(frames_path);
    const std::vector<thumb> shots = read_thumbs(shots_path);
    if (frames.empty() || shots.empty()) {
        std::fprintf(stderr, "show_time: no %s in %s\n", frames.empty() ? "frames" : "screenshots",
                     frames.empty() ? frames_path : shots_path);
        return 1;
    }
    for (const thumb &shot : shots) {
        long best = std::numeric_limits<long>::max();
        double at = 0;
        for (const thumb &frame : frames) {
            long sum = 0;
            for (int i = 0; i < thumb_bytes; ++i)
                sum += std::abs(static_cast<int>(shot.luma[i]) - static_cast<int>(frame.luma[i]));
            if (sum < best) {
                best = sum;
                at = frame.moment;
            }
        }
        std::printf("%.6f %.6f %.2f\n", shot.moment, at, static_cast<double>(best) / thumb_bytes);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "frames") == 0)
        return thumb_frames(argv[2], argv[3]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "watch") == 0)
        return watch(argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc == 4 && std::strcmp(argv[1], "match") == 0)
        return match(argv[2], argv[3]);
    std::fprintf(stderr, "usage: show_time frames REF.y4m OUT\n"
                         "       show_time watch OUT [WxH+X+Y]\n"
                         "       show_time match FRAMES SHOTS\n");
    return 2;
}
