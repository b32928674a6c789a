#pragma once
// The sharp 4:3 scaling that every host and the capture tool show the emulated mode with:
// where the 4:3 picture lies in an output, and its pixels. The picture is enlarged by
// nearest neighbour to the largest whole multiple of the source that fits, then brought to
// the final size linearly (sampled at pixel centres, clamped at the edges), rows first,
// then columns, in integer arithmetic so that every machine and every host gives the same
// bytes.
#include <cstdint>
#include <vector>

struct sharp_rect {
    int x, y, w, h;
};

// The 4:3 picture in an output of out_w x out_h: as high as the output (as wide, where the
// output is narrower than 4:3), centred; any remainder of a pixel goes below and right.
sharp_rect sharp_place(int out_w, int out_h);

// The largest whole multiple of src within dst on both axes (at least 1).
int sharp_multiple(int src_w, int src_h, int dst_w, int dst_h);

// One final row (or column) from source rows (or columns) a and b.
struct sharp_tap {
    int a, b;
    int weight; // of b, in 256ths; 0 means a alone
};

// The output's pixel layout, as 32-bit words in memory order.
enum sharp_format {
    sharp_xrgb, // 0x00RRGGBB: the emulated surface's own, and SDL's RGB888
    sharp_xbgr, // 0x00BBGGRR: what OpenGL takes without converting
    sharp_rgba, // bytes r, g, b, 255: a canvas's ImageData
};

struct sharp_plan {
    int src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
    int multiple = 1;
    // The output run_sharp writes: dst_h rows of out_w pixels. out_w is dst_w, or src_w
    // where the plan was made narrow and every column is a plain repeat of a source column
    // (a renderer's nearest filter then widens it for free).
    int out_w = 0;
    std::vector<sharp_tap> rows;    // one per output row
    std::vector<sharp_tap> columns; // one per final column (dst_w of them)
};

// For a src_w x src_h frame shown as dst_w x dst_h (all at least 1).
sharp_plan plan_sharp(int src_w, int src_h, int dst_w, int dst_h, bool narrow = false);

// Writes plan.out_w x plan.dst_h pixels from x8r8g8b8 ones (pitches in bytes; the source's
// top byte is ignored).
void run_sharp(const sharp_plan &plan, const void *src, int src_pitch, void *out, int out_pitch,
               sharp_format format);
