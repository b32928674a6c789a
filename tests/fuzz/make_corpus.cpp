// Writes the fuzz targets' seed corpus: a small file of every kind each path reads (JPEG,
// GIF and BMP pictures; MP3 at other rates and channel counts, one behind an ID3v2 tag; and
// for ulvo-make's reading, JPEGs with EXIF orientations, PNG, WebP, HEIC, GIF and BMP).
// The same bytes on every run with Debian 12's libjpeg-turbo, giflib and LAME.
#include "tests/support/cpp/picture_files.h"
#include "tests/support/cpp/picture_kinds.h"
#include "tests/support/cpp/tone_mp3.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

bool write(const fs::path &path, const bytes &content) {
    if (content.empty() || !write_file(path.string(), content)) {
        std::fprintf(stderr, "make_fuzz_corpus: cannot make %s\n", path.c_str());
        return false;
    }
    return true;
}

// Indexes 0..colours-1 in diagonal bands.
std::vector<std::uint8_t> bands(int width, int height, int colours) {
    std::vector<std::uint8_t> indexes(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>((x + y) / 3 % colours);
    return indexes;
}

const std::vector<std::uint32_t> palette = {0x000000, 0xFF2040, 0x20FF60, 0x4060FF,
                                            0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

bool pictures(const fs::path &dir) {
    bool ok = write(dir / "baseline.jpg", make_jpeg(40, 24, jpeg_kind::baseline)) &&
              write(dir / "progressive.jpg", make_jpeg(33, 17, jpeg_kind::progressive)) &&
              write(dir / "grey.jpg", make_jpeg(24, 16, jpeg_kind::greyscale));

    const int w = 24, h = 16;
    const gif_frame plain = {.width = w, .height = h, .indexes = bands(w, h, 8)};
    gif_frame interlaced = plain;
    interlaced.interlaced = true;
    gif_frame transparent = plain;
    transparent.transparent = 0;
    // A frame that covers part of the screen leaves the rest transparent.
    const gif_frame inset = {
        .left = 4, .top = 2, .width = 12, .height = 9, .indexes = bands(12, 9, 8)};
    ok = ok && write(dir / "plain.gif", make_gif({w, h, palette, {plain}})) &&
         write(dir / "interlaced.gif", make_gif({w, h, palette, {interlaced}})) &&
         write(dir / "transparent.gif", make_gif({w, h, palette, {transparent}})) &&
         write(dir / "inset.gif", make_gif({w, h, palette, {inset, plain}}));

    // BMP: each depth with rows as stored (bottom first, padded to 4 bytes), and both
    // run-length codings.
    const std::vector<std::uint32_t> four(palette.begin(), palette.begin() + 4);
    const auto rows = [](int height, int row_bytes, auto byte) {
        bytes b(static_cast<std::size_t>(height) * row_bytes);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < row_bytes; ++i)
                b[static_cast<std::size_t>(y) * row_bytes + i] = byte(y, i);
        return b;
    };
    const auto pattern = [](int y, int i) { return static_cast<unsigned char>(y * 37 + i * 11); };
    const struct {
        const char *name;
        bmp_spec spec;
    } bmps[] = {
        {"1bit.bmp",
         {.width = 20,
          .height = 6,
          .bits = 1,
          .palette = {0x000000, 0xFFFFFF},
          .pixels = rows(6, 4, pattern)}},
        {"4bit.bmp",
         {.width = 9,
          .height = 5,
          .bits = 4,
          .palette = palette,
          .pixels = rows(5, 8,
                         [](int y, int i) {
                             return static_cast<unsigned char>(((y + i) % 8) << 4 | (i % 8));
                         })}},
        {"8bit-top-down.bmp",
         {.width = 6,
          .height = -4,
          .bits = 8,
          .palette = palette,
          .pixels =
              rows(4, 8, [](int y, int i) { return static_cast<unsigned char>((y + i) % 8); })}},
        {"8bit-core.bmp",
         {.info_bytes = 12,
          .width = 5,
          .height = 3,
          .bits = 8,
          .palette = four,
          .pixels =
              rows(3, 8, [](int y, int i) { return static_cast<unsigned char>((y * i) % 4); })}},
        {"16bit-555.bmp", {.width = 5, .height = 3, .bits = 16, .pixels = rows(3, 12, pattern)}},
        {"16bit-565.bmp",
         {.width = 5,
          .height = 3,
          .bits = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = rows(3, 12, pattern)}},
        {"24bit.bmp", {.width = 7, .height = 4, .bits = 24, .pixels = rows(4, 24, pattern)}},
        {"32bit.bmp", {.width = 4, .height = 3, .bits = 32, .pixels = rows(3, 16, pattern)}},
        {"32bit-v4-masks.bmp",
         {.info_bytes = 108,
          .width = 4,
          .height = 2,
          .bits = 32,
          .compression = 3,
          .masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
          .pixels = rows(2, 16, pattern)}},
        {"rle8.bmp",
         {.width = 8,
          .height = 4,
          .bits = 8,
          .compression = 1,
          .palette = palette,
          .pixels = {3, 1, 1, 2, 0, 0,             // a run, then a row end
                     0, 3, 2, 3, 1, 0, 8, 4, 0, 0, // a padded literal
                     0, 2, 2, 0, 2, 3, 0, 0,       // a move, then a run
                     8, 5, 0, 1}}},                // the rest: end of picture
        {"rle4.bmp",
         {.width = 6,
          .height = 3,
          .bits = 4,
          .compression = 2,
          .palette = palette,
          .pixels = {5, 0x12, 0, 0,             // two-colour run
                     0, 5, 0x34, 0x56, 0x70, 0, // a padded literal
                     0, 0, 6, 0x77, 0, 1}}},
    };
    for (const auto &b : bmps)
        ok = ok && write(dir / b.name, write_bmp(b.spec));
    return ok;
}

// An ID3v2.3 tag with a title and some padding, as taggers leave it before the audio.
bytes id3v2_tag() {
    const std::string title = "ulvo fuzz seed";
    bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<unsigned char>(title.size() + 1),
                   0,   0,   0};
    frame.insert(frame.end(), title.begin(), title.end());
    const std::size_t size = frame.size() + 16; // the padding: zeros
    bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<unsigned char>(size)};
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.resize(tag.size() + 16, 0);
    return tag;
}

