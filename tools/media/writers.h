// The file writers the tools share (make-data, ulvo-make, ulvo-capture): JPEG, GIF, PNG, ICO,
// MP3 and WAV,
// each at the default show's settings. Each returns 1 on success, 0 on failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace media {

// Pictures: `rgb` is three bytes a pixel, rows top first.

int write_jpeg(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
               int height);
// Reduces the picture to a palette of its own (at most 256 colours) and writes a GIF.
int write_gif(const std::string &path, const std::vector<std::uint8_t> &rgb, int width, int height);
// `pixels` is `channels` bytes a pixel, 3 (RGB) or 4 (RGBA, not premultiplied); `level` is
// zlib's, 1 (fast) to 9 (small). The bytes depend only on the pixels and the level. Empty on
// failure.
std::vector<std::uint8_t> encode_png(const std::uint8_t *pixels, int width, int height,
                                     int channels, int level);
// RGBA at the smallest.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t> &rgba, int width, int height);
int write_png(const std::string &path, const std::vector<std::uint8_t> &rgba, int width,
              int height);
// A Windows icon of square RGBA images, in the order given: 256 pixels and more stored as
// PNG, smaller ones as 32-bit bitmaps, which every version of Windows reads.
struct icon_image {
    int size;
    std::vector<std::uint8_t> rgba;
};
int write_ico(const std::string &path, const std::vector<icon_image> &images);

// MP3 at the default show's quality (LAME: 192 kbit/s, joint stereo, 44100 Hz), written as it
// is encoded, so that a long song never lies in memory whole. The first frame is an Info frame
// whose LAME tag gives the encoder's delay and padding: decoders that cut them play exactly
// the samples given. Sound at another rate is resampled by LAME.
class mp3_encoder {
  public:
    mp3_encoder() = default;
    ~mp3_encoder();
    mp3_encoder(const mp3_encoder &) = delete;
    mp3_encoder &operator=(const mp3_encoder &) = delete;

    // Starts the file; `rate` is the sound's own, in samples a second.
    int open(const std::string &path, int rate);
    // Interleaved stereo sample frames: 16-bit, or floating point from -1 to 1.
    int add(const std::int16_t *pcm, std::size_t frames);
    int add(const float *pcm, std::size_t frames);
    // Ends the stream, puts the Info frame first and closes the file.
    int finish();

  private:
    int put(int got);
    void *lame_ = nullptr;
    std::FILE *file_ = nullptr;
    std::vector<unsigned char> buffer_;
};

// `pcm` is interleaved 44100 Hz stereo.
int write_mp3(const std::string &path, const std::vector<std::int16_t> &pcm);
int write_wav(const std::string &path, const std::vector<std::int16_t> &pcm);

} // namespace media
