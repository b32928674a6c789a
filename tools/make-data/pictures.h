// The default show's pictures: 29 numbered ones and the title, drawn as 320x200 RGB.
#pragma once

#include "show/show.h"

#include <cstdint>
#include <vector>

namespace md {

// The show's own frame and count of numbered pictures.
constexpr int picture_width = frame_width;
constexpr int picture_height = frame_height;
using ::picture_count;

// Fills `rgb` with picture `number` (0..28): 320x200, three bytes a pixel, top row first.
void draw_picture(int number, std::vector<std::uint8_t> &rgb);

// The title: the word ULVO, 320x200 RGB, to be reduced to a palette for the GIF.
void draw_title(std::vector<std::uint8_t> &rgb);

// The title's art at (x, y) of its 320x200 frame with only the first letter, U, drawn
// `scale` times its size and centred on the frame's middle, for the icons. `out` gets red,
// green and blue, 0..255 (not rounded).
void title_letter_at(double x, double y, double scale, double out[3]);

} // namespace md
