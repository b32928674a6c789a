// The icons, drawn from the title's art: the square around its sun, with the word's first
// letter enlarged over it.
#include "tools/make-data/icons.h"

#include "tools/make-data/calc.h"
#include "tools/make-data/pictures.h"
#include "tools/media/writers.h"

#include <cstdio>

namespace md {

void draw_icon(int size, bool maskable, std::vector<std::uint8_t> &rgba) {
    // A launcher's mask keeps at least the circle of 40% of the side around the middle,
    // so the maskable U is drawn smaller; the plain one fills the square.
    const double scale = maskable ? 1.15 : 1.6;
    const double corner = 0.14; // of the side, for the rounded square
    // Enough samples a pixel that even the 16-pixel icon averages the strokes smoothly.
    const int k = size >= 256 ? 3 : (768 + size - 1) / size;
    rgba.assign((std::size_t)size * size * 4, 0);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double sum[3] = {0.0, 0.0, 0.0};
            int inside = 0;
            for (int sy = 0; sy < k; ++sy)
                for (int sx = 0; sx < k; ++sx) {
                    const double u = (px + (sx + 0.5) / k) / size, v = (py + (sy + 0.5) / k) / size;
                    if (!maskable) {
                        const double dx = std::fmax(0.0, std::fabs(u - 0.5) - (0.5 - corner));
                        const double dy = std::fmax(0.0, std::fabs(v - 0.5) - (0.5 - corner));
                        if (dx * dx + dy * dy > corner * corner)
                            continue;
                    }
                    double c[3];
                    // The title's frame is 320x200; the square is its middle 200x200.
                    title_letter_at(60.0 + u * 200.0, v * 200.0, scale, c);
                    for (int i = 0; i < 3; ++i)
                        sum[i] += clampd(c[i], 0.0, 255.0);
                    ++inside;
                }
            std::uint8_t *p = &rgba[((std::size_t)py * size + px) * 4];
            if (inside == 0)
                continue; // transparent black
            for (int i = 0; i < 3; ++i)
                p[i] = (std::uint8_t)(sum[i] / inside + 0.5);
            p[3] = (std::uint8_t)(255.0 * inside / (k * k) + 0.5);
        }
}

int write_icons(const std::string &dir) {
    std::vector<std::uint8_t> rgba;
    std::vector<media::icon_image> ico;
    for (int size : icon_sizes) {
        draw_icon(size, false, rgba);
        char name[32];
        std::snprintf(name, sizeof name, "ulvo-%i.png", size);
        if (!media::write_png(dir + name, rgba, size, size)) {
            std::fprintf(stderr, "make-data: cannot write %s%s\n", dir.c_str(), name);
            return 0;
        }
        for (int s : ico_sizes)
            if (s == size)
                ico.push_back({size, rgba});
    }
    draw_icon(512, true, rgba);
    if (!media::write_png(dir + "ulvo-512-maskable.png", rgba, 512, 512)) {
        std::fprintf(stderr, "make-data: cannot write %sulvo-512-maskable.png\n", dir.c_str());
        return 0;
    }
    if (!media::write_ico(dir + "ulvo.ico", ico)) {
        std::fprintf(stderr, "make-data: cannot write %sulvo.ico\n", dir.c_str());
        return 0;
    }
    return 1;
}

} // namespace md