// LAME leaves out its info tag where one frame at the bitrate has no room for it (below 64
// kbit/s for these), so the files meant to carry it are at 64 kbit/s or more.
bool mp3s(const fs::path &dir) {
    const struct {
        const char *name;
        tone_spec tone;
        bool tagged;
    } files[] = {
        {"mono-22050.mp3",
         {.rate = 22050, .channels = 1, .frequency = 440, .seconds = 0.2, .kbps = 64},
         false},
        {"stereo-32000.mp3",
         {.rate = 32000, .channels = 2, .frequency = 660, .seconds = 0.2, .kbps = 64},
         false},
        {"stereo-48000.mp3",
         {.rate = 48000, .channels = 2, .frequency = 1000, .seconds = 0.2, .kbps = 64},
         false},
        {"stereo-44100.mp3",
         {.rate = 44100, .channels = 2, .frequency = 880, .seconds = 0.15, .kbps = 96},
         false},
        {"mono-8000-no-info-tag.mp3",
         {.rate = 8000,
          .channels = 1,
          .frequency = 300,
          .seconds = 0.5,
          .kbps = 16,
          .info_tag = false},
         false},
        {"id3v2-mono-44100.mp3",
         {.rate = 44100, .channels = 1, .frequency = 500, .seconds = 0.15, .kbps = 64},
         true},
    };
    bool ok = true;
    for (const auto &f : files) {
        bytes mp3 = encode_tone_mp3(f.tone);
        if (f.tagged && !mp3.empty()) {
            bytes tagged = id3v2_tag();
            tagged.insert(tagged.end(), mp3.begin(), mp3.end());
            mp3 = tagged;
        }
        ok = ok && write(dir / f.name, mp3);
    }
    return ok;
}

// The kinds ulvo-make reads, small: quarters of four colours, one of them half clear.
bool make_pictures(const fs::path &dir) {
    const argb_picture p = quarters(24, 16, 0xFFFF2040, 0x8020FF60, 0xFF4060FF, 0x00FFFFFF);
    const argb_picture opaque = quarters(24, 16, 0xFFFF2040, 0xFF20FF60, 0xFF4060FF, 0xFFFFFFFF);
    const struct {
        const char *name;
        pixel_bytes bytes;
    } files[] = {
        {"exif-6-little-endian.jpg", jpeg_of(opaque, 6, false)},
        {"exif-8-big-endian.jpg", jpeg_of(opaque, 8, true)},
        {"rgba.png", png_of(p, png_kind::rgba)},
        {"palette-trns.png", png_of(p, png_kind::palette)},
        {"rgb16.png", png_of(p, png_kind::rgb16)},
        {"grey.png", png_of(p, png_kind::grey)},
        {"interlaced.png", png_of(p, png_kind::interlaced)},
        {"lossy.webp", webp_of(opaque, false)},
        {"lossless-alpha.webp", webp_of(p, true)},
        {"turned-with-exif.heic", heic_of(opaque, 6, true)},
        {"transparent.gif", gif_of(p)},
        {"24bit.bmp", bmp_of(opaque)},
    };
    bool ok = true;
    for (const auto &f : files)
        ok = ok && write(dir / f.name, bytes(f.bytes.begin(), f.bytes.end()));
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus DIR   (writes DIR/picture, DIR/mp3 and "
                             "DIR/make_picture)\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code error;
    fs::create_directories(root / "picture", error);
    fs::create_directories(root / "mp3", error);
    fs::create_directories(root / "make_picture", error);
    return pictures(root / "picture") && mp3s(root / "mp3") && make_pictures(root / "make_picture")
               ? 0
               : 1;
}
