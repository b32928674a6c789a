#pragma once
// The rules by which ulvo-make turns anyone's pictures into the show's: which picture each
// numbered slot holds, the order of a folder's files, how a picture is turned upright, how it
// lies over black, and where it lies in the 320x200 frame, which the show is seen at 4:3 (each
// pixel 1.2 times as tall as wide). Pure functions, each with its cases in
// tests/make_rules.txt, a table that the web page's own version of these rules can be held to.

#include "show/show.h" // the show's frame and its picture_count numbered pictures

#include <cstdint>
#include <string>
#include <vector>

constexpr int first_shown_slot = 15; // the fade opens at 15 s on the picture 15 s mod 29

// For each slot 0..28, which of `count` pictures (numbered in the order given) it holds: the
// first in slot 15, the first one the fade shows, and the rest after it round the slots.
// Fewer than 29 repeat in order; of more, 29 are chosen evenly, the first and the last among
// them. Empty for no pictures.
std::vector<int> slot_pictures(int count);

// Natural name order, for a folder's files: runs of digits compare by their value (IMG_2
// before IMG_10), other letters without regard to case; names equal so far keep their bytes'
// order, so that no two names tie.
bool natural_less(const std::string &a, const std::string &b);

// How a stored picture is turned upright by its EXIF orientation (1 to 8; any other value is
// 1): in three steps, each taken or not, in this order.
struct orientation_steps {
    bool swap;   // the stored rows become columns: the upright picture is H x W
    bool flip_x; // then mirrored left to right
    bool flip_y; // then top to bottom
};
orientation_steps orientation_of(int exif_orientation);

// The upright picture of `stored` (width x height pixels, rows top first) into `upright`,
// whose size is height x width where the orientation swaps the axes.
void turn_upright(const std::uint32_t *stored, int width, int height, int exif_orientation,
                  std::uint32_t *upright);

// A pixel 0xAARRGGBB (not premultiplied) laid over black: 0x00RRGGBB, each channel times the
// alpha, rounded.
std::uint32_t over_black(std::uint32_t argb);

// Where a picture of width x height square pixels lies in the frame so that, seen at 4:3, it
// keeps its shape: fitted whole and centred on black, or with `fill` cropped (centred) to
// cover the frame.
struct placement {
    int x, y, width, height;                    // in the frame; outside it is black
    double src_x, src_y, src_width, src_height; // the part of the picture shown there
};
placement place_picture(int width, int height, bool fill);
