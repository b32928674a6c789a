// Pictures of every kind ulvo-make reads, written by the libraries made for each (and the
// EXIF orientation by hand), for the tests, the fuzz corpus and the phone-like photos.
#include "tests/support/cpp/picture_kinds.h"

#include "tests/support/cpp/picture_files.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Unpacks each 0xAARRGGBB pixel into R, G, B bytes, then A when asked, with no row padding:
// 0x80112233 gives 11 22 33 80, or 11 22 33 without alpha.
std::vector<std::uint8_t> channels_of(const argb_picture &p, bool alpha) {
    std::vector<std::uint8_t> out;
    out.reserve(p.pixels.size() * (alpha ? 4 : 3));
    for (std::uint32_t px : p.pixels) {
        out.push_back(static_cast<std::uint8_t>(px >> 16));
        out.push_back(static_cast<std::uint8_t>(px >> 8));
        out.push_back(static_cast<std::uint8_t>(px));
        if (alpha)
            out.push_back(static_cast<std::uint8_t>(px >> 24));
    }
    return out;
}

// The low 16 bits in TIFF order: 42 gives 00 2A big and 2A 00 little; each cast keeps one byte.
void put_tiff16(pixel_bytes &b, unsigned v, bool big) {
    b.push_back(static_cast<unsigned char>(big ? v >> 8 : v));
    b.push_back(static_cast<unsigned char>(big ? v : v >> 8));
}

// The more significant half goes first only when big, so 8 gives 00 00 00 08 or 08 00 00 00.
void put_tiff32(pixel_bytes &b, std::uint32_t v, bool big) {
    put_tiff16(b, big ? v >> 16 : v & 0xFFFF, big);
    put_tiff16(b, big ? v & 0xFFFF : v >> 16, big);
}

} // namespace

argb_picture quarters(int width, int height, std::uint32_t top_left, std::uint32_t top_right,
                      std::uint32_t bottom_left, std::uint32_t bottom_right) {
    argb_picture p{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // An odd size gives its extra column or row to the right or bottom: with width 5,
            // columns 0 and 1 are left and 2 to 4 are right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            p.pixels[std::size_t(y) * width + x] =
                bottom ? (right ? bottom_right : bottom_left) : (right ? top_right : top_left);
        }
    return p;
}

pixel_bytes exif_orientation_block(int orientation, bool big_endian) {
    // The TIFF header: byte order, 42, and where the first directory starts (right after).
    const unsigned char order = big_endian ? 'M' : 'I';
    // "Exif\0\0" precedes the TIFF header; the directory offset 8 written below counts from the
    // byte-order mark, not from this prefix.
    pixel_bytes b = {'E', 'x', 'i', 'f', 0, 0, order, order};
    put_tiff16(b, 42, big_endian);
    put_tiff32(b, 8, big_endian);
    // One entry: Orientation (0x0112), SHORT (3), one value, held in the entry itself.
    put_tiff16(b, 1, big_endian);
    put_tiff16(b, 0x0112, big_endian);
    put_tiff16(b, 3, big_endian);
    put_tiff32(b, 1, big_endian);
    put_tiff16(b, static_cast<unsigned>(orientation), big_endian);
    // Zeros filling the rest of the entry's four value bytes, so the entry stays 12 bytes and the
    // whole block 32 (6 + 8 + 2 + 12 + 4).
    put_tiff16(b, 0, big_endian);
    put_tiff32(b, 0, big_endian); // no next directory
    return b;
}

