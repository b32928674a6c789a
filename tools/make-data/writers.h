// File writers of make-data: JPEG, GIF, PNG, ICO, MP3 and WAV. Each returns 1 on success, 0 on
// failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace md {

int write_jpeg(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
               int height);
// Reduces the picture to a palette of its own (at most 256 colours) and writes a GIF.
int write_gif(const std::string &path, const std::vector<std::uint8_t> &rgb, int width, int height);
// `rgba` is four bytes a pixel, not premultiplied. PNG bytes depend only on the pixels.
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
// `pcm` is interleaved 44100 Hz stereo.
int write_mp3(const std::string &path, const std::vector<std::int16_t> &pcm);
int write_wav(const std::string &path, const std::vector<std::int16_t> &pcm);

} // namespace md
