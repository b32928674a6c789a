// ulvo-make's reading of pictures and making of frames: every kind it reads, alpha over black,
// the eight EXIF orientations of a JPEG (both byte orders) and a HEIC's own turns (never turned
// twice), damaged and oversized files, and the frame's filter, fit and fill.
#include "tests/support/cpp/make_rules_table.h"
#include "tests/support/cpp/picture_kinds.h"
#include "tools/make/frame.h"
#include "tools/make/read_picture.h"
#include "tools/make/show_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu,
                        white = 0xFFFFFFFFu;

int channel(std::uint32_t p, int shift) {
    return static_cast<int>(p >> shift & 0xFF);
}

// Whether two colours differ by at most `tolerance` in every channel (alpha too).
::testing::AssertionResult near(std::uint32_t got, std::uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << got << " is not within " << std::dec
                                                 << tolerance << " of " << std::hex << want;
    return ::testing::AssertionSuccess();
}

std::uint32_t at(const picture &p, int x, int y) {
    return p.argb[std::size_t(y) * p.width + x];
}

// A frame's pixel as 0xFFRRGGBB.
std::uint32_t frame_at(const std::vector<std::uint8_t> &rgb, int x, int y) {
    const std::uint8_t *p = &rgb[(std::size_t(y) * frame_width + x) * 3];
    return 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

int read(const pixel_bytes &bytes, picture *out, std::string *why) {
    return read_picture(bytes.data(), bytes.size(), out, why);
}

struct kind_case {
    const char *name;
    pixel_bytes (*make)(const argb_picture &);
    const char *kind;
    int tolerance; // lossy kinds move colours a little
};

const kind_case kinds[] = {
    {"JPEG", [](const argb_picture &p) { return jpeg_of(p); }, "JPEG", 24},
    {"PNG RGBA", [](const argb_picture &p) { return png_of(p, png_kind::rgba); }, "PNG", 0},
    {"PNG 16-bit", [](const argb_picture &p) { return png_of(p, png_kind::rgb16); }, "PNG", 0},
    {"PNG palette", [](const argb_picture &p) { return png_of(p, png_kind::palette); }, "PNG", 0},
    {"PNG interlaced", [](const argb_picture &p) { return png_of(p, png_kind::interlaced); }, "PNG",
     0},
    {"GIF", gif_of, "GIF", 0},
    {"BMP", bmp_of, "BMP", 0},
    {"WebP lossy", [](const argb_picture &p) { return webp_of(p, false); }, "WebP", 40},
    {"WebP lossless", [](const argb_picture &p) { return webp_of(p, true); }, "WebP", 0},
    {"HEIC", [](const argb_picture &p) { return heic_of(p); }, "HEIF", 40},
};

TEST(MakeRead, EveryKindAtItsSizeAndColours) {
    const argb_picture four = quarters(40, 30, red, green, blue, white);
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        const pixel_bytes bytes = k.make(four);
        ASSERT_FALSE(bytes.empty()) << "the fixture could not be made";
        picture p;
        std::string why;
        ASSERT_TRUE(read(bytes, &p, &why)) << why;
        EXPECT_EQ(p.kind, k.kind);
        ASSERT_EQ(p.width, 40);
        ASSERT_EQ(p.height, 30);
        EXPECT_TRUE(near(at(p, 10, 7), red, k.tolerance));
        EXPECT_TRUE(near(at(p, 30, 7), green, k.tolerance));
        EXPECT_TRUE(near(at(p, 10, 22), blue, k.tolerance));
        EXPECT_TRUE(near(at(p, 30, 22), white, k.tolerance));
    }
    // Grey from the green channel: the red and blue quarters are black.
    picture p;
    std::string why;
    ASSERT_TRUE(read(png_of(four, png_kind::grey), &p, &why)) << why;
    EXPECT_EQ(at(p, 10, 7), 0xFF000000u);
    EXPECT_EQ(at(p, 30, 7), white);
}

// Opaque red, half-transparent green, clear blue, opaque white: over black in the frame.
TEST(MakeRead, TransparencyLiesOverBlack) {
    const argb_picture see_through = quarters(40, 30, red, 0x8000FF00u, 0x000000FFu, white);
    const argb_picture keyed = quarters(40, 30, red, green, 0x000000FFu, white);
    struct alpha_case {
        const char *name;
        pixel_bytes bytes;
        std::uint32_t top_right; // in the frame
    };
    const alpha_case cases[] = {
        {"PNG RGBA", png_of(see_through, png_kind::rgba), 0xFF008000u},
        {"PNG palette with tRNS", png_of(see_through, png_kind::palette), 0xFF008000u},
        {"WebP lossless", webp_of(see_through, true), 0xFF008000u},
        {"GIF with a transparent index", gif_of(keyed), green},
    };
    for (const alpha_case &c : cases) {
        SCOPED_TRACE(c.name);
        picture p;
        std::string why;
        ASSERT_TRUE(read(c.bytes, &p, &why)) << why;
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(make_frame(&p, false, &rgb));
        EXPECT_TRUE(near(frame_at(rgb, 80, 50), red, 1));
        EXPECT_TRUE(near(frame_at(rgb, 240, 50), c.top_right, 1));
        EXPECT_TRUE(near(frame_at(rgb, 80, 150), 0xFF000000u, 1));
        EXPECT_TRUE(near(frame_at(rgb, 240, 150), white, 1));
    }
}

