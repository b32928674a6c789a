// The MP3 reader (MPEG header parsing, the Xing/Info frame and its LAME tag, the trimming to
// the music it states), and one way into an MP3: the reader's layout of each kind of file,
// and the length this system's decoder and ulvo-capture's soundtrack give it.
// tests/wine/check.sh checks the same files' layouts and lengths on the Windows decoder
// (make_tone kinds, bass_check kinds).
#include "platform/audio/mp3/decoder.h"
#include "platform/audio/mp3/mp3_reader.h"
#include "tests/support/cpp/mp3_kinds.h"
#include "tests/support/cpp/mp3_layout_text.h"
#include "tests/support/cpp/tone_mp3.h"
#include "tools/media/soundtrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Each row holds four header bytes, whether they parse, and the fields expected. The version is
// written as 10, 20 or 25 for MPEG 1, 2 and 2.5. `length` is the frame's size in bytes; for
// example, 144 × 128000 / 44100 truncates to 417, and the padded row has one byte more, 418.
struct header_case {
    unsigned char bytes[4];
    int valid;
    int version, layer, bitrate, rate, channels, length;
};

TEST(Mp3Header, ParsesEveryVersionAndLayer) {
    const header_case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 10, 3, 128000, 44100, 2, 417}, // MPEG 1 Layer III
        {{0xFF, 0xFB, 0x92, 0x64}, 1, 10, 3, 128000, 44100, 2, 418}, // padded
        {{0xFF, 0xF3, 0x84, 0xC4}, 1, 20, 3, 64000, 24000, 1, 192},  // MPEG 2, mono
        {{0xFF, 0xE3, 0x48, 0x00}, 1, 25, 3, 32000, 8000, 2, 288},   // MPEG 2.5
        {{0xFF, 0xFD, 0xA0, 0x00}, 1, 10, 2, 192000, 44100, 2, 626}, // Layer II
        {{0xFF, 0xFF, 0x10, 0x00}, 1, 10, 1, 32000, 44100, 2, 32},   // Layer I
        {{0xFF, 0x7B, 0x90, 0x64}, 0, 0, 0, 0, 0, 0, 0},             // no sync
        {{0xFF, 0xEB, 0x90, 0x64}, 0, 0, 0, 0, 0, 0, 0},             // reserved version
        {{0xFF, 0xF9, 0x90, 0x64}, 0, 0, 0, 0, 0, 0, 0},             // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, 0, 0, 0, 0, 0, 0},             // bad bit rate
        {{0xFF, 0xFB, 0x00, 0x64}, 0, 0, 0, 0, 0, 0, 0},             // free format
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, 0, 0, 0, 0, 0, 0},             // reserved rate
    };
    for (const header_case &c : cases) {
        mpeg_frame f{};
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[1]) << ' ' << int(c.bytes[2]));
        // An ASSERT here, so that a wrong validity stops the case before its fields are compared;
        // for the invalid rows only the zero result is checked.
        ASSERT_EQ(parse_mpeg_header(c.bytes, &f), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(f.version, c.version);
        EXPECT_EQ(f.layer, c.layer);
        EXPECT_EQ(f.bitrate, c.bitrate);
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.length, c.length);
    }
}

