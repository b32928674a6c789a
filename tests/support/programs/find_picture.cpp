// Finds a picture in a screenshot: the offset where the fewest of the picture's pixels differ
// from the screenshot's by more than 6% in a colour channel. Both come as binary PPM (P6, as
// `convert FILE ppm:-` writes them). Prints "X,Y DIFFERING" for that offset and exits 0 when
// fewer than LIMIT pixels differ there; otherwise says so and exits 1. Every offset is tried,
// each only until LIMIT pixels differ, so a whole desktop takes a fraction of a second.
// Usage: find_picture SCREENSHOT.ppm PICTURE.ppm LIMIT
#include "platform/decoders/decoders.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// The next number of a PPM header, skipping blanks and comments; -1 where there is none.
int header_number(std::FILE *file) {
    int c = std::fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = std::fgetc(file);
        c = std::fgetc(file);
    }
    long value = -1;
    while (c >= '0' && c <= '9' && value < 100000) {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        c = std::fgetc(file);
    }
    return static_cast<int>(value);
}

bool read_ppm(const char *path, image &out) {
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = std::fgetc(file) == 'P' && std::fgetc(file) == '6';
    if (ok) {
        out.width = header_number(file);
        out.height = header_number(file);
        const int maxval = header_number(file);
        ok = out.width > 0 && out.height > 0 && out.width <= picture_max_side &&
             out.height <= picture_max_side && maxval == 255;
    }
    if (ok) {
        out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        ok = std::fread(out.rgb.data(), 1, out.rgb.size(), file) == out.rgb.size();
    }
    std::fclose(file);
    return ok;
}

// Pixels of `picture` that differ from `shot` at (x, y), counted until `stop`.
int differing_at(const image &shot, const image &picture, int x, int y, int stop) {
    const int fuzz = 255 * 6 / 100;
    int count = 0;
    for (int row = 0; row < picture.height; row++) {
        const unsigned char *a =
            &shot.rgb[(static_cast<std::size_t>(y + row) * shot.width + x) * 3];
        const unsigned char *b = &picture.rgb[static_cast<std::size_t>(row) * picture.width * 3];
        for (int i = 0; i < picture.width * 3; i += 3) {
            const bool off = std::abs(a[i] - b[i]) > fuzz || std::abs(a[i + 1] - b[i + 1]) > fuzz ||
                             std::abs(a[i + 2] - b[i + 2]) > fuzz;
            if (off && ++count >= stop)
                return count;
        }
    }
    return count;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: find_picture SCREENSHOT.ppm PICTURE.ppm LIMIT\n");
        return 2;
    }
    image shot;
    image picture;
    if (!read_ppm(argv[1], shot) || !read_ppm(argv[2], picture)) {
        std::fprintf(stderr, "find_picture: %s or %s is not a binary PPM of 8-bit channels\n",
                     argv[1], argv[2]);
        return 2;
    }
    const int limit = std::atoi(argv[3]);
    if (limit <= 0 || picture.width > shot.width || picture.height > shot.height) {
        std::printf("none: the picture is larger than the screenshot, or LIMIT is not positive\n");
        return 1;
    }
    int best = limit;
    int best_x = -1;
    int best_y = -1;
    for (int y = 0; y + picture.height <= shot.height; y++)
        for (int x = 0; x + picture.width <= shot.width; x++) {
            const int count = differing_at(shot, picture, x, y, best);
            if (count < best) {
                best = count;
                best_x = x;
                best_y = y;
            }
        }
    if (best_x < 0) {
        std::printf("none: %d pixels or more differ at every offset\n", limit);
        return 1;
    }
    std::printf("%d,%d %d\n", best_x, best_y, best);
    return 0;
}
