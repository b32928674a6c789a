// The default show in data/ and the icons in desktop/icons/: every file is what
// tools/make-data writes, byte for byte, and the show's own loaders read all of data/:
// 30 pictures of 320x200 and over 100 s of music. Runs in the repository root.
#include "assets/assets.h"
#include "platform/audio/reset_for_tests.h"
#include "platform/bass.h"
#include "platform/audio/outputs/headless_control.h"
#include "platform/win32/screen.h"
#include "tests/support/cpp/play_stream.h"
#include "tools/make-data/icons.h"
#include "tools/make-data/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The format pads to two digits, so slot 7 gives "07.jpg"; only a slot equal to md::picture_count
// is named as the GIF.
std::string picture_name(int slot) // slot 29 is the title, as in the show's table
{
    if (slot == md::picture_count)
        return "ulvo.gif";
    char name[16];
    std::snprintf(name, sizeof name, "%02i.jpg", slot);
    return name;
}

// Slots run from 0 through md::picture_count inclusive, so there is one more picture than the
// count, plus the MP3. Sorting makes the list directly comparable with listing().
std::vector<std::string> show_files() {
    std::vector<std::string> names;
    for (int slot = 0; slot <= md::picture_count; ++slot)
        names.push_back(picture_name(slot));
    names.push_back("ulvo.mp3");
    std::sort(names.begin(), names.end());
    return names;
}

