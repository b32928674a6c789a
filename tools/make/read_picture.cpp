// Reading pictures for ulvo-make: the kind from the file's first bytes, as each library
// recognises its own; the size from the library's reading of the header, checked against the
// decoders' limits; then the pixels, upright.
#include "tools/make/read_picture.h"

#include "platform/decoders/decoders.h"
#include "tools/make/show_rules.h"

#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

std::string size_text(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

// Checks a size that a header states, and makes room for the pixels.
int allocate(picture *out, std::int64_t width, std::int64_t height, std::string *why) {
    if (!picture_size_allowed(width, height)) {
        *why = size_text(width, height) + ", beyond the " + std::to_string(picture_max_side) +
               " pixels a side and " + std::to_string(picture_max_bytes >> 20) +
               " MiB that a picture may have";
        return 0;
    }
    try {
        out->argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc &) {
        *why = size_text(width, height) + ": out of memory";
        return 0;
    }
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    return 1;
}

// The orientation in a JPEG's EXIF data, 1 where it has none. libexif is told not to fill in
// the fields EXIF requires with their defaults where the file lacks them.
int exif_orientation(const unsigned char *bytes, std::size_t size) {
    ExifData *exif = exif_data_new();
    if (!exif)
        return 1;
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, bytes, static_cast<unsigned int>(size));
    int orientation = 1;
    ExifEntry *entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data &&
        entry->size >= 2)
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

int read_jpeg(const unsigned char *bytes, std::size_t size, picture *out, std::string *why) {
    tjhandle decompressor = tjInitDecompress();
    if (!decompressor) {
        *why = "TurboJPEG cannot start";
        return 0;
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    picture stored;
    int ok = tjDecompressHeader3(decompressor, bytes, static_cast<unsigned long>(size), &width,
                                 &height, &subsampling, &colorspace) == 0;
    if (!ok)
        *why = std::string("a damaged or cut-short JPEG (") + tjGetErrorStr2(decompressor) + ")";
    ok = ok && allocate(&stored, width, height, why);
    // Warnings count as failures, as in the show: a cut-short file is not the picture.
    if (ok && tjDecompress2(decompressor, bytes, static_cast<unsigned long>(size),
                            reinterpret_cast<unsigned char *>(stored.argb.data()), width, 0, height,
                            TJPF_BGRA, 0) != 0) {
        *why = std::string("a damaged or cut-short JPEG (") + tjGetErrorStr2(decompressor) + ")";
        ok = 0;
    }
    tjDestroy(decompressor);
    if (!ok)
        return 0;
    // TurboJPEG's BGRA leaves the alpha byte opaque.
    const int orientation = exif_orientation(bytes, size);
    if (orientation == 1) {
        *out = std::move(stored);
        return 1;
    }
    const orientation_steps steps = orientation_of(orientation);
    if (!allocate(out, steps.swap ? height : width, steps.swap ? width : height, why))
        return 0;
    turn_upright(stored.argb.data(), width, height, orientation, out->argb.data());
    out->orientation = orientation;
    return 1;
}

// libpng reports errors by longjmp: nothing with a destructor lives in the frames it jumps
// over, and the message is kept here for the caller.
struct png_reading {
    const unsigned char *bytes;
    std::size_t size;
    std::size_t at;
    char message[200];
};

void png_failed(png_structp png, png_const_charp message) {
    auto *reading = static_cast<png_reading *>(png_get_error_ptr(png));
    std::snprintf(reading->message, sizeof reading->message, "%s", message);
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto *reading = static_cast<png_reading *>(png_get_io_ptr(png));
    if (reading->size - reading->at < count)
        png_error(png, "the file ends early");
    std::memcpy(out, reading->bytes + reading->at, count);
    reading->at += count;
}

// The rows into the picture's pixels, as bytes B, G, R, A: 0xAARRGGBB on this machine.
int png_rows(png_structp png, png_infop info, picture *out, std::string *why,
             std::vector<png_bytep> *rows) {
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!allocate(out, width, height, why))
        return 0;
    png_set_expand(png); // palettes, grey below 8 bits and transparency keys
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = reinterpret_cast<png_bytep>(out->argb.data() + std::size_t{y} * width);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return 1;
}

int read_png(const unsigned char *bytes, std::size_t size, picture *out, std::string *why) {
    png_reading reading{bytes, size, 0, {}};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, png_failed, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *why = "libpng cannot start";
        return 0;
    }
    // The rows' pointers outlive a jump; the picture's pixels too, given up afterwards.
    std::vector<png_bytep> rows;
    // libpng's own limit on the size lies above the decoders': what lies between is
    // refused with its size said.
    png_set_read_fn(png, &reading, png_from_memory);
    int ok = 0;
    if (setjmp(png_jmpbuf(png)) == 0)
        ok = png_rows(png, info, out, why, &rows);
    else if (why->empty())
        *why = std::string("a damaged or cut-short PNG (libpng: ") + reading.message + ")";
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

