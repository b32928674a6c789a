#pragma once
// Photos as a phone leaves them, for the tests of ulvo-make on a whole folder: a 4000x3000
// JPEG, two JPEGs stored on their side with EXIF orientations 6 and 8, a HEIC with its own
// turn, a phone's screenshot as a PNG with a transparent border, a panorama, and a broken
// JPEG among them; and a FLAC song. Each photo, upright, is four quarters of its own colours.

#include <cstdint>
#include <string>
#include <vector>

struct phone_photo {
    std::string name;
    bool broken = false;
    // Where it lies in a frame when fitted (seen at 4:3 it keeps its shape), worked out by
    // hand from its upright size.
    int x = 0, y = 0, width = 0, height = 0;
    // Its quarters upright, 0xRRGGBB: top left, top right, bottom left, bottom right.
    std::uint32_t quarters[4] = {};
    // Rows and columns of the fitted picture, from each edge, that its transparent border
    // leaves black (the screenshot's).
    int border = 0;
};

// Writes the photos into `folder`; returns them in the order a folder's names are taken.
std::vector<phone_photo> write_phone_photos(const std::string &folder);

// A FLAC song of `seconds` at 48000 Hz stereo, a quiet chord; false if it cannot be written.
bool write_flac_song(const std::string &path, double seconds);
