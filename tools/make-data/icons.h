// The program's icons: the title's art, sun, grid and a chrome U, in a square, at the sizes
// that desktops, Windows and the web page ask for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace md {

// The square PNG sizes written as ulvo-SIZE.png.
constexpr int icon_sizes[] = {16, 32, 48, 64, 128, 192, 256, 512};
// The sizes the Windows icon holds.
constexpr int ico_sizes[] = {16, 32, 48, 256};

// Fills `rgba` with the icon, `size` pixels square, four bytes a pixel: a rounded square
// with transparent corners or, `maskable`, the whole square opaque with the letter inside
// the middle circle that a launcher's mask always keeps.
void draw_icon(int size, bool maskable, std::vector<std::uint8_t> &rgba);

// Writes ulvo-SIZE.png for every size, ulvo-512-maskable.png and ulvo.ico into `dir`.
// Returns 1 on success, 0 (having said which file) on failure.
int write_icons(const std::string &dir);

} // namespace md