// The names are sorted because directory_iterator yields entries in no set order. Only the top
// level is listed, so a subfolder shows up as one extra name.
std::vector<std::string> listing(const fs::path &dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty vector rather than an error, so the callers check
// for emptiness or compare against a file that does exist.
std::vector<char> contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DataFiles, AreWhatMakeDataWrites) {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the path is a mutable string
    // whose data() is passed.
    std::string dir = (fs::path(testing::TempDir()) / "ulvo_make_data_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // ULVO_MAKE_DATA is a string literal, so it joins the surrounding quotes at compile time. Only
    // the tool's standard output is silenced.
    const std::string command = "'" ULVO_MAKE_DATA "' '" + dir + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::vector<std::string> names = show_files();
    // The listings are compared before the contents, so a missing or extra file shows as a
    // difference between the lists rather than as a failed read.
    EXPECT_EQ(listing(dir), names) << "make-data writes the show's files and nothing else";
    EXPECT_EQ(listing("data"), names) << "data/ holds the show's files and nothing else";
    for (const std::string &name : names) {
        const std::vector<char> made = contents(fs::path(dir) / name);
        EXPECT_FALSE(made.empty()) << name;
        // An empty or different data/ file fails here, while an empty made file already failed on
        // the line above.
        EXPECT_TRUE(made == contents(fs::path("data") / name))
            << "data/" << name << " is not what make-data writes: regenerate data/";
    }
    fs::remove_all(dir);
}

// Two fixed names plus one PNG for each entry of md::icon_sizes, sorted the same way as listing().
std::vector<std::string> icon_files() {
    std::vector<std::string> names = {"ulvo-512-maskable.png", "ulvo.ico"};
    for (int size : md::icon_sizes)
        names.push_back("ulvo-" + std::to_string(size) + ".png");
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IconFiles, AreWhatMakeDataWrites) {
    std::string dir = (fs::path(testing::TempDir()) / "ulvo_icons_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string command = "'" ULVO_MAKE_DATA "' --icons '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    EXPECT_EQ(listing(dir), icon_files());
    EXPECT_EQ(listing("desktop/icons"), icon_files()) << "desktop/icons/ holds the icons only";
    for (const std::string &name : icon_files()) {
        const std::vector<char> made = contents(fs::path(dir) / name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == contents(fs::path("desktop/icons") / name))
            << "desktop/icons/" << name << " is not what make-data writes: regenerate the icons";
    }
    fs::remove_all(dir);
}

// Reads `bytes` bytes at `at` as a little-endian number by starting from the highest-addressed
// byte and shifting each lower one in. For example, 0x10 0x00 read with 2 gives 16. b.at throws
// past the end, which gtest reports as a failure.
unsigned le(const std::vector<char> &b, std::size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | (std::uint8_t)b.at(at + i);
    return v;
}

// The Windows icon's directory: each entry's size, where its image lies, and the image's
// own header agreeing (PNG at 256, a bitmap of twice the height, colour and mask, below).
TEST(IconFiles, WindowsIconHoldsEachSizeWhereItsDirectorySays) {
    const std::vector<char> ico = contents("desktop/icons/ulvo.ico");
    // The icon directory starts with 6 bytes: a reserved zero, the type, and the number of
    // entries.
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u) << "type: icon";
    ASSERT_EQ(le(ico, 4, 2), std::size(md::ico_sizes));
    // Images must begin right after the directory, which is 6 bytes plus 16 per entry. Each later
    // image must begin where the previous one ended.
    std::size_t end = 6 + 16 * std::size(md::ico_sizes);
    for (std::size_t i = 0; i < std::size(md::ico_sizes); ++i) {
        const int size = md::ico_sizes[i];
        SCOPED_TRACE(size);
        const std::size_t entry = 6 + 16 * i;
        // An entry's width and height are single bytes in which 0 stands for 256, so 256 is
        // compared as 0 and 48 as 48.
        EXPECT_EQ(le(ico, entry, 1), (unsigned)size % 256);
        EXPECT_EQ(le(ico, entry + 1, 1), (unsigned)size % 256);
        EXPECT_EQ(le(ico, entry + 6, 2), 32u) << "bits a pixel";
        const std::size_t length = le(ico, entry + 8, 4), at = le(ico, entry + 12, 4);
        EXPECT_EQ(at, end) << "images follow one another";
        ASSERT_LE(at + length, ico.size());
        end = at + length;
        if (size == 256) {
            EXPECT_EQ(std::string(&ico[at + 1], 3), "PNG");
            // PNG stores its width big-endian, so the bytes are read one at a time and reassembled
            // with the high byte first.
            EXPECT_EQ(le(ico, at + 16, 1) << 24 | le(ico, at + 17, 1) << 16 |
                          le(ico, at + 18, 1) << 8 | le(ico, at + 19, 1),
                      256u)
                << "PNG width";
        } else {
            EXPECT_EQ(le(ico, at, 4), 40u) << "bitmap header";
            EXPECT_EQ(le(ico, at + 4, 4), (unsigned)size);
            EXPECT_EQ(le(ico, at + 8, 4), 2u * size) << "colour rows and mask rows";
            // Mask rows hold one bit per pixel, padded to whole 32-bit words. For size 16,
            // (16+31)/32*4 = 4 bytes a row, so the length is 40 + 4*16*16 + 4*16 = 1128.
            const std::size_t mask_row = (size + 31) / 32 * 4;
            EXPECT_EQ(length, 40 + 4u * size * size + mask_row * size);
        }
    }
    // No bytes may follow the last image.
    EXPECT_EQ(end, ico.size());
}

// The plain icon is a rounded square, the maskable one fills the square a mask cuts from.
TEST(IconFiles, CornersAreClearOnlyOutsideTheMaskableIcon) {
    struct {
        bool maskable;
        int corner_alpha;
    } cases[] = {{false, 0}, {true, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maskable);
        std::vector<std::uint8_t> rgba;
        // rgba holds 4 bytes per pixel, row by row from the top, so index 3 is the top-left
        // pixel's alpha.
        md::draw_icon(64, c.maskable, rgba);
        ASSERT_EQ(rgba.size(), 64u * 64 * 4);
        EXPECT_EQ(rgba[3], c.corner_alpha);
        EXPECT_EQ(rgba[(32 * 64 + 32) * 4 + 3], 255) << "middle";
        // The left edge's middle is opaque in both cases, so the plain icon's clear pixels lie
        // only at the corners.
        EXPECT_EQ(rgba[(32 * 64 + 0) * 4 + 3], 255) << "middle of the left edge";
    }
}

// Mean difference per channel between the decoded frame and the picture as drawn.
double mean_difference(const std::uint32_t *pixels, const std::vector<std::uint8_t> &rgb) {
    // Each pixel keeps its colour in the low 24 bits. A shift of 16 - 8*c takes red, green and
    // blue for c = 0, 1, 2, matching rgb's order. Dividing by rgb.size() gives the mean over every
    // channel of every pixel.
    long sum = 0;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
        for (int c = 0; c < 3; ++c)
            sum += std::abs((int)((pixels[i] >> (16 - 8 * c)) & 0xFF) - rgb[i * 3 + c]);
    return (double)sum / (double)rgb.size();
}

TEST(DataFiles, PicturesLoadAs320x200FramesOfWhatWasDrawn) {
    screen_set_mode({320, 200, 32}); // as the show has it while it loads
    for (int slot = 0; slot <= md::picture_count; ++slot) {
        const std::string name = picture_name(slot);
        std::uint32_t *pixels = nullptr;
        int width = 0, height = 0;
        // On success the loader returns 1 and hands over a pixel buffer, which is released with
        // std::free below.
        ASSERT_EQ(load_image(name.c_str(), &pixels, &width, &height), 1) << name;
        EXPECT_EQ(width, 320) << name;
        EXPECT_EQ(height, 200) << name;
        // The comparison runs only at the expected size, because mean_difference indexes pixels by
        // rgb's length and would read past a smaller frame.
        if (width == 320 && height == 200) {
            std::vector<std::uint8_t> rgb;
            if (slot == md::picture_count)
                md::draw_title(rgb);
            else
                md::draw_picture(slot, rgb);
            // JPEG at quality 92 stays within about 4 levels on average here, the title's
            // 256 colours within about 7; a swapped channel or a flipped picture is far above.
            EXPECT_LT(mean_difference(pixels, rgb), slot == md::picture_count ? 10.0 : 6.0) << name;
        }
        std::free(pixels);
    }
    // The mode set above is undone here, but an ASSERT failure in the loop returns before this
    // line.
    screen_restore_desktop_mode();
}

// bytes counts everything the sink received, and peak is the largest absolute 16-bit sample seen.
struct heard_audio {
    std::uint64_t bytes = 0;
    int peak = 0;
};

// The sink callback, with user pointing at a heard_audio. Samples are read as signed little-endian
// 16-bit values, and an odd trailing byte is skipped by the i + 1 < count test.
void listen(void *user, const unsigned char *bytes, std::size_t count) {
    auto *heard = static_cast<heard_audio *>(user);
    heard->bytes += count;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        int s = (std::int16_t)(bytes[i] | (bytes[i + 1] << 8));
        heard->peak = std::max(heard->peak, std::abs(s));
    }
}