int read_webp(const unsigned char *bytes, std::size_t size, picture *out, std::string *why) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
        *why = "a damaged WebP";
        return 0;
    }
    if (features.has_animation) {
        *why = "an animated WebP, which ulvo-make does not read: give a still picture";
        return 0;
    }
    if (!allocate(out, features.width, features.height, why))
        return 0;
    const std::size_t stride = static_cast<std::size_t>(out->width) * 4;
    if (!WebPDecodeBGRAInto(bytes, size, reinterpret_cast<std::uint8_t *>(out->argb.data()),
                            stride * static_cast<std::size_t>(out->height),
                            static_cast<int>(stride))) {
        *why = "a damaged or cut-short WebP";
        return 0;
    }
    return 1;
}

// libheif is started once for the program's life, and ended with it.
struct heif_library {
    heif_library() { heif_init(nullptr); }
    ~heif_library() { heif_deinit(); }
};

// libheif checks only each side of what it makes, and it makes a grid's or an overlay's canvas
// at the size that the file's own grid or overlay states, before any picture in it is decoded
// and whatever the picture says of its size. So the side it is given is the square's whose
// pixels fit in what a picture may have: no canvas, tile or picture of a HEIF passes that.
constexpr int heif_max_side = 8192;
static_assert(std::uint64_t{heif_max_side} * heif_max_side * 4 <= picture_max_bytes,
              "a HEIF canvas at the side limit fits in a picture's bytes");

std::string heif_why(const char *what, const heif_error &error) {
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        return "a HEIF picture beyond the " + std::to_string(heif_max_side) +
               " pixels a side that ulvo-make reads of HEIF (libheif: " +
               (error.message ? error.message : "no reason") + ")";
    return std::string(what) + " (libheif: " + (error.message ? error.message : "no reason") + ")";
}

