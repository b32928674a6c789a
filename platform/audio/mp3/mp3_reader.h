#pragma once
// The MP3 reader that every decoder opens its file with: the bytes (a part of a file, or of
// memory), where the audio starts past ID3v2 tags, the MPEG frame headers (rate, channels,
// bit rate, length), and the Xing/Info frame with its LAME tag, which says which decoded
// samples are the encoder's, not the music. The only place these fields are parsed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// A part of a file or of memory, read at a position that moves on with each read.
class mp3_source {
  public:
    // `length` bytes of the file `name` from `offset` (0: to its end). Null when the file is
    // missing or holds nothing from `offset` on.
    static std::unique_ptr<mp3_source> open_file(const char *name, std::uint64_t offset,
                                                 std::uint64_t length);
    // `length` bytes at `bytes`, which must outlive the source. Null for no bytes.
    static std::unique_ptr<mp3_source> open_memory(const void *bytes, std::uint64_t length);

    ~mp3_source();
    mp3_source(const mp3_source &) = delete;
    mp3_source &operator=(const mp3_source &) = delete;

    // Up to `count` bytes from the position on; fewer only at the end.
    std::size_t read(void *out, std::size_t count);

    // From here on, the source is what lay from `offset` on (where the audio starts).
    void skip_start(std::uint64_t offset);

    std::uint64_t size() const { return size_; }
    std::uint64_t pos = 0; // where the next read starts, from 0 to size()

  private:
    mp3_source() = default;
    std::FILE *file_ = nullptr;
    const unsigned char *memory_ = nullptr;
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
};

// Where the MPEG audio of `source` begins, or -1: right after its ID3v2 tags and the zero
// padding some taggers leave after them, where three frames of one format follow (or fewer
// up to the end of the file or its ID3v1 tag). A decoder that hunts through junk for
// something that looks like a frame finds one in most programs and many other binary files
// (their repetitive code chains into frame-like headers), so the audio must begin the file.
std::int64_t find_mpeg_audio(mp3_source &source);

struct mpeg_frame {
    int version;     // 10 for MPEG 1, 20 for MPEG 2, 25 for MPEG 2.5
    int layer;       // 1, 2 or 3
    int bitrate;     // bits per second
    int rate;        // samples per second
    int channels;    // 1 or 2
    int length;      // bytes, padding included
    int block_bytes; // bytes without padding
};

// Reads the four header bytes at `p`. 0 when they are not a valid header (no sync, a
// reserved version, layer, rate or bit rate, or the free format, which has no fixed length).
int parse_mpeg_header(const unsigned char *p, mpeg_frame *out);

// The size of an ID3v2 tag at the start of `data` (header and footer included), or 0.
std::size_t id3v2_size(const unsigned char *data, std::size_t size);

// What a Xing or Info frame says of the audio frames after it.
struct info_tag {
    std::int64_t frames; // how many follow it; -1 when it does not say
    int delay;           // samples the encoder put before the music; -1 without a LAME tag
    int padding;         // samples it put after the music; -1 without a LAME tag
    std::int64_t bytes;  // of the audio, this frame included; -1 when it does not say
};

// Whether the frame `f` at `frame` (`size` bytes of which are at hand) is a Xing or Info
// frame, which holds no audio; 0 when it is an audio frame.
int parse_info_tag(const unsigned char *frame, std::size_t size, const mpeg_frame &f,
                   info_tag *out);

// Samples per channel in one frame of this version and layer.
int samples_per_frame(const mpeg_frame &f);

// A decoder that does not remove the encoder's samples itself delivers, at the file's own
// rate, `skip` samples before the music, then `keep` of the music (-1: to the end), then the
// rest. Its output lags the input by the synthesis filter's 529 samples, which the encoder's
// delay does not count; the padding does, so the decoder's last frame holds them.
struct sample_window {
    std::int64_t skip;
    std::int64_t keep;
};

// The window a LAME tag gives; everything (0, -1) without one or for numbers that do not fit.
sample_window gapless_window(const info_tag &tag, const mpeg_frame &f);

// What every decoder starts from: where a file's MPEG audio lies, what it is, and which of
// its decoded samples are the music. One reading of the file for every system, so that each
// accepts, refuses and times a file alike.
struct mp3_layout {
    std::uint64_t start;    // the first frame, past ID3v2 tags and the zeros after them
    mpeg_frame first;       // its header; bitrate 0 and no length in the free format
    bool has_info;          // the first frame is a Xing or Info frame, which holds no audio
    info_tag info;          // what it says; {-1, -1, -1, -1} without one
    std::uint64_t audio;    // the first frame of audio: `start`, or the frame after the tag's
    mpeg_frame audio_frame; // its header (a VBR file's tag frame has a bit rate of its own)
    sample_window window;   // of the samples decoded from `audio` on, those of the music
};

// The layout of what `source` holds, or 0 when it does not begin with MPEG audio (past its
// ID3v2 tags; see find_mpeg_audio). Where the tag's byte count ends the file (or meets its
// ID3v1 tag), only the head is read; otherwise the frames are walked to the end of those the
// tag counts, to see whether more follow (files joined end to end), which play too.
int read_mp3_layout(mp3_source &source, mp3_layout *out);

// Cuts a stream of decoded sample frames down to a window, block by block.
class sample_trim {
  public:
    explicit sample_trim(sample_window window = {0, -1}) : window_(window) { reset(); }

    // Back to the stream's start.
    void reset() {
        to_skip_ = window_.skip;
        to_keep_ = window_.keep;
    }

    // Of the next `frames` frames, how many to pass on, starting at `*first`.
    std::size_t pass(std::size_t frames, std::size_t *first);

    // Whether the window's end has passed: nothing more will be passed on.
    bool done() const { return to_keep_ == 0; }

  private:
    sample_window window_;
    std::int64_t to_skip_ = 0;
    std::int64_t to_keep_ = -1;
};
