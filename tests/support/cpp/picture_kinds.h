#pragma once
// Pictures of every kind ulvo-make reads, made at run time from the tests' own pixels: JPEG
// through TurboJPEG with an EXIF orientation written here byte by byte, PNG through libpng,
// WebP through libwebp's encoder, HEIC through libheif's (x265), GIF and BMP as the show's
// tests make them (tests/support/cpp/picture_files.h).

#include <cstdint>
#include <string>
#include <vector>

using pixel_bytes = std::vector<unsigned char>;

// width x height pixels 0xAARRGGBB, rows top first.
struct argb_picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Four quarters of one colour each (0xAARRGGBB): top left, top right, bottom left, bottom right.
argb_picture quarters(int width, int height, std::uint32_t top_left, std::uint32_t top_right,
                      std::uint32_t bottom_left, std::uint32_t bottom_right);

// A JPEG (4:4:4, quality 95). With an orientation, an EXIF segment holding only that tag,
// in the byte order asked for, follows the start of the file.
pixel_bytes jpeg_of(const argb_picture &p, int exif_orientation = 0, bool big_endian = false);

// The EXIF segment's contents ("Exif\0\0" and a TIFF structure with the orientation).
pixel_bytes exif_orientation_block(int orientation, bool big_endian);

enum class png_kind {
    rgba,       // 8-bit with alpha
    rgb16,      // 16 bits a channel, no alpha
    grey,       // 8-bit grey, from the green channel
    palette,    // indexed, with alpha in a tRNS chunk (at most 256 colours in the picture)
    interlaced, // 8-bit RGBA, Adam7
};
pixel_bytes png_of(const argb_picture &p, png_kind kind);
// The start of a PNG whose header states this size: its first row, and no more.
pixel_bytes png_header_only(int width, int height);

pixel_bytes webp_of(const argb_picture &p, bool lossless);

// A HEIC; the file's own orientation (irot/imir) from an EXIF orientation value, and
// optionally an EXIF block that says the same, as phones write both. Empty when libheif has
// no HEVC encoder.
pixel_bytes heic_of(const argb_picture &p, int orientation = 1, bool with_exif = false);

// The colours of a picture with at most 256 of them, as a GIF (fully transparent pixels as
// its transparent index) or a 24-bit BMP.
pixel_bytes gif_of(const argb_picture &p);
pixel_bytes bmp_of(const argb_picture &p);

// `p` turned as a camera stores a picture it tags with this EXIF orientation: the stored
// picture that, turned by the tag, is `p`. (The inverse of what a reader does, so written
// here from the tag's definition of where the stored picture's first row and column go.)
argb_picture stored_for(const argb_picture &p, int orientation);

bool write_bytes_file(const std::string &path, const pixel_bytes &bytes);
