// Counts a video's flashes as WCAG 2.3.1 defines them, approximately: the video comes as raw
// RGB24 frames on standard input; the flashing area is judged over windows of a third of the
// frame's width and height (about the quarter of a 10-degree field of view that the guideline
// takes at a normal distance), by each window's mean. A general flash is a pair of opposing
// changes of 10% or more of relative luminance where the darker state is below 0.8; a red flash
// a pair of opposing changes of 20 or more in saturated red ((R - G - B) * 320 where
// R / (R + G + B) >= 0.8). Prints, for each kind, the most flashes in any one second and when.
// Usage: flash_count WIDTH HEIGHT FPS < frames.rgb
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The changes of one window's value, from extreme to extreme: a change counts once the value
// has come back from its extreme by the threshold.
struct transitions {
    transitions(double threshold_, bool darker_below_08_)
        : threshold(threshold_), darker_below_08(darker_below_08_) {}
    double threshold;
    bool darker_below_08; // the general flash's condition on the darker state
    bool started = false;
    double pivot = 0;
    double extreme = 0;
    int direction = 0;
    std::vector<int> frames; // where each counted change ended

    void add(double value, int frame) {
        if (!started) {
            pivot = value;
            started = true;
        } else if (direction == 0) {
            if (std::abs(value - pivot) >= threshold) {
                direction = value > pivot ? 1 : -1;
                extreme = value;
            }
        } else if ((value - extreme) * direction > 0) {
            extreme = value;
        } else if ((extreme - value) * direction >= threshold) {
            if (!darker_below_08 || std::min(pivot, extreme) < 0.8)
                frames.push_back(frame);
            pivot = extreme;
            extreme = value;
            direction = -direction;
        }
    }

    // The most flashes (pairs of opposing changes) in any `window` frames, and the first frame.
    std::pair<int, int> most(int window) const {
        std::pair<int, int> best{0, 0};
        std::size_t end = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            end = std::max(end, i);
            while (end < frames.size() && frames[end] - frames[i] < window)
                ++end;
            const int flashes = static_cast<int>(end - i) / 2;
            if (flashes > best.first)
                best = {flashes, frames[i]};
        }
        return best;
    }
};

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: flash_count WIDTH HEIGHT FPS < frames.rgb\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int fps = std::atoi(argv[3]);
    if (width < 3 || height < 3 || width > 8192 || height > 8192 || fps < 1) {
        std::fprintf(stderr, "flash_count: a size from 3x3 to 8192x8192 and a rate above 0\n");
        return 2;
    }
    double table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = linear(i);

    // Windows a third of the frame each way, a twelfth of it apart.
    const int window_w = width / 3;
    const int window_h = height / 3;
    const int step_x = std::max(1, width / 12);
    const int step_y = std::max(1, height / 12);
    struct window {
        int x, y;
        transitions luminance = transitions(0.1, true);
        transitions red = transitions(20, false);
    };
    std::vector<window> windows;
    for (int y = 0; y + window_h <= height; y += step_y)
        for (int x = 0; x + window_w <= width; x += step_x)
            windows.push_back({x, y});

    // Summed-area tables of each pixel's relative luminance and saturated red.
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    std::vector<double> lum_sum(stride * (height + 1)), red_sum(stride * (height + 1));
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    int frame = 0;
    while (std::fread(rgb.data(), 1, rgb.size(), stdin) == rgb.size()) {
        for (int y = 0; y < height; ++y) {
            double lum_row = 0;
            double red_row = 0;
            for (int x = 0; x < width; ++x) {
                const unsigned char *p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                const double r = table[p[0]], g = table[p[1]], b = table[p[2]];
                lum_row += 0.2126 * r + 0.7152 * g + 0.0722 * b;
                if (r + g + b > 0 && r / (r + g + b) >= 0.8)
                    red_row += std::max(0.0, (r - g - b) * 320);
                lum_sum[(y + 1) * stride + x + 1] = lum_sum[y * stride + x + 1] + lum_row;
                red_sum[(y + 1) * stride + x + 1] = red_sum[y * stride + x + 1] + red_row;
            }
        }
        const double area = static_cast<double>(window_w) * window_h;
        for (window &w : windows) {
            auto mean = [&](const std::vector<double> &s) {
                const std::size_t x0 = w.x, y0 = w.y, x1 = x0 + window_w, y1 = y0 + window_h;
                return (s[y1 * stride + x1] - s[y0 * stride + x1] - s[y1 * stride + x0] +
                        s[y0 * stride + x0]) /
                       area;
            };
            w.luminance.add(mean(lum_sum), frame);
            w.red.add(mean(red_sum), frame);
        }
        ++frame;
    }
    std::pair<int, int> general{0, 0}, red{0, 0};
    for (const window &w : windows) {
        general = std::max(general, w.luminance.most(fps),
                           [](auto a, auto b) { return a.first < b.first; });
        red = std::max(red, w.red.most(fps), [](auto a, auto b) { return a.first < b.first; });
    }
    std::printf("frames %d\n", frame);
    std::printf("general %d %.3f\n", general.first, general.second / static_cast<double>(fps));
    std::printf("red %d %.3f\n", red.first, red.second / static_cast<double>(fps));
    return 0;
}