// The orientation cases of tests/make_rules.txt, each stored as the case says in a JPEG
// tagged with it (both EXIF byte orders) and in a HEIC that carries it as its own turns, with
// and without an EXIF block that says the same: each must come out red, green / blue, white.
TEST(MakeRead, PicturesComeOutUpright) {
    const std::vector<rule_case> cases =
        rule_cases_of(read_rule_cases(ULVO_SOURCE_DIR "/tests/make_rules.txt"), "orientation");
    ASSERT_FALSE(cases.empty());
    for (const rule_case &c : cases) {
        const int tag = std::stoi(c.values[0]);
        const int width = std::stoi(c.values[1]);
        const int height = std::stoi(c.values[1].substr(c.values[1].find('x') + 1));
        const argb_picture stored =
            quarters(width, height, quarter_colour(c.values[2]), quarter_colour(c.values[3]),
                     quarter_colour(c.values[4]), quarter_colour(c.values[5]));
        struct file_case {
            std::string name;
            pixel_bytes bytes;
            int tolerance;
        };
        std::vector<file_case> files = {
            {"JPEG, EXIF little-endian", jpeg_of(stored, tag, false), 24},
            {"JPEG, EXIF big-endian", jpeg_of(stored, tag, true), 24},
        };
        if (tag >= 1 && tag <= 8) {
            files.push_back({"HEIC", heic_of(stored, tag, false), 40});
            files.push_back({"HEIC with EXIF", heic_of(stored, tag, true), 40});
        }
        for (const file_case &f : files) {
            SCOPED_TRACE("tests/make_rules.txt:" + std::to_string(c.line) + ", " + f.name);
            ASSERT_FALSE(f.bytes.empty()) << "the fixture could not be made";
            picture p;
            std::string why;
            ASSERT_TRUE(read(f.bytes, &p, &why)) << why;
            ASSERT_EQ(p.width, 80);
            ASSERT_EQ(p.height, 60);
            std::vector<std::uint8_t> rgb;
            ASSERT_TRUE(make_frame(&p, false, &rgb));
            EXPECT_TRUE(near(frame_at(rgb, 80, 50), red, f.tolerance));
            EXPECT_TRUE(near(frame_at(rgb, 240, 50), green, f.tolerance));
            EXPECT_TRUE(near(frame_at(rgb, 80, 150), blue, f.tolerance));
            EXPECT_TRUE(near(frame_at(rgb, 240, 150), white, f.tolerance));
        }
    }
}

// A file's size field set to width x height: a JPEG's frame header, a GIF's screen.
pixel_bytes jpeg_claiming(int width, int height) {
    pixel_bytes jpeg = jpeg_of(quarters(16, 16, red, green, blue, white));
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            break;
        }
    return jpeg;
}

pixel_bytes gif_claiming(int width, int height) {
    pixel_bytes gif = gif_of(quarters(16, 16, red, green, blue, white));
    gif[6] = static_cast<unsigned char>(width);
    gif[7] = static_cast<unsigned char>(width >> 8);
    gif[8] = static_cast<unsigned char>(height);
    gif[9] = static_cast<unsigned char>(height >> 8);
    return gif;
}

