// Fuzz target for ulvo-make's reading of pictures: each input read as a picture file (JPEG with
// its EXIF orientation, PNG, GIF, BMP, WebP, HEIF), and what reads made into a frame, fitted
// or, for inputs of odd length, filled.
#include "tools/make/frame.h"
#include "tools/make/read_picture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    picture p;
    std::string why;
    if (!read_picture(data, size, &p, &why)) {
        if (why.empty()) {
            std::fprintf(stderr, "fuzz_make_picture: refused without saying why\n");
            std::abort();
        }
        return 0;
    }
    if (p.width <= 0 || p.height <= 0 ||
        p.argb.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
        std::fprintf(stderr, "fuzz_make_picture: read a picture of %dx%d with %zu pixels\n",
                     p.width, p.height, p.argb.size());
        std::abort();
    }
    std::vector<std::uint8_t> rgb;
    if (!make_frame(&p, size % 2 == 1, &rgb) || rgb.size() != 320 * 200 * 3) {
        std::fprintf(stderr, "fuzz_make_picture: no frame from a %dx%d picture\n", p.width,
                     p.height);
        std::abort();
    }
    return 0;
}
