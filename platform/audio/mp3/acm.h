#pragma once
// The Windows decoder: an MP3 decoded as it plays by the system's MP3 codec through the Audio
// Compression Manager, delivered as 44100 Hz stereo signed 16-bit. The file is read through a
// fixed window, so memory does not grow with its length. It starts from the reader's layout, as
// libmpg123 does on Linux: the same files are accepted, from the same frame, with the same
// samples of the encoder's delay and padding left out, so a file's positions are the same on
// both systems. The codec plays MPEG 1, 2 and 2.5 Layer III at a fixed bit rate; Layer I and
// II and the free format, which the other systems play, open no stream here.
#include "platform/audio/mp3/decoder.h"
#include "platform/audio/mp3/mp3_reader.h"
#include "platform/audio/mp3/resample.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class acm_decoder final : public mp3_decoder {
  public:
    // What the reader opened. Null when it does not begin with MPEG audio (past its ID3v2
    // tags) or holds audio the codec does not play (above).
    static std::unique_ptr<acm_decoder> open(std::unique_ptr<mp3_source> source);
    // `length` bytes of the file `name` from `offset` (0: to the end of the file). Null
    // when the file is missing or open() refuses it.
    static std::unique_ptr<acm_decoder> open_file(const char *name, std::uint64_t offset,
                                                  std::uint64_t length);
    // From `length` bytes in memory, which must outlive the stream.
    static std::unique_ptr<acm_decoder> open_memory(const void *bytes, std::uint64_t length);

    ~acm_decoder() override;
    acm_decoder(const acm_decoder &) = delete;
    acm_decoder &operator=(const acm_decoder &) = delete;

    // Back to the beginning. 0 when the codec can no longer be opened.
    int restart() override;

    // Up to `bytes` bytes (a multiple of 4) of 44100 Hz stereo s16; fewer only at the end.
    std::size_t read(unsigned char *out, std::size_t bytes) override;

  private:
    explicit acm_decoder(std::unique_ptr<mp3_source> src);
    int open_codec();
    void close_codec();
    void decode_more();

    std::unique_ptr<mp3_source> source_;
    std::uint64_t audio_start_ = 0; // the layout's first frame of audio
    int rate_ = 0;
    int channels_ = 0;
    int bitrate_ = 0;
    int block_bytes_ = 0;
    void *codec_ = nullptr; // HACMSTREAM
    bool codec_started_ = false;
    bool input_ended_ = false;
    bool ended_ = false;
    resampler resampler_{pcm_rate, pcm_channels};
    sample_trim trim_;
    std::vector<unsigned char> input_;   // compressed bytes not yet taken by the codec
    std::vector<unsigned char> decoded_; // one conversion's output at the file's own format
    std::vector<std::int16_t> pending_;  // 44100 Hz stereo, not yet read
    std::size_t pending_start_ = 0;      // in bytes
};
