// The writers the tools share.
#include "tools/media/writers.h"

#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <lame/lame.h>
#include <png.h>
#include <turbojpeg.h>

namespace media {
namespace {

// Returns 1 only when every byte was written and the close succeeded.
int write_bytes(const std::string &path, const unsigned char *bytes, std::size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    // The file is closed even after a short write, and a failed close (a flush that lost data)
    // also counts as failure.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

// Little-endian, as the icon and bitmap formats store their numbers.
void put16(std::vector<std::uint8_t> &out, unsigned v) {
    out.push_back((std::uint8_t)v);
    out.push_back((std::uint8_t)(v >> 8));
}
void put32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// libpng reports errors by longjmp: nothing with a destructor lives in this frame.
int png_rows(std::vector<std::uint8_t> *out, const std::uint8_t *pixels, int width, int height,
             int channels, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    // A later libpng error jumps back here with setjmp nonzero: the structs are freed and 0 is
    // returned, leaving whatever bytes had reached `out`.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    // Appends each piece of output libpng hands over to the vector given as its io pointer; no
    // flush function is needed for memory.
    auto sink = [](png_structp p, png_bytep bytes, png_size_t n) {
        auto *v = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(p));
        v->insert(v->end(), bytes, bytes + n);
    };
    png_set_write_fn(png, out, sink, nullptr);
    // Fixed settings and no time chunk: the bytes follow from the pixels alone.
    png_set_compression_level(png, level);
    // libpng tries every filter on each row and keeps one by its own fixed rule, so the choice
    // depends only on the pixels.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed with no padding: a 100-pixel RGBA row is 400 bytes.
    const std::size_t stride = (std::size_t)width * channels;
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + (std::size_t)y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

// A bitmap entry: the header with twice the height (the colour rows and the mask),
// bottom-up BGRA rows, then the 1-bit mask, set where the pixel is fully transparent.
std::vector<std::uint8_t> icon_bitmap(const icon_image &image) {
    // The 40-byte bitmap header comes first; the height is doubled because the colour rows and the
    // mask are stacked in one image.
    const int n = image.size;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, (std::uint32_t)n);
    put32(out, (std::uint32_t)n * 2);
    put16(out, 1);  // planes
    put16(out, 32); // bits a pixel
    for (int i = 0; i < 6; ++i)
        put32(out, 0); // uncompressed; size, resolution and palette unused
    // Rows go bottom first, and each pixel's RGBA becomes BGRA.
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            const std::uint8_t *p = &image.rgba[((std::size_t)y * n + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    // Each mask row is padded to a whole number of 32-bit words: 16 pixels take 4 bytes, 48 pixels
    // take (48+31)/32*4 = 8.
    const int mask_row = (n + 31) / 32 * 4;
    for (int y = n - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row((std::size_t)mask_row, 0);
        for (int x = 0; x < n; ++x)
            if (image.rgba[((std::size_t)y * n + x) * 4 + 3] == 0)
                row[(std::size_t)x / 8] |= (std::uint8_t)(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> encode_png(const std::uint8_t *pixels, int width, int height,
                                     int channels, int level) {
    std::vector<std::uint8_t> out;
    // png_rows can fail after writing part of the file, so `out` is emptied, making any failure an
    // empty result.
    if ((channels != 3 && channels != 4) || width <= 0 || height <= 0 ||
        !png_rows(&out, pixels, width, height, channels, level))
        out.clear();
    return out;
}

std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t> &rgba, int width, int height) {
    // The buffer must be exactly four bytes a pixel: a 16 by 16 image needs 1024 bytes.
    if (rgba.size() != (std::size_t)width * height * 4)
        return {};
    return encode_png(rgba.data(), width, height, 4, 9);
}

int write_png(const std::string &path, const std::vector<std::uint8_t> &rgba, int width,
              int height) {
    const std::vector<std::uint8_t> png = encode_png(rgba, width, height);
    // 1 only when encoding and writing both succeeded; an empty PNG is never written.
    return !png.empty() && write_bytes(path, png.data(), png.size());
}

int write_ico(const std::string &path, const std::vector<icon_image> &images) {
    std::vector<std::vector<std::uint8_t>> entries;
    for (const icon_image &image : images) {
        // The entry is built first, then sizes above 256 are refused, so only images of exactly
        // 256 are stored as PNG; a failed PNG encoding also returns 0 before anything is written.
        entries.push_back(image.size >= 256 ? encode_png(image.rgba, image.size, image.size)
                                            : icon_bitmap(image));
        if (entries.back().empty() || image.size > 256)
            return 0;
    }
    std::vector<std::uint8_t> out;
    // The icon directory header: a reserved zero, type 1 and the image count.
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, (unsigned)images.size());
    // Image data starts after the 6-byte header and one 16-byte entry per image: three images
    // start at 54.
    std::uint32_t offset = 6 + 16 * (std::uint32_t)images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The entry holds the side in one byte, so 256 wraps to 0.
        const std::uint8_t side = (std::uint8_t)(images[i].size & 255); // 0 means 256
        // Width, height, no palette colours and a reserved zero.
        out.insert(out.end(), {side, side, 0, 0});
        put16(out, 1);  // planes
        put16(out, 32); // bits a pixel
        put32(out, (std::uint32_t)entries[i].size());
        put32(out, offset);
        offset += (std::uint32_t)entries[i].size();
    }
    for (const std::vector<std::uint8_t> &entry : entries)
        out.insert(out.end(), entry.begin(), entry.end());
    return write_bytes(path, out.data(), out.size());
}

int write_jpeg(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
               int height) {
    tjhandle tj = tjInitCompress();
    if (!tj)
        return 0;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Full chroma resolution and the exact integer DCT: the strong colour edges stay
    // sharp, and the bytes are the same whichever SIMD path the library picks.
    int rc = tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 92,
                         TJFLAG_ACCURATEDCT);
    int ok = rc == 0 ? write_bytes(path, out, size) : 0;
    tjFree(out);
    tjDestroy(tj);
    return ok;
}

int write_gif(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
              int height) {
    // GifQuantizeBuffer takes the red, green and blue planes as separate arrays, so the
    // interleaved pixels are split.
    const std::size_t count = (std::size_t)width * height;
    std::vector<GifByteType> r(count), g(count), b(count), index(count);
    for (std::size_t i = 0; i < count; ++i) {
        r[i] = rgb[i * 3];
        g[i] = rgb[i * 3 + 1];
        b[i] = rgb[i * 3 + 2];
    }
    // Passed in as the most colours allowed; the quantizer may lower it to the number it used.
    int colours = 256;
    GifColorType map[256];
    std::memset(map, 0, sizeof map);
    if (GifQuantizeBuffer(width, height, &colours, r.data(), g.data(), b.data(), index.data(),
                          map) != GIF_OK)
        return 0;
    // The map always has 256 slots; those the quantizer did not fill stay black from the memset.
    ColorMapObject *cmap = GifMakeMapObject(256, map);
    if (!cmap)
        return 0;
    // Written through memory: giflib's own file opener makes the file private to the user.
    std::vector<unsigned char> out;
    auto sink = [](GifFileType *file, const GifByteType *bytes, int n) {
        auto *v = static_cast<std::vector<unsigned char> *>(file->UserData);
        v->insert(v->end(), bytes, bytes + n);
        return n;
    };
    int error = 0;
    GifFileType *gif = EGifOpen(&out, sink, &error);
    bool ok = gif != nullptr;
    // 8 bits of colour resolution, background index 0, and the palette as the global map.
    ok = ok && EGifPutScreenDesc(gif, width, height, 8, 0, cmap) == GIF_OK;
    // One image over the whole screen, not interlaced, with no local map.
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, &index[(std::size_t)y * width], width) == GIF_OK;
    // EGifCloseFile ends the stream and frees `gif` whatever happened before; the file is written
    // only when every step succeeded.
    if (gif)
        ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(cmap);
    return ok ? write_bytes(path, out.data(), out.size()) : 0;
}

// Frees whatever a failed open or an unfinished encoding left behind; after finish both are null
// and nothing is done here.
mp3_encoder::~mp3_encoder() {
    if (lame_)
        lame_close(static_cast<lame_global_flags *>(lame_));
    if (file_)
        std::fclose(file_);
}

// If any step fails, what was made so far stays in the members for the destructor or finish to
// release.
int mp3_encoder::open(const std::string &path, int rate) {
    lame_global_flags *lame = lame_init();
    if (!lame)
        return 0;
    lame_ = lame;
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, rate);
    // Output is always 44100 Hz, so LAME resamples input at any other rate.
    lame_set_out_samplerate(lame, 44100);
    lame_set_brate(lame, 192);
    lame_set_VBR(lame, vbr_off);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_quality(lame, 2);
    // With no ID3 tag at the start of the file, its first frame sits at offset 0, where finish
    // writes the Info frame.
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0)
        return 0;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

// Appends what LAME made of the last call to the file.
int mp3_encoder::put(int got) {
    // A negative count is a LAME error and fails; zero writes nothing and succeeds.
    return got >= 0 && std::fwrite(buffer_.data(), 1, (std::size_t)got, file_) == (std::size_t)got;
}

// LAME takes a block at a time into a buffer it must not overrun: 1.25 times the samples and
// 7200 bytes, as its documentation asks.
constexpr int mp3_block = 4608;

int mp3_encoder::add(const std::int16_t *pcm, std::size_t frames) {
    auto *lame = static_cast<lame_global_flags *>(lame_);
    if (!lame || !file_)
        return 0;
    // 4608 * 5 / 4 + 7200 = 12960 bytes, enough for one block.
    buffer_.resize(mp3_block * 5 / 4 + 7200);
    for (std::size_t done = 0; done < frames;) {
        // At most 4608 frames a call: 10000 frames go as 4608, 4608 and 784. Each frame is two
        // samples, hence `2 * done`.
        const int n = (int)(frames - done < mp3_block ? frames - done : mp3_block);
        // lame's interleaved call takes a non-const pointer but only reads it
        if (!put(lame_encode_buffer_interleaved(lame, const_cast<short *>(pcm + 2 * done), n,
                                                buffer_.data(), (int)buffer_.size())))
            return 0;
        done += (std::size_t)n;
    }
    return 1;
}

int mp3_encoder::add(const float *pcm, std::size_t frames) {
    auto *lame = static_cast<lame_global_flags *>(lame_);
    if (!lame || !file_)
        return 0;
    buffer_.resize(mp3_block * 5 / 4 + 7200);
    for (std::size_t done = 0; done < frames;) {
        const int n = (int)(frames - done < mp3_block ? frames - done : mp3_block);
        // The float form follows the same blocking as the 16-bit one.
        if (!put(lame_encode_buffer_interleaved_ieee_float(lame, pcm + 2 * done, n, buffer_.data(),
                                                           (int)buffer_.size())))
            return 0;
        done += (std::size_t)n;
    }
    return 1;
}

int mp3_encoder::finish() {
    auto *lame = static_cast<lame_global_flags *>(lame_);
    if (!lame || !file_)
        return 0;
    buffer_.resize(mp3_block * 5 / 4 + 7200);
    // Flushing emits the frames LAME still holds, padding the end.
    bool ok = put(lame_encode_flush(lame, buffer_.data(), (int)buffer_.size()));
    // The first frame is a placeholder for the Info tag, which carries the encoder delay
    // and padding so that decoders can cut them and the music stays on the show's clock.
    if (ok) {
        // The tag frame must fit the buffer; it overwrites the placeholder at the start of the
        // file.
        const std::size_t tag = lame_get_lametag_frame(lame, buffer_.data(), buffer_.size());
        ok = tag > 0 && tag <= buffer_.size() && std::fseek(file_, 0, SEEK_SET) == 0 &&
             std::fwrite(buffer_.data(), 1, tag, file_) == tag;
    }
    // The file and LAME are released and the pointers nulled even on failure, so a second finish
    // returns 0 and the destructor does nothing.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    lame_close(lame);
    lame_ = nullptr;
    return ok ? 1 : 0;
}

int write_mp3(const std::string &path, const std::vector<std::int16_t> &pcm) {
    mp3_encoder encoder;
    // Two samples a frame; an odd trailing sample is dropped. If open fails, the destructor still
    // frees what it made.
    return encoder.open(path, 44100) && encoder.add(pcm.data(), pcm.size() / 2) && encoder.finish();
}

int write_wav(const std::string &path, const std::vector<std::int16_t> &pcm) {
    // Two bytes a sample. The RIFF size is the file less its first 8 bytes: one second of stereo,
    // 88200 samples, gives 176400 data bytes and 176436.
    const std::uint32_t data = (std::uint32_t)(pcm.size() * 2);
    std::vector<unsigned char> out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((unsigned char)(v >> (8 * i)));
    };
    auto put16 = [&out](std::uint32_t v) {
        out.push_back((unsigned char)v);
        out.push_back((unsigned char)(v >> 8));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // A 16-byte format chunk: PCM (1), 2 channels, 44100 Hz, 176400 bytes a second, 4-byte frames
    // of 16-bit samples.
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(data);
    for (std::int16_t s : pcm)
        put16((std::uint16_t)s);
    return write_bytes(path, out.data(), out.size());
}

} // namespace media
