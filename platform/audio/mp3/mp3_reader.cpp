// The MP3 reader: the file's bytes, ID3v2 tags, MPEG frame headers, the Xing/Info frame and
// the LAME tag in it.
#include "platform/audio/mp3/mp3_reader.h"

#include <algorithm>
#include <cstring>
#include <sys/types.h>

namespace {

// Bit rates in kbit/s by [MPEG 1 or not][layer - 1][index].
constexpr int bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int mpeg1_rates[3] = {44100, 48000, 32000};

// A frame header; with `free_format`, also a free-format one, whose bit rate is 0 and whose
// length counts only its padding, as the header gives no more.
int read_header(const unsigned char *p, mpeg_frame *out, bool free_format) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const int version_bits = (p[1] >> 3) & 3;
    const int layer_bits = (p[1] >> 1) & 3;
    const int bitrate_index = p[2] >> 4;
    const int rate_index = (p[2] >> 2) & 3;
    if (version_bits == 1 || layer_bits == 0 || (bitrate_index == 0 && !free_format) ||
        bitrate_index == 15 || rate_index == 3)
        return 0;
    mpeg_frame f{};
    f.version = version_bits == 3 ? 10 : version_bits == 2 ? 20 : 25;
    f.layer = 4 - layer_bits;
    f.bitrate = bitrates[f.version == 10 ? 0 : 1][f.layer - 1][bitrate_index] * 1000;
    f.rate = mpeg1_rates[rate_index] / (f.version == 10 ? 1 : f.version == 20 ? 2 : 4);
    f.channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int padding = (p[2] >> 1) & 1;
    if (f.bitrate == 0) {
        f.length = f.layer == 1 ? padding * 4 : padding;
    } else if (f.layer == 1) {
        f.block_bytes = 12 * f.bitrate / f.rate * 4;
        f.length = f.block_bytes + padding * 4;
    } else {
        // MPEG 2 and 2.5 Layer III frames hold half the samples of MPEG 1's.
        const int per_frame = (f.layer == 3 && f.version != 10) ? 72 : 144;
        f.block_bytes = per_frame * f.bitrate / f.rate;
        f.length = f.block_bytes + padding;
    }
    *out = f;
    return 1;
}

#ifdef _WIN32
int seek_file(std::FILE *file, std::uint64_t to) {
    return _fseeki64(file, static_cast<__int64>(to), SEEK_SET) == 0;
}
std::int64_t file_size(std::FILE *file) {
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(file);
}
#else
int seek_file(std::FILE *file, std::uint64_t to) {
    return fseeko(file, static_cast<off_t>(to), SEEK_SET) == 0;
}
std::int64_t file_size(std::FILE *file) {
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    return ftello(file);
}
#endif

} // namespace

std::unique_ptr<mp3_source> mp3_source::open_file(const char *name, std::uint64_t offset,
                                                  std::uint64_t length) {
    if (!name)
        return nullptr;
    auto src = std::unique_ptr<mp3_source>(new mp3_source);
    src->file_ = std::fopen(name, "rb");
    if (!src->file_)
        return nullptr;
    const std::int64_t size = file_size(src->file_);
    if (size < 0 || offset >= static_cast<std::uint64_t>(size))
        return nullptr;
    const std::uint64_t rest = static_cast<std::uint64_t>(size) - offset;
    src->start_ = offset;
    src->size_ = length == 0 ? rest : std::min(length, rest);
    return src;
}

std::unique_ptr<mp3_source> mp3_source::open_memory(const void *bytes, std::uint64_t length) {
    if (!bytes || length == 0)
        return nullptr;
    auto src = std::unique_ptr<mp3_source>(new mp3_source);
    src->memory_ = static_cast<const unsigned char *>(bytes);
    src->size_ = length;
    return src;
}

mp3_source::~mp3_source() {
    if (file_)
        std::fclose(file_);
}

std::size_t mp3_source::read(void *out, std::size_t count) {
    if (pos >= size_)
        return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - pos));
    if (count == 0)
        return 0;
    if (memory_) {
        std::memcpy(out, memory_ + start_ + pos, count);
    } else {
        if (!seek_file(file_, start_ + pos))
            return 0;
        count = std::fread(out, 1, count, file_);
    }
    pos += count;
    return count;
}