// The primary image, decoded with the file's own turns, mirrors and crop applied, as 8-bit
// RGBA; a premultiplied one is taken back to plain alpha.
int heif_pixels(heif_context *context, picture *out, std::string *why) {
    heif_image_handle *handle = nullptr;
    heif_error error = heif_context_get_primary_image_handle(context, &handle);
    if (error.code != heif_error_Ok) {
        *why = heif_why("a HEIF file without a picture", error);
        return 0;
    }
    heif_image *image = nullptr;
    int ok = allocate(out, heif_image_handle_get_width(handle),
                      heif_image_handle_get_height(handle), why);
    if (ok) {
        heif_decoding_options *options = heif_decoding_options_alloc();
        if (options)
            options->convert_hdr_to_8bit = 1;
        error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                  options);
        heif_decoding_options_free(options);
        if (error.code != heif_error_Ok) {
            *why = heif_why("a HEIF picture that cannot be decoded", error);
            ok = 0;
        }
    }
    int stride = 0;
    const std::uint8_t *rgba =
        ok ? heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride) : nullptr;
    if (ok && (!rgba || heif_image_get_width(image, heif_channel_interleaved) != out->width ||
               heif_image_get_height(image, heif_channel_interleaved) != out->height)) {
        *why = "a HEIF picture that decodes to another size than it states";
        ok = 0;
    }
    const bool premultiplied = ok && heif_image_is_premultiplied_alpha(image);
    for (int y = 0; ok && y < out->height; ++y) {
        const std::uint8_t *p = rgba + static_cast<std::size_t>(y) * stride;
        std::uint32_t *row = out->argb.data() + static_cast<std::size_t>(y) * out->width;
        for (int x = 0; x < out->width; ++x, p += 4) {
            std::uint32_t r = p[0], g = p[1], b = p[2];
            const std::uint32_t a = p[3];
            if (premultiplied && a != 0 && a != 255) {
                r = r * 255 / a > 255 ? 255 : r * 255 / a;
                g = g * 255 / a > 255 ? 255 : g * 255 / a;
                b = b * 255 / a > 255 ? 255 : b * 255 / a;
            }
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    return ok;
}

int read_heif(const unsigned char *bytes, std::size_t size, picture *out, std::string *why) {
    static heif_library library;
    heif_context *context = heif_context_alloc();
    if (!context) {
        *why = "libheif cannot start";
        return 0;
    }
    heif_context_set_maximum_image_size_limit(context, heif_max_side);
    const heif_error error =
        heif_context_read_from_memory_without_copy(context, bytes, size, nullptr);
    int ok = error.code == heif_error_Ok;
    if (!ok)
        *why = heif_why("a damaged HEIF file", error);
    ok = ok && heif_pixels(context, out, why);
    heif_context_free(context);
    return ok;
}

// GIF and BMP through the show's own decoders: giflib's first frame, and our BMP reader.
// Transparent pixels (a keyed GIF's, and what its first frame leaves uncovered) become clear.
int read_with_show_decoder(const unsigned char *bytes, std::size_t size, const std::string &kind,
                           picture *out, std::string *why) {
    decoded_picture decoded;
    if (!decode_picture(bytes, size, &decoded)) {
        *why = "a damaged " + kind + ", or one beyond the " + std::to_string(picture_max_side) +
               " pixels a side and " + std::to_string(picture_max_bytes >> 20) +
               " MiB that a picture may have";
        return 0;
    }
    if (!allocate(out, decoded.width, decoded.height, why))
        return 0;
    for (int y = 0; y < decoded.rows; ++y)
        for (int x = 0; x < decoded.columns; ++x) {
            const std::uint32_t p =
                decoded.pixels[static_cast<std::size_t>(y) * decoded.columns + x];
            const bool clear = decoded.keyed && (p >> 24) == 0;
            out->argb[static_cast<std::size_t>(decoded.top + y) * out->width + decoded.left + x] =
                clear ? 0 : (p | 0xFF000000u);
        }
    return 1;
}

bool starts_with(const unsigned char *bytes, std::size_t size, const char *magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

// What the file is, from what each library recognises as its own.
std::string kind_of(const unsigned char *bytes, std::size_t size) {
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "JPEG";
    if (size >= 8 && png_sig_cmp(bytes, 0, 8) == 0)
        return "PNG";
    if (starts_with(bytes, size, "GIF87a") || starts_with(bytes, size, "GIF89a"))
        return "GIF";
    if (starts_with(bytes, size, "BM"))
        return "BMP";
    if (size >= 12 && starts_with(bytes, size, "RIFF") && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        return "WebP";
    if (size >= 12) {
        const heif_filetype_result heif =
            heif_check_filetype(bytes, size > 64 ? 64 : static_cast<int>(size));
        if (heif == heif_filetype_yes_supported)
            return "HEIF";
        if (heif == heif_filetype_yes_unsupported)
            return "unsupported HEIF";
    }
    return "";
}

const char not_a_picture[] =
    "not a picture that ulvo-make reads (JPEG, PNG, GIF, BMP, WebP, HEIC or HEIF)";

} // namespace

int read_picture(const unsigned char *bytes, std::size_t size, picture *out, std::string *why) {
    *out = picture{};
    why->clear();
    if (size == 0) {
        *why = "an empty file";
        return 0;
    }
    const std::string kind = kind_of(bytes, size);
    int ok = 0;
    if (kind == "JPEG")
        ok = read_jpeg(bytes, size, out, why);
    else if (kind == "PNG")
        ok = read_png(bytes, size, out, why);
    else if (kind == "GIF" || kind == "BMP")
        ok = read_with_show_decoder(bytes, size, kind, out, why);
    else if (kind == "WebP")
        ok = read_webp(bytes, size, out, why);
    else if (kind == "HEIF")
        ok = read_heif(bytes, size, out, why);
    else if (kind == "unsupported HEIF")
        *why = "a HEIF file of a kind that libheif here cannot decode";
    else
        *why = not_a_picture;
    if (!ok)
        *out = picture{};
    out->kind = kind;
    return ok;
}

int read_picture_file(const std::string &path, picture *out, std::string *why) {
    *out = picture{};
    errno = 0;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    struct stat st {};
    if (!f || fstat(fileno(f), &st) != 0) {
        *why = std::string("cannot be read (") + std::strerror(errno ? errno : EIO) + ")";
        if (f)
            std::fclose(f);
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        std::fclose(f);
        *why = "a folder";
        return 0;
    }
    // The start tells the kind; only a picture is read whole. No picture within the limits,
    // even stored uncompressed with its metadata, comes near twice the largest one's pixels.
    std::vector<unsigned char> bytes(64);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const bool known = !kind_of(bytes.data(), bytes.size()).empty();
    const auto limit = static_cast<long long>(picture_max_bytes) * 2;
    int ok = 1;
    if (known && st.st_size > limit) {
        *why = std::to_string(st.st_size >> 20) + " MiB, larger than any picture within the limits";
        ok = 0;
    } else if (known) {
        try {
            std::vector<unsigned char> chunk(1 << 16);
            while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), f)) {
                bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
                if (static_cast<long long>(bytes.size()) > limit)
                    break;
            }
        } catch (const std::bad_alloc &) {
            *why = "out of memory reading it";
            ok = 0;
        }
        if (ok && std::ferror(f)) {
            *why = std::string("cannot be read (") + std::strerror(errno ? errno : EIO) + ")";
            ok = 0;
        }
    }
    std::fclose(f);
    return ok && read_picture(bytes.data(), bytes.size(), out, why);
}