pixel_bytes jpeg_of(const argb_picture &p, int exif_orientation, bool big_endian) {
    tjhandle compressor = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // On a little-endian host each 0xAARRGGBB pixel lies in memory as B, G, R, A, which TJPF_BGRX
    // reads with the alpha byte ignored.
    const int rc = tjCompress2(compressor, reinterpret_cast<const unsigned char *>(p.pixels.data()),
                               p.width, 0, p.height, TJPF_BGRX, &out, &size, TJSAMP_444, 95, 0);
    pixel_bytes jpeg;
    if (rc == 0)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    // A failed compression returns empty; orientation 0 means no EXIF segment at all, while 1
    // writes a tag saying upright.
    if (jpeg.empty() || exif_orientation == 0)
        return jpeg;
    const pixel_bytes exif = exif_orientation_block(exif_orientation, big_endian);
    // The APP1 marker and its big-endian length, which counts its own two bytes but not the
    // marker: a 32-byte block gives 00 22.
    pixel_bytes segment = {0xFF, 0xE1, static_cast<unsigned char>((exif.size() + 2) >> 8),
                           static_cast<unsigned char>(exif.size() + 2)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    // Right after the start-of-image marker, so the EXIF segment comes before every segment
    // TurboJPEG wrote.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

namespace {

// libpng reports errors by longjmp: nothing with a destructor lives in this frame.
bool png_rows(pixel_bytes *out, const argb_picture &p, png_kind kind,
              const std::vector<std::uint8_t> &samples, const std::vector<png_color> &palette,
              const std::vector<png_byte> &alphas, int bytes_per_row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error longjmps back here with a nonzero value, freeing both structs and returning
    // false; a failed create also lands here through the null info.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(
        png, out,
        [](png_structp s, png_bytep data, png_size_t n) {
            auto *v = static_cast<pixel_bytes *>(png_get_io_ptr(s));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    // rgba and interlaced both become 8-bit RGBA; only rgb16 gets 16-bit depth and only interlaced
    // gets Adam7.
    const int type = kind == png_kind::rgb16     ? PNG_COLOR_TYPE_RGB
                     : kind == png_kind::grey    ? PNG_COLOR_TYPE_GRAY
                     : kind == png_kind::palette ? PNG_COLOR_TYPE_PALETTE
                                                 : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
                 kind == png_kind::rgb16 ? 16 : 8, type,
                 kind == png_kind::interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind == png_kind::palette) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // One alpha per palette entry in the same order, so each index has its own opacity.
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    // Row pointers bytes_per_row apart into the packed samples; png_write_image takes non-const
    // rows, hence the cast.
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[std::size_t(y)] =
            const_cast<png_bytep>(samples.data()) + std::size_t(y) * bytes_per_row;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

pixel_bytes png_of(const argb_picture &p, png_kind kind) {
    std::vector<std::uint8_t> samples;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    int bytes_per_row = p.width * 4;
    switch (kind) {
    case png_kind::rgba:
    case png_kind::interlaced:
        samples = channels_of(p, true);
        break;
    case png_kind::rgb16:
        // Each 8-bit value v as the 16-bit v * 257, most significant byte first.
        for (std::uint8_t v : channels_of(p, false)) {
            // Both bytes are v, which is v * 257: 0x80 becomes 0x8080, 32896.
            samples.push_back(v);
            samples.push_back(v);
        }
        bytes_per_row = p.width * 6;
        break;
    case png_kind::grey:
        for (std::uint32_t px : p.pixels)
            samples.push_back(static_cast<std::uint8_t>(px >> 8));
        bytes_per_row = p.width;
        break;
    case png_kind::palette: {
        std::map<std::uint32_t, std::uint8_t> index;
        for (std::uint32_t px : p.pixels) {
            // The key keeps alpha, so one colour at two opacities takes two entries; indexes are
            // one byte, in order of first appearance, so four distinct quarters() colours get 0
            // top left, 1 top right, 2 bottom left, 3 bottom right.
            if (!index.count(px)) {
                index[px] = static_cast<std::uint8_t>(palette.size());
                palette.push_back({static_cast<png_byte>(px >> 16), static_cast<png_byte>(px >> 8),
                                   static_cast<png_byte>(px)});
                alphas.push_back(static_cast<png_byte>(px >> 24));
            }
            samples.push_back(index[px]);
        }
        bytes_per_row = p.width;
        break;
    }
    }
    pixel_bytes out;
    // A failed write drops what libpng had already appended, so the result is either empty or a
    // whole file.
    if (!png_rows(&out, p, kind, samples, palette, alphas, bytes_per_row))
        out.clear();
    return out;
}

pixel_bytes png_header_only(int width, int height) {
    pixel_bytes out;
    // The row outlives a jump back here.
    std::vector<png_byte> row;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            auto *v = static_cast<pixel_bytes *>(png_get_io_ptr(s));
            v->insert(v->end(), data, data + n);
        },
        [](png_structp) {}); // nothing to flush in memory
    // Raised so that png_set_IHDR accepts sizes above libpng's default user limits, letting a
    // header state sizes no real picture has.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A first row that does not compress, so that the pixels' first chunks follow the header,
    // as in any PNG: readers read everything before them.
    row.resize(std::size_t(width) * 3);
    // A linear congruential generator; its top byte, the bits that vary most, gives deflate little
    // to shrink.
    std::uint32_t noise = 1;
    for (png_byte &v : row) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<png_byte>(noise >> 24);
    }
    // Only this row is written and png_write_end is never called, so there is no IEND; out keeps
    // what libpng had handed to the callback before the struct is destroyed.
    png_write_row(png, row.data());
    png_destroy_write_struct(&png, &info);
    return out;
}

pixel_bytes webp_of(const argb_picture &p, bool lossless) {
    std::uint8_t *out = nullptr;
    const auto *bgra = reinterpret_cast<const std::uint8_t *>(p.pixels.data());
    // BGRA matches the in-memory order of 0xAARRGGBB pixels on a little-endian host; lossy uses
    // quality 95, and a failure returns size 0, hence an empty vector.
    const std::size_t size =
        lossless ? WebPEncodeLosslessBGRA(bgra, p.width, p.height, p.width * 4, &out)
                 : WebPEncodeBGRA(bgra, p.width, p.height, p.width * 4, 95, &out);
    pixel_bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

pixel_bytes heic_of(const argb_picture &p, int orientation, bool with_exif) {
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    heif_image_handle *handle = nullptr;
    pixel_bytes out;
    // The && chain stops at the first failing call, so without an HEVC encoder ok stays false and
    // the result is empty.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
                  heif_error_Ok &&
              heif_encoder_set_lossy_quality(encoder, 95).code == heif_error_Ok &&
              heif_image_create(p.width, p.height, heif_colorspace_RGB,
                                heif_chroma_interleaved_RGBA, &image)
                      .code == heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, p.width, p.height, 8).code ==
                  heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const std::vector<std::uint8_t> rgba = channels_of(p, true);
        // Row by row, since the plane's stride may exceed the width times four.
        for (int y = 0; y < p.height; ++y)
            std::copy_n(rgba.begin() + std::ptrdiff_t(y) * p.width * 4, p.width * 4,
                        plane + std::ptrdiff_t(y) * stride);
        heif_encoding_options *options = heif_encoding_options_alloc();
        // heif_orientation uses EXIF's numbering 1 to 8, so the value passes straight through.
        options->image_orientation = static_cast<heif_orientation>(orientation);
        ok = heif_context_encode_image(context, image, encoder, options, &handle).code ==
             heif_error_Ok;
        heif_encoding_options_free(options);
    }
    if (ok && with_exif) {
        // libheif stores EXIF after a 4-byte offset to the TIFF header; it writes that itself.
        const pixel_bytes exif = exif_orientation_block(orientation, false);
        // Skipping "Exif\0\0" hands libheif the TIFF structure from its byte-order mark on.
        ok = heif_context_add_exif_metadata(context, handle, exif.data() + 6,
                                            static_cast<int>(exif.size() - 6))
                 .code == heif_error_Ok;
    }
    heif_writer writer{};
    writer.writer_api_version = 1;
    // Appends each piece to the userdata vector, which is out, and always reports success.
    writer.write = [](heif_context *, const void *data, size_t size, void *userdata) {
        auto *v = static_cast<pixel_bytes *>(userdata);
        const auto *bytes = static_cast<const unsigned char *>(data);
        v->insert(v->end(), bytes, bytes + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    ok = ok && heif_context_write(context, &writer, &out).code == heif_error_Ok;
    heif_image_handle_release(handle);
    heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok ? out : pixel_bytes{};
}

pixel_bytes gif_of(const argb_picture &p) {
    gif_spec spec{p.width, p.height, {}, {}};
    gif_frame frame{0, 0, p.width, p.height, {}, false, -1};
    std::map<std::uint32_t, int> index;
    for (std::uint32_t px : p.pixels) {
        // Every fully transparent pixel becomes key 0 whatever its colour; any other alpha counts
        // as opaque, so 0x00123456 and 0x00FFFFFF share one index while 0x80FF0000 keys as
        // 0xFFFF0000, palette colour 0xFF0000.
        const std::uint32_t key = (px >> 24) == 0 ? 0 : (px & 0xFFFFFF) | 0xFF000000u;
        if (!index.count(key)) {
            index[key] = static_cast<int>(spec.palette.size());
            spec.palette.push_back(key & 0xFFFFFF);
            if ((key >> 24) == 0)
                frame.transparent = index[key];
        }
        frame.indexes.push_back(static_cast<std::uint8_t>(index[key]));
    }
    spec.frames.push_back(frame);
    const bytes gif = make_gif(spec);
    return pixel_bytes(gif.begin(), gif.end());
}

pixel_bytes bmp_of(const argb_picture &p) {
    // make_bmp writes 24 bits a pixel, dropping each pixel's alpha.
    const bytes bmp = make_bmp(p.width, p.height, p.pixels);
    return pixel_bytes(bmp.begin(), bmp.end());
}

argb_picture stored_for(const argb_picture &p, int orientation) {
    // Where the stored picture's first row and first column lie when it is seen upright.
    enum edge { top, bottom, left, right };
    struct first {
        edge row, column;
    };
    // Indexed by orientation; entry 0 repeats entry 1 and serves any value outside 1 to 8, leaving
    // the picture unturned. Orientation 6 is {right, top}: the stored first row is seen as the
    // right column, its first column as the top row.
    static const first firsts[9] = {{top, left},     {top, left},     {top, right},
                                    {bottom, right}, {bottom, left},  {left, top},
                                    {right, top},    {right, bottom}, {left, bottom}};
    const first f = firsts[orientation >= 1 && orientation <= 8 ? orientation : 1];
    const bool rows_across = f.row == top || f.row == bottom; // stored rows are seen as rows
    argb_picture s;
    s.width = rows_across ? p.width : p.height;
    s.height = rows_across ? p.height : p.width;
    s.pixels.resize(p.pixels.size());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            int ux, uy;
            if (rows_across) {
                uy = f.row == top ? y : p.height - 1 - y;
                ux = f.column == left ? x : p.width - 1 - x;
            } else {
                // Orientation 6 with an upright 4x3 picture: the stored one is 3x4 and its (x, y)
                // comes from upright (3 - y, x), so stored (0, 0) is the upright top-right pixel.
                ux = f.row == left ? y : p.width - 1 - y;
                uy = f.column == top ? x : p.height - 1 - x;
            }
            s.pixels[std::size_t(y) * s.width + x] = p.pixels[std::size_t(uy) * p.width + ux];
        }
    return s;
}

bool write_bytes_file(const std::string &path, const pixel_bytes &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector counts as written; a failed close also returns false.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