// The size is read from the four synchsafe bytes after the flags, seven bits each, so 0, 0, 2, 1
// gives 2 × 128 + 1 = 257, plus the 10-byte header, plus 10 more when the footer flag is set. A
// byte with its high bit set, fewer than 10 bytes, or a wrong word all give 0.
TEST(Mp3Header, MeasuresId3v2Tags) {
    struct {
        std::vector<unsigned char> bytes;
        std::size_t size;
    } cases[] = {
        {{'I', 'D', '3', 4, 0, 0x00, 0, 0, 2, 1}, 10 + 257},
        {{'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1}, 10 + 257 + 10}, // with a footer
        {{'I', 'D', '3', 4, 0, 0x00, 0, 0, 0x82, 1}, 0},          // not synchsafe
        {{'I', 'D', '3', 4, 0, 0x00, 0, 0, 2}, 0},                // cut short
        {{'T', 'A', 'G', 4, 0, 0x00, 0, 0, 2, 1}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(id3v2_size(c.bytes.data(), c.bytes.size()), c.size);
}

// A tag frame: `header`, zeros, and at `at` the word, the flags, the frame count and the byte
// count (when flagged), and a LAME tag whose delay and padding are 576 and 1234 (when `lame`).
std::vector<unsigned char> tag_frame(std::vector<unsigned char> header, std::size_t at,
                                     const char *word, std::uint32_t flags, bool lame) {
    // An invalid header yields an empty vector, which the info test rejects before parsing.
    mpeg_frame f{};
    if (!parse_mpeg_header(header.data(), &f))
        return {};
    // The frame is zero-filled to the header's own length, so the fields the caller does not ask
    // for read as zero.
    std::vector<unsigned char> frame(static_cast<std::size_t>(f.length), 0);
    std::copy(header.begin(), header.end(), frame.begin());
    // `at` is chosen by the caller: 36 for MPEG 1 stereo, 21 for MPEG 1 mono and MPEG 2 stereo, 13
    // for MPEG 2 mono, and 38 after a two-byte CRC. These are the header plus the side
    // information.
    std::memcpy(&frame[at], word, 4);
    // The flags are written big-endian, most significant byte first.
    for (int i = 0; i < 4; ++i)
        frame[at + 4 + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(flags >> (24 - 8 * i));
    std::size_t next = at + 8;
    // Each optional field follows only when its flag bit is set, so `next` advances field by
    // field.
    if (flags & 1) {
        frame[next + 3] = 43; // frames
        next += 4;
    }
    if (flags & 2) {
        frame[next + 1] = 0x01; // bytes: 0x012345
        frame[next + 2] = 0x23;
        frame[next + 3] = 0x45;
        next += 4;
    }
    // The TOC (100 bytes) and the quality (4 bytes) are only stepped over and stay zero. With
    // flags 15 the LAME tag therefore begins 120 bytes after the word.
    next += (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    if (lame) {
        // The delay and padding are packed as two 12-bit numbers in three bytes: 576 and 1234
        // become 0x24, 0x04 and 0xD2.
        std::memcpy(&frame[next], "LAME3.100", 9);
        frame[next + 21] = 576 >> 4;
        frame[next + 22] = (576 & 0xF) << 4 | 1234 >> 8;
        frame[next + 23] = 1234 & 0xFF;
    }
    return frame;
}

// `size` lets a case offer the reader only the head of the frame. A -1 in `tag` marks a field the
// reader should report as absent.
struct info_case {
    const char *name;
    std::vector<unsigned char> frame;
    std::size_t size; // of it at hand; 0: all
    int is_tag;
    info_tag tag;
};

TEST(Mp3Header, ReadsTheInfoFrameAndItsLameTag) {
    const std::vector<unsigned char> mpeg1 = {0xFF, 0xFB, 0x90, 0x64};      // stereo
    const std::vector<unsigned char> mpeg1_mono = {0xFF, 0xFB, 0x90, 0xC4}; //
    const std::vector<unsigned char> mpeg1_crc = {0xFF, 0xFA, 0x90, 0x64};  // a CRC follows
    const std::vector<unsigned char> mpeg2 = {0xFF, 0xF3, 0x90, 0x64};      // 22050 Hz stereo
    const std::vector<unsigned char> mpeg2_mono = {0xFF, 0xF3, 0x90, 0xC4};
    // "LAME tag cut off" offers 176 bytes, but the tag's bytes 21 to 23 sit at 177 to 179. So
    // frames and bytes are still read while delay and padding are -1. Offering only two bytes of
    // the frame count makes it no tag at all.
    const info_case cases[] = {
        {"Info, LAME", tag_frame(mpeg1, 36, "Info", 15, true), 0, 1, {43, 576, 1234, 0x012345}},
        {"Xing, LAME", tag_frame(mpeg1, 36, "Xing", 15, true), 0, 1, {43, 576, 1234, 0x012345}},
        {"mono", tag_frame(mpeg1_mono, 21, "Info", 15, true), 0, 1, {43, 576, 1234, 0x012345}},
        {"after a CRC",
         tag_frame(mpeg1_crc, 38, "Info", 15, true),
         0,
         1,
         {43, 576, 1234, 0x012345}},
        {"MPEG 2", tag_frame(mpeg2, 21, "Info", 15, true), 0, 1, {43, 576, 1234, 0x012345}},
        {"MPEG 2 mono",
         tag_frame(mpeg2_mono, 13, "Info", 15, true),
         0,
         1,
         {43, 576, 1234, 0x012345}},
        {"no TOC, no quality",
         tag_frame(mpeg1, 36, "Info", 3, true),
         0,
         1,
         {43, 576, 1234, 0x012345}},
        {"no frame count", tag_frame(mpeg1, 36, "Info", 14, true), 0, 1, {-1, 576, 1234, 0x012345}},
        {"Xing without LAME",
         tag_frame(mpeg1, 36, "Xing", 15, false),
         0,
         1,
         {43, -1, -1, 0x012345}},
        {"LAME tag cut off",
         tag_frame(mpeg1, 36, "Info", 15, true),
         36 + 8 + 112 + 20,
         1,
         {43, -1, -1, 0x012345}},
        {"frame count cut off", tag_frame(mpeg1, 36, "Info", 15, true), 36 + 10, 0, {}},
        {"tag word at the mono place", tag_frame(mpeg1, 21, "Info", 15, true), 0, 0, {}},
        {"audio", tag_frame(mpeg1, 36, "Audi", 15, true), 0, 0, {}},
    };
    for (const info_case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.frame.empty());
        mpeg_frame f{};
        ASSERT_EQ(parse_mpeg_header(c.frame.data(), &f), 1);
        info_tag tag{};
        // A `size` of 0 stands for the whole frame.
        ASSERT_EQ(parse_info_tag(c.frame.data(), c.size ? c.size : c.frame.size(), f, &tag),
                  c.is_tag);
        if (!c.is_tag)
            continue;
        EXPECT_EQ(tag.frames, c.tag.frames);
        EXPECT_EQ(tag.delay, c.tag.delay);
        EXPECT_EQ(tag.padding, c.tag.padding);
        EXPECT_EQ(tag.bytes, c.tag.bytes);
    }
}

// What LAME writes: the tag frame first, and a window of exactly the samples encoded.
TEST(Mp3Header, LamesTagGivesExactlyTheEncodedSamples) {
    const tone_spec tones[] = {
        {44100, 2, 440, 1}, {48000, 2, 440, 1}, {22050, 1, 440, 1.5}, {32000, 1, 440, 0.3}};
    for (const tone_spec &tone : tones) {
        SCOPED_TRACE(tone.rate);
        const std::vector<unsigned char> mp3 = encode_tone_mp3(tone);
        mpeg_frame f{};
        ASSERT_EQ(parse_mpeg_header(mp3.data(), &f), 1);
        info_tag tag{};
        ASSERT_EQ(parse_info_tag(mp3.data(), mp3.size(), f, &tag), 1);
        EXPECT_EQ(tag.delay, 576);
        // The frames it counts are those after it.
        std::int64_t frames = 0;
        mpeg_frame g{};
        // The walk counts headers back to back and stops at the first bytes that do not parse or
        // at fewer than four left.
        for (std::size_t at = 0; at + 4 <= mp3.size() && parse_mpeg_header(&mp3[at], &g);
             at += static_cast<std::size_t>(g.length))
            ++frames;
        // One less than walked: the tag frame does not count itself.
        EXPECT_EQ(tag.frames, frames - 1);
        const sample_window window = gapless_window(tag, f);
        // The skip is the same 1105 at every rate and channel count here.
        EXPECT_EQ(window.skip, 576 + 529);
        // The window keeps exactly the encoded frames, for example 22050 × 1.5 = 33075.
        EXPECT_EQ(window.keep, static_cast<std::int64_t>(tone.rate * tone.seconds));

        tone_spec untagged = tone;
        untagged.info_tag = false;
        const std::vector<unsigned char> plain = encode_tone_mp3(untagged);
        ASSERT_EQ(parse_mpeg_header(plain.data(), &f), 1);
        // Without the tag frame, the first frame is audio and is not taken for a tag.
        EXPECT_EQ(parse_info_tag(plain.data(), plain.size(), f, &tag), 0);
    }
}

// The keep is frames × samples per frame − delay − padding. For MPEG 1, 43 × 1152 − 576 − 960 =
// 48000; MPEG 2 uses 576 samples a frame. A keep of -1 leaves the end untrimmed. With no LAME tag,
// or with delay and padding beyond the frames, nothing is trimmed at either end.
TEST(Mp3Header, GaplessWindowFromTheTag) {
    mpeg_frame mpeg1{};
    mpeg1.version = 10;
    mpeg1.layer = 3;
    mpeg_frame mpeg2 = mpeg1;
    mpeg2.version = 20;
    const struct {
        const char *name;
        info_tag tag;
        // This refers to the locals above, which outlive `cases`.
        const mpeg_frame &frame;
        sample_window window;
    } cases[] = {
        {"MPEG 1", {43, 576, 960, -1}, mpeg1, {1105, 43 * 1152 - 576 - 960}},
        {"MPEG 2", {43, 576, 960, -1}, mpeg2, {1105, 43 * 576 - 576 - 960}},
        {"no frame count", {-1, 576, 960, -1}, mpeg1, {1105, -1}},
        {"no LAME tag", {43, -1, -1, -1}, mpeg1, {0, -1}},
        {"more delay and padding than frames", {1, 576, 960, -1}, mpeg1, {0, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const sample_window window = gapless_window(c.tag, c.frame);
        EXPECT_EQ(window.skip, c.window.skip);
        EXPECT_EQ(window.keep, c.window.keep);
    }
}

// Whatever the blocks the codec delivers, exactly the window's frames come through.
TEST(SampleTrim, PassesExactlyTheWindowInBlocksOfAnySize) {
    // A keep of -1 passes everything after the skip; {5000, 1} passes a single frame.
    const sample_window windows[] = {{1105, 48000}, {0, 10}, {1105, -1}, {0, -1}, {5000, 1}};
    const std::size_t blocks[] = {1, 7, 1152, 100000};
    constexpr std::size_t total = 60000;
    for (const sample_window &w : windows) {
        for (std::size_t block : blocks) {
            SCOPED_TRACE(testing::Message() << w.skip << '+' << w.keep << " in " << block);
            sample_trim trim(w);
            // The same trim runs twice, so `reset` must return it wholly to its start.
            for (int round = 0; round < 2; ++round) {
                trim.reset();
                std::vector<std::size_t> passed;
                for (std::size_t at = 0; at < total; at += block) {
                    const std::size_t n = std::min(block, total - at);
                    std::size_t first = 0;
                    // `pass` returns how many of this block's `n` frames to keep and, through
                    // `first`, where in the block they start.
                    const std::size_t count = trim.pass(n, &first);
                    ASSERT_LE(first + count, n);
                    for (std::size_t i = 0; i < count; ++i)
                        passed.push_back(at + first + i);
                }
                // For an unbounded window, for example, 60000 − 1105 = 58895 frames are expected.
                const std::size_t expected = w.keep < 0 ? total - static_cast<std::size_t>(w.skip)
                                                        : static_cast<std::size_t>(w.keep);
                ASSERT_EQ(passed.size(), expected);
                EXPECT_EQ(passed.front(), static_cast<std::size_t>(w.skip));
                EXPECT_EQ(passed.back(), static_cast<std::size_t>(w.skip) + expected - 1);
                // Only a bounded window finishes; an unbounded one stays open for more.
                EXPECT_EQ(trim.done(), w.keep >= 0);
            }
        }
    }
}

// Returns the PCM bytes the system decoder yields from the whole file, or -1 when it will not open
// it.
std::int64_t decoded_length(const std::string &path) {
    const std::unique_ptr<mp3_decoder> decoder =
        system_mp3_decoder.open(mp3_source::open_file(path.c_str(), 0, 0));
    if (!decoder)
        return -1;
    std::vector<unsigned char> block(65536);
    std::int64_t bytes = 0;
    // The loop ends on the first read that returns 0.
    while (const std::size_t got = decoder->read(block.data(), block.size()))
        bytes += static_cast<std::int64_t>(got);
    return bytes;
}

// Kinds that are not audio must make the reader return 0, and only their lengths are then checked.
// Layouts are compared as text so that a mismatch prints readably. Each kind is written over the
// same scratch file, which is removed at the end.
TEST(Mp3Layout, EveryKindHasOneLayoutAndOneLength) {
    const std::vector<mp3_kind> kinds = mp3_kinds();
    ASSERT_FALSE(kinds.empty());
    const std::string path = scratch_path("audio_layout.mp3");
    for (const mp3_kind &k : kinds) {
        SCOPED_TRACE(k.name);
        auto source = mp3_source::open_memory(k.bytes.data(), k.bytes.size());
        ASSERT_TRUE(source);
        mp3_layout layout{};
        ASSERT_EQ(read_mp3_layout(*source, &layout), k.audio ? 1 : 0);
        if (k.audio) {
            EXPECT_EQ(layout_text(layout), layout_text(k.layout));
        }
        ASSERT_TRUE(write_file(path, k.bytes));
        EXPECT_EQ(decoded_length(path), k.length);
        EXPECT_EQ(soundtrack_bytes(path.c_str()), k.length);
    }
    std::remove(path.c_str());
}

// Where the tag's byte count ends the file the layout is read from the head alone; the
// frames are walked only where it does not, and the window is the same either way.
TEST(Mp3Layout, TheTagsByteCountSparesTheWalkToTheEnd) {
    const std::vector<unsigned char> stereo = encode_tone_mp3({44100, 2, 440, 1.0});
    ASSERT_FALSE(stereo.empty());
    mpeg_frame f{};
    ASSERT_EQ(parse_mpeg_header(stereo.data(), &f), 1);
    info_tag tag{};
    ASSERT_EQ(parse_info_tag(stereo.data(), stereo.size(), f, &tag), 1);
    // LAME counts the audio with its tag frame, without the tags around it.
    ASSERT_EQ(tag.bytes, static_cast<std::int64_t>(stereo.size()));
    // `std::end("Info") - 1` leaves out the terminating NUL, so only the four letters are searched
    // for.
    const auto word =
        std::search(stereo.begin(), stereo.end(), std::begin("Info"), std::end("Info") - 1) -
        stereo.begin();
    // The copy's byte count is overwritten big-endian 12 bytes after the word. A count of 0 or one
    // short of the end makes the reader walk the frames.
    const auto with_bytes = [&](std::vector<unsigned char> mp3, std::uint32_t bytes) {
        // After the word: the flags, the frame count, then the byte count.
        for (int i = 0; i < 4; ++i)
            mp3[static_cast<std::size_t>(word + 12 + i)] =
                static_cast<unsigned char>(bytes >> (24 - 8 * i));
        return mp3;
    };
    const auto joined = [](std::vector<unsigned char> a, const std::vector<unsigned char> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Both add 128 bytes after the audio, but only the first starts with "TAG". The zeros leave
    // the byte count short of the file's end.
    std::vector<unsigned char> id3v1(128, 0);
    std::memcpy(id3v1.data(), "TAG", 3);
    const std::vector<unsigned char> not_id3v1(128, 0);
    // The synchsafe size bytes 1, 0 give 128, so the tag is resized to 10 + 128 bytes.
    std::vector<unsigned char> id3v2 = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};
    id3v2.resize(10 + 128, 0);
    const auto size = static_cast<std::uint32_t>(stereo.size());
    // The second encoding's frames count as frames of the first tag's file only when walked.
    const std::vector<unsigned char> twice = joined(stereo, stereo);
    const struct {
        const char *name;
        std::vector<unsigned char> mp3;
        std::int64_t keep;
    } cases[] = {
        {"as LAME writes it", stereo, 44100},
        {"an ID3v1 tag after it", joined(stereo, id3v1), 44100},
        {"an ID3v2 tag before it", joined(id3v2, stereo), 44100},
        {"128 bytes after it that are no ID3v1 tag: walked", joined(stereo, not_id3v1), 44100},
        {"no byte count: walked", with_bytes(stereo, 0), 44100},
        {"a byte count short of the end: walked", with_bytes(stereo, size - 1), 44100},
        {"joined: walked, the rest plays", twice, -1},
        {"joined, with a byte count of both: its word is taken", with_bytes(twice, 2 * size),
         44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto source = mp3_source::open_memory(c.mp3.data(), c.mp3.size());
        ASSERT_TRUE(source);
        mp3_layout layout{};
        ASSERT_EQ(read_mp3_layout(*source, &layout), 1);
        EXPECT_EQ(layout.window.keep, c.keep);
        // After reading the layout, the source is left back at its first byte.
        EXPECT_EQ(source->pos, 0u);
    }
}

} // namespace
