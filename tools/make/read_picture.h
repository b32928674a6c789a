#pragma once
// Reading a picture of any common kind, upright, as ulvo-make takes it: JPEG through
// TurboJPEG, turned by its EXIF orientation (read by libexif); PNG through libpng; GIF (its
// first frame) and BMP through the show's own decoders; WebP through libwebp; HEIC and other
// HEIF through libheif, which applies the file's own turns. Every size is checked against the
// decoders' limits (platform/decoders/decoders.h) before anything is allocated for the pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct picture {
    int width = 0, height = 0;
    // 0xAARRGGBB, not premultiplied, rows top first, upright.
    std::vector<std::uint32_t> argb;
    std::string kind;    // "JPEG", "PNG", ...: what the file was
    int orientation = 1; // the EXIF orientation it was turned by (a JPEG's; 1 for none)
};

// 1 with the picture; 0 with why not in `why` (a phrase: "not a picture ...", "a damaged
// PNG ...", "20000x20000 pixels, beyond ...").
int read_picture(const unsigned char *bytes, std::size_t size, picture *out, std::string *why);

// The same from a file, which is read whole unless its start shows it is no picture, or it is
// larger than any picture within the limits can be.
int read_picture_file(const std::string &path, picture *out, std::string *why);
