#pragma once
// A picture made into one of the show's frames: laid over black, then scaled by pixman's
// separable convolution (area averaging, or linear interpolation when growing; never the
// nearest pixel) to where the rules place it in 320x200.

#include "tools/make/read_picture.h"

#include <cstdint>
#include <vector>

// The frame as 320x200 RGB, three bytes a pixel, rows top first. The picture's pixels are
// laid over black in place. 0 when pixman cannot work (out of memory).
int make_frame(picture *source, bool fill, std::vector<std::uint8_t> *rgb);