void mp3_source::skip_start(std::uint64_t offset) {
    offset = std::min(offset, size_);
    start_ += offset;
    size_ -= offset;
    pos = 0;
}

int parse_mpeg_header(const unsigned char *p, mpeg_frame *out) {
    return read_header(p, out, false);
}

std::size_t id3v2_size(const unsigned char *data, std::size_t size) {
    if (size < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3')
        return 0;
    std::size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80)
            return 0; // not a synchsafe size: not a tag
        body = body << 7 | data[i];
    }
    const std::size_t footer = (data[5] & 0x10) ? 10 : 0;
    return 10 + body + footer;
}

namespace {

std::uint32_t big_endian32(const unsigned char *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The synthesis filter's delay in a Layer III decoder's output, in samples.
constexpr std::int64_t decoder_delay = 529;

} // namespace

int samples_per_frame(const mpeg_frame &f) {
    if (f.layer == 1)
        return 384;
    return f.layer == 3 && f.version != 10 ? 576 : 1152;
}

int parse_info_tag(const unsigned char *frame, std::size_t size, const mpeg_frame &f,
                   info_tag *out) {
    if (f.layer != 3)
        return 0;
    // The tag stands where the side information would, after the header and any CRC.
    std::size_t at = 4 + ((frame[1] & 1) ? 0 : 2);
    if (f.version == 10)
        at += f.channels == 1 ? 17 : 32;
    else
        at += f.channels == 1 ? 9 : 17;
    size = std::min(size, static_cast<std::size_t>(f.length));
    if (at + 8 > size ||
        (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0))
        return 0;
    const std::uint32_t flags = big_endian32(frame + at + 4);
    at += 8;
    info_tag tag = {-1, -1, -1, -1};
    if (flags & 1) {
        if (at + 4 > size)
            return 0;
        tag.frames = big_endian32(frame + at);
        at += 4;
    }
    if (flags & 2) {
        if (at + 4 <= size)
            tag.bytes = big_endian32(frame + at);
        at += 4;
    }
    at += (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    // The LAME tag: a 9-character encoder name, then at 21 the delay and the padding, 12 bits
    // each. Older Xing frames leave zeros here.
    if (at + 24 <= size) {
        const unsigned char *lame = frame + at;
        const bool named = std::all_of(lame, lame + 4, [](unsigned char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
        if (named) {
            tag.delay = lame[21] << 4 | lame[22] >> 4;
            tag.padding = (lame[22] & 0x0F) << 8 | lame[23];
        }
    }
    *out = tag;
    return 1;
}

sample_window gapless_window(const info_tag &tag, const mpeg_frame &f) {
    if (tag.delay < 0 || tag.padding < 0)
        return {0, -1};
    const std::int64_t skip = tag.delay + decoder_delay;
    if (tag.frames < 0)
        return {skip, -1};
    const std::int64_t music = tag.frames * samples_per_frame(f) - tag.delay - tag.padding;
    if (music <= 0)
        return {0, -1};
    return {skip, music};
}

std::size_t sample_trim::pass(std::size_t frames, std::size_t *first) {
    const auto skipped = static_cast<std::size_t>(
        std::min<std::int64_t>(to_skip_, static_cast<std::int64_t>(frames)));
    to_skip_ -= static_cast<std::int64_t>(skipped);
    *first = skipped;
    std::size_t count = frames - skipped;
    if (to_keep_ >= 0) {
        count = static_cast<std::size_t>(
            std::min<std::int64_t>(to_keep_, static_cast<std::int64_t>(count)));
        to_keep_ -= static_cast<std::int64_t>(count);
    }
    return count;
}

namespace {

// Whether MPEG audio frames start at `at`: three in a row of the same format, or fewer up to
// the end of the file (or its ID3v1 tag).
bool frames_follow(mp3_source &src, std::uint64_t at, bool free_format_allowed) {
    mpeg_frame first{};
    for (int n = 0; n < 3; ++n) {
        unsigned char head[4];
        src.pos = at;
        const std::size_t got = src.read(head, 4);
        if (n > 0 && (got < 4 || std::memcmp(head, "TAG", 3) == 0))
            return true;
        mpeg_frame next{};
        // A reserved emphasis marks a header that is not one.
        if (got < 4 || (head[3] & 3) == 2 || !read_header(head, &next, true))
            return false;
        if (n == 0)
            first = next;
        else if (next.version != first.version || next.layer != first.layer ||
                 next.rate != first.rate)
            return false;
        // A free-format frame does not give its length; take it only where the audio must begin.
        if (next.bitrate == 0 && next.length == 0)
            return free_format_allowed;
        at += static_cast<std::uint64_t>(next.length);
    }
    return true;
}

} // namespace

std::int64_t find_mpeg_audio(mp3_source &src) {
    std::uint64_t at = 0;
    for (int tags = 0; tags < 8; ++tags) {
        unsigned char head[10];
        src.pos = at;
        if (src.read(head, 10) < 10 || std::memcmp(head, "ID3", 3) != 0)
            break;
        const std::size_t tag = id3v2_size(head, sizeof head);
        if (tag == 0)
            return -1; // a size that is not synchsafe: not a tag, and not audio either
        at += tag;
    }
    unsigned char block[4096];
    for (int blocks = 0; blocks < 16; ++blocks) {
        src.pos = at;
        const std::size_t got = src.read(block, sizeof block);
        const unsigned char *data =
            std::find_if(block, block + got, [](unsigned char b) { return b != 0; });
        at += static_cast<std::uint64_t>(data - block);
        if (data != block + got || got < sizeof block)
            break;
    }
    return frames_follow(src, at, true) ? static_cast<std::int64_t>(at) : -1;
}

namespace {

// Whether more frames of the same format follow the `count` frames from `at`: files joined
// end to end, of which the tag counted only the first.
bool frames_beyond(mp3_source &src, std::uint64_t at, std::int64_t count, const mpeg_frame &f) {
    for (std::int64_t n = 0;; ++n) {
        unsigned char head[4];
        src.pos = at;
        mpeg_frame next{};
        if (src.read(head, 4) < 4 || !parse_mpeg_header(head, &next) || next.version != f.version ||
            next.layer != f.layer || next.rate != f.rate)
            return false; // the end, or damage: the tag's count stands
        if (n == count)
            return true;
        at += static_cast<std::uint64_t>(next.length);
    }
}

// Whether the tag's byte count, from `start`, reaches the end of the file or its ID3v1 tag:
// then nothing follows the frames it counts, and they need not be walked (which reads the
// whole file before the first sound).
bool counted_to_the_end(mp3_source &src, std::uint64_t start, const info_tag &tag) {
    if (tag.bytes <= 0)
        return false;
    const std::uint64_t end = start + static_cast<std::uint64_t>(tag.bytes);
    if (end == src.size())
        return true;
    constexpr std::uint64_t id3v1_size = 128;
    if (end + id3v1_size != src.size())
        return false;
    unsigned char word[3];
    src.pos = end;
    return src.read(word, sizeof word) == sizeof word && std::memcmp(word, "TAG", 3) == 0;
}

} // namespace

int read_mp3_layout(mp3_source &src, mp3_layout *out) {
    const std::int64_t start = find_mpeg_audio(src);
    if (start < 0)
        return 0;
    mp3_layout layout{};
    layout.start = static_cast<std::uint64_t>(start);
    layout.info = {-1, -1, -1, -1};
    layout.window = {0, -1};
    // Room for the longest frame there is (MPEG 2.5 Layer II at 160 kbit/s and 8000 Hz) and
    // the next header.
    unsigned char head[2888];
    src.pos = layout.start;
    const std::size_t got = src.read(head, sizeof head);
    read_header(head, &layout.first, true); // find_mpeg_audio has seen a header here
    layout.audio = layout.start;
    layout.audio_frame = layout.first;
    if (parse_info_tag(head, got, layout.first, &layout.info)) {
        layout.has_info = true;
        const auto next = static_cast<std::size_t>(layout.first.length);
        layout.audio += next;
        mpeg_frame audio{};
        if (next + 4 <= got && parse_mpeg_header(head + next, &audio) &&
            audio.version == layout.first.version && audio.layer == layout.first.layer &&
            audio.rate == layout.first.rate)
            layout.audio_frame = audio;
        layout.window = gapless_window(layout.info, layout.first);
        if (layout.window.keep >= 0 && !counted_to_the_end(src, layout.start, layout.info) &&
            frames_beyond(src, layout.audio, layout.info.frames, layout.first))
            layout.window.keep = -1; // the music runs on to the end of the file
    }
    src.pos = 0;
    *out = layout;
    return 1;
}