TEST(DataFiles, MusicPlaysForOver100SecondsWithoutClipping) {
    constexpr QWORD second = 176400;
    heard_audio heard;
    // Freeing every stream first keeps one left by another test in this process from playing into
    // the sink. The headless output is then marked available so the show's player can open it.
    bass_free_all();
    headless_audio_set_available(true);
    headless_audio_set_sink(listen, &heard);
    HSTREAM stream = 0;
    ASSERT_EQ(play_as_the_show("data/ulvo.mp3", &stream), "");

    // Play in steps of a second until the position stops: that is the music's length.
    QWORD position = 0, last = (QWORD)-1;
    // The loop stops when one more second of output leaves the position unchanged, or after 200
    // steps, which bounds the test if the music never ends.
    for (int step = 0; step < 200 && position != last; ++step) {
        last = position;
        headless_audio_advance(second);
        position = BASS_ChannelGetPosition(stream);
    }
    EXPECT_EQ(position, last) << "the music did not end within 200 s";
    EXPECT_GE(position, 100 * second);
    EXPECT_LE(position, 120 * second);
    EXPECT_GT(heard.peak, 16384) << "the music is nearly silent";
    // A peak below 32767 means no sample reached either end of the 16-bit range.
    EXPECT_LT(heard.peak, 32767) << "the music reaches full scale";

    // The sink is detached before the streams are freed, since it points at a local that goes out
    // of scope.
    headless_audio_set_sink(nullptr, nullptr);
    bass_free_all();
}

} // namespace
