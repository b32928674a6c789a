// The kinds of file every MP3 decoder is checked on, made at run time.
#include "tests/support/cpp/mp3_kinds.h"

#include "tests/support/cpp/tone_mp3.h"

namespace {

using bytes = std::vector<unsigned char>;

// `count` frames of `header` with nothing in them: silence, in every layer.
bytes silent_frames(const unsigned char (&header)[4], int length, int count) {
    bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), header, header + 4);
        out.insert(out.end(), static_cast<std::size_t>(length - 4), 0);
    }
    return out;
}

// An ID3v2.4 tag of `body` bytes (a text frame and padding).
bytes id3v2(std::size_t body) {
    bytes tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<unsigned char>(body >> shift & 0x7F));
    const char frame[] = "TIT2\0\0\0\x05\0\0\x03ulvo";
    tag.insert(tag.end(), frame, frame + sizeof frame - 1);
    tag.resize(10 + body, 0);
    return tag;
}

bytes joined(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frames from `at` on, walked by their headers.
std::int64_t frames_from(const bytes &mp3, std::size_t at) {
    std::int64_t frames = 0;
    mpeg_frame f{};
    for (; at + 4 <= mp3.size() && parse_mpeg_header(&mp3[at], &f);
         at += static_cast<std::size_t>(f.length))
        ++frames;
    return frames;
}

mp3_layout layout_of(std::uint64_t start, std::uint64_t audio, int layer, int rate, int channels,
                     bool tag, sample_window window) {
    mp3_layout l{};
    l.start = start;
    l.audio = audio;
    l.first.layer = layer;
    l.first.rate = rate;
    l.first.channels = channels;
    l.has_info = tag;
    l.window = window;
    return l;
}

// The tag frame's length, which LAME writes at the bit rate asked for.
int first_frame_length(const bytes &mp3, std::size_t at) {
    mpeg_frame f{};
    return at + 4 <= mp3.size() && parse_mpeg_header(&mp3[at], &f) ? f.length : 0;
}

} // namespace

std::vector<mp3_kind> mp3_kinds() {
    constexpr std::int64_t skip = 576 + 529; // LAME's delay and the decoder's
    std::vector<mp3_kind> kinds;
    const bytes stereo = encode_tone_mp3({44100, 2, 440, 1.0});
    const bytes mono = encode_tone_mp3({22050, 1, 440, 1.0});
    const bytes wide = encode_tone_mp3({48000, 2, 440, 1.0});
    const bytes plain = encode_tone_mp3({44100, 2, 440, 1.0, 128, false});
    if (stereo.empty() || mono.empty() || wide.empty() || plain.empty())
        return {};
    const auto tag_length = static_cast<std::uint64_t>(first_frame_length(stereo, 0));

    kinds.push_back({"stereo-44100-lame-tag", stereo, true,
                     layout_of(0, tag_length, 3, 44100, 2, true, {skip, 44100}), 176400, false});
    kinds.push_back({"mono-22050-lame-tag", mono, true,
                     layout_of(0, static_cast<std::uint64_t>(first_frame_length(mono, 0)), 3, 22050,
                               1, true, {skip, 22050}),
                     176400, false});
    // Taggers leave zeros after the tag, for editing it in place.
    const bytes tag = joined(id3v2(2000), bytes(700, 0));
    kinds.push_back(
        {"id3v2-stereo-48000", joined(tag, wide), true,
         layout_of(tag.size(), tag.size() + static_cast<std::uint64_t>(first_frame_length(wide, 0)),
                   3, 48000, 2, true, {skip, 48000}),
         176400, false});
    // Without the tag every decoded sample stays, the encoder's and the decoder's delay too.
    kinds.push_back({"stereo-44100-no-lame-tag", plain, true,
                     layout_of(0, 0, 3, 44100, 2, false, {0, -1}), frames_from(plain, 0) * 1152 * 4,
                     false});
    // Encodings joined end to end: the first tag counts only its own frames, so the rest plays,
    // the later tag frames as frames of silence.
    const bytes three = joined(joined(stereo, stereo), stereo);
    kinds.push_back({"three-joined", three, true,
                     layout_of(0, tag_length, 3, 44100, 2, true, {skip, -1}),
                     ((frames_from(three, 0) - 1) * 1152 - skip) * 4, false});

    // What the Windows codec does not play: Layer I and II, and the free format (no bit rate
    // in the header, the length found from the next frame).
    const unsigned char layer1[4] = {0xFF, 0xFF, 0xC0, 0x00}; // 384 kbit/s, 44100 Hz
    const unsigned char layer2[4] = {0xFF, 0xFD, 0xA0, 0x00}; // 192 kbit/s, 44100 Hz
    const unsigned char free_format[4] = {0xFF, 0xFB, 0x00, 0x64};
    kinds.push_back({"layer-1", silent_frames(layer1, 416, 20), true,
                     layout_of(0, 0, 1, 44100, 2, false, {0, -1}), 20 * 384 * 4, true});
    kinds.push_back({"layer-2", silent_frames(layer2, 626, 20), true,
                     layout_of(0, 0, 2, 44100, 2, false, {0, -1}), 20 * 1152 * 4, true});
    kinds.push_back({"free-format", silent_frames(free_format, 417, 20), true,
                     layout_of(0, 0, 3, 44100, 2, false, {0, -1}), 20 * 1152 * 4, true});

    // Refused by every decoder: what does not begin with audio. A decoder that hunts through
    // junk for a frame finds one in many files that are not MP3.
    kinds.push_back(
        {"junk-before-the-first-frame", joined(bytes(300, 0x55), stereo), false, {}, -1, false});
    kinds.push_back({"id3v2-then-junk",
                     joined(joined(id3v2(100), bytes(300, 0x55)), stereo),
                     false,
                     {},
                     -1,
                     false});
    bytes text(5000);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<unsigned char>("not an MP3 file\n"[i % 16]);
    kinds.push_back({"not-mp3", text, false, {}, -1, false});
    return kinds;
}
