#pragma once
// The native decoder: an MP3 decoded as it plays (libmpg123), delivered as 44100 Hz stereo signed
// 16-bit whatever its own rate and channel count: mono is doubled, other rates are resampled
// (libsyn123). Memory does not depend on the file's length: the file is read through a
// fixed window and every buffer is sized for one MPEG frame.
#include "platform/audio/mp3/decoder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct mpg123_handle_struct;
struct syn123_struct;

class libmpg123_decoder final : public mp3_decoder {
  public:
    // What the reader opened, decoded from its layout's first frame of audio on. Null when it
    // does not begin with MPEG audio (past its ID3v2 tags) or libmpg123 cannot start on it.
    static std::unique_ptr<libmpg123_decoder> open(std::unique_ptr<mp3_source> source);
    // From a file: `length` bytes at `offset` (0: to the end). Null when the file is
    // missing, empty, or does not begin with MPEG audio (past its ID3v2 tags).
    static std::unique_ptr<libmpg123_decoder> open_file(const char *name, std::uint64_t offset,
                                                        std::uint64_t length);
    // From `length` bytes in memory, which must outlive the stream.
    static std::unique_ptr<libmpg123_decoder> open_memory(const void *bytes, std::uint64_t length);

    ~libmpg123_decoder() override;
    libmpg123_decoder(const libmpg123_decoder &) = delete;
    libmpg123_decoder &operator=(const libmpg123_decoder &) = delete;

    int restart() override;
    std::size_t read(unsigned char *out, std::size_t bytes) override;

    // The file's own format, as found at its start.
    long source_rate() const { return source_rate_; }
    int source_channels() const { return source_channels_; }

  private:
    explicit libmpg123_decoder(std::unique_ptr<mp3_source> src);
    int open_decoder();
    int start_format();
    void decode_more();

    std::unique_ptr<mp3_source> source_;
    mpg123_handle_struct *decoder_ = nullptr;
    syn123_struct *resampler_ = nullptr;
    long rate_ = 0;    // what the decoder currently delivers
    int encoding_ = 0; // s16 at 44100 (passed through), float otherwise (resampled)
    long source_rate_ = 0;
    int source_channels_ = 0;
    bool ended_ = false;
    sample_trim trim_;           // the layout's window, at the file's own rate
    std::vector<float> decoded_; // one call of the decoder (s16 or float)
    std::vector<float> resampled_;
    std::vector<std::int16_t> pending_; // output not yet read
    std::size_t pending_start_ = 0;     // in bytes
    std::size_t pending_end_ = 0;
};
