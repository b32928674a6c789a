#include "tools/capture/png_file.h"
#include "platform/decoders/decoders.h"
#include "tools/media/writers.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A file that is not a PNG is an answer for the caller, not a message for the user.
void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

// Reads the header; the caller reads the rows after it, under a jump point of its own.
int read_header(png_structp png, png_infop info, std::FILE *file, png_uint_32 *width,
                png_uint_32 *height, int *channels) {
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, file);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    *channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGBA ? 4 : 0;
    return png_get_bit_depth(png, info) == 8 && *channels != 0 && *width > 0 && *height > 0 &&
           *width <= picture_max_side && *height <= picture_max_side;
}

int read_body(png_structp png, png_uint_32 width, png_uint_32 height, int channels,
              std::uint8_t *row, std::uint32_t *pixels) {
    if (setjmp(png_jmpbuf(png)))
        return 0;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        std::uint32_t *out = pixels + static_cast<std::size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
            const std::uint8_t *p = row + static_cast<std::size_t>(x) * channels;
            out[x] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
    }
    return 1;
}

int read_rows(std::FILE *file, std::vector<std::uint32_t> *pixels, int *width, int *height) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int channels = 0;
    int ok = info && read_header(png, info, file, &w, &h, &channels);
    if (ok) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * channels);
        pixels->assign(static_cast<std::size_t>(w) * h, 0);
        ok = read_body(png, w, h, channels, row.data(), pixels->data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok) {
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
    }
    return ok;
}

} // namespace

int write_png(const char *path, const std::uint32_t *pixels, int width, int height, int level) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        rgb[3 * i + 0] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    const std::vector<std::uint8_t> png = media::encode_png(rgb.data(), width, height, 3, level);
    std::FILE *file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "ulvo-capture: cannot write %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    int ok = !png.empty() && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "ulvo-capture: cannot write %s\n", path);
    return ok;
}

int read_png(const char *path, std::vector<std::uint32_t> *pixels, int *width, int *height) {
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return 0;
    const int ok = read_rows(file, pixels, width, height);
    std::fclose(file);
    return ok;
}