pixel_bytes cut(pixel_bytes bytes) {
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

pixel_bytes file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return pixel_bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MakeRead, DamagedAndOversizedFilesAreRefusedWithWhy) {
    const argb_picture photo = quarters(64, 48, red, green, blue, white);
    const std::string text = "just some words";
    struct bad_case {
        const char *name;
        pixel_bytes bytes;
        const char *why; // a part of the message
    };
    const bad_case cases[] = {
        {"empty", {}, "empty"},
        {"text", pixel_bytes(text.begin(), text.end()), "not a picture"},
        {"JPEG cut short", cut(jpeg_of(photo)), "damaged or cut-short JPEG"},
        {"PNG cut short", cut(png_of(photo, png_kind::rgba)), "damaged or cut-short PNG"},
        {"WebP cut short", cut(webp_of(photo, false)), "WebP"},
        {"HEIC cut short", cut(heic_of(photo)), "HEIF"},
        {"JPEG of 30000x30000", jpeg_claiming(30000, 30000), "30000x30000 pixels, beyond"},
        {"PNG of 30000x30000", png_header_only(30000, 30000), "30000x30000 pixels, beyond"},
        {"PNG within the sides but over 256 MiB", png_header_only(16384, 8193),
         "16384x8193 pixels, beyond"},
        {"GIF of 30000x30000", gif_claiming(30000, 30000), "beyond the 16384 pixels a side"},
        // A grid of 64x64 whose grid box states a canvas of 14112x10583: libheif makes the
        // canvas before any tile, so only the side it is given keeps it within a picture's
        // bytes.
        {"HEIF grid with a canvas over 256 MiB",
         file_bytes(ULVO_SOURCE_DIR
                    "/tests/fuzz/corpus/make_picture/grid-canvas-beyond-limit.heic"),
         "beyond the 8192 pixels a side"},
        {"HEIC wider than 8192", heic_of(quarters(8200, 64, red, green, blue, white)),
         "beyond the 8192 pixels a side"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        picture p;
        std::string why;
        EXPECT_FALSE(read(c.bytes, &p, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << "said: " << why;
        EXPECT_TRUE(p.argb.empty());
    }
}

TEST(MakeRead, FilesThatCannotBeReadSayWhy) {
    picture p;
    std::string why;
    EXPECT_FALSE(read_picture_file("/no/such/picture.jpg", &p, &why));
    EXPECT_EQ(why, "cannot be read (No such file or directory)");
    EXPECT_FALSE(read_picture_file("/tmp", &p, &why));
    EXPECT_EQ(why, "a folder");
}

// A checkerboard of single pixels, shrunk: a real filter gives an even grey where taking the
// nearest pixel would give black or white.
TEST(MakeFrame, ShrinksWithAFilterNotTheNearestPixel) {
    picture p;
    p.width = 640;
    p.height = 480;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.argb.push_back((x + y) % 2 ? white : 0xFF000000u);
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(make_frame(&p, false, &rgb));
    int far = 0;
    for (std::uint8_t v : rgb)
        far += std::abs(v - 128) > 8;
    EXPECT_EQ(far, 0) << "channels more than 8 from the grey of 128";
}

// Dark lines one to three pixels wide across purple, 4:3 pictures grown, shrunk a little (as
// a 320x200 picture is, by 1.2, in height) and shrunk much (a photo): every pixel of the
// frame a mix of the two colours, no channel beyond them. (A filter whose weights go below
// zero rings past them, and Debian 12's pixman wraps what goes below 0 round to a bright
// value.)
TEST(MakeFrame, ScalingMixesOnlyTheColoursThereAre) {
    const std::uint32_t purple = 0xFF6723B6u, dark = 0xFF110019u;
    for (const int height : {150, 240, 3000}) {
        SCOPED_TRACE(height);
        picture lines;
        lines.width = height * 4 / 3;
        lines.height = height;
        for (int y = 0; y < lines.height; ++y)
            for (int x = 0; x < lines.width; ++x)
                lines.argb.push_back(y % 11 < 1 + (y / 11) % 3 ? dark : purple);
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(make_frame(&lines, false, &rgb));
        int beyond = 0;
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x) {
                const std::uint32_t p = frame_at(rgb, x, y);
                for (int shift : {0, 8, 16}) {
                    const int a = channel(purple, shift), b = channel(dark, shift);
                    const int v = channel(p, shift);
                    beyond += v < std::min(a, b) - 1 || v > std::max(a, b) + 1;
                }
            }
        EXPECT_EQ(beyond, 0) << "channels outside the two colours";
    }
}

// A 4:1 picture in thirds of red, green and blue: fitted, a band of 67 rows across the middle
// with the three colours; filled, the middle third alone, over the whole frame.
TEST(MakeFrame, FitsWholeOrFillsCroppedAt4To3) {
    picture wide;
    wide.width = 1200;
    wide.height = 300;
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            wide.argb.push_back(x < 400 ? red : x < 800 ? green : blue);
    picture copy = wide;
    std::vector<std::uint8_t> fitted, filled;
    ASSERT_TRUE(make_frame(&copy, false, &fitted));
    ASSERT_TRUE(make_frame(&wide, true, &filled));

    const placement band = place_picture(1200, 300, false);
    ASSERT_EQ(band.height, 67);
    int wrong = 0;
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const bool inside = y >= band.y && y < band.y + band.height;
            const std::uint32_t got = frame_at(fitted, x, y);
            // Away from the colours' borders, where the filter mixes them.
            if (!inside)
                wrong += got != 0xFF000000u;
            else if (x < 100)
                wrong += !near(got, red, 2);
            else if (x >= 113 && x < 200)
                wrong += !near(got, green, 2);
            else if (x >= 220)
                wrong += !near(got, blue, 2);
            wrong += !near(frame_at(filled, x, y), green, 2);
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
