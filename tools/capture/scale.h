#pragma once
// The capture's picture at --scale N: the show's 320x200 frame as the full-screen host shows
// it on a 4:3 screen, through the hosts' own sharp scaling (platform/host/sharp_scale.h), so
// that a capture has exactly the pixels a viewer sees.

#include "platform/host/sharp_scale.h"

#include <cstdint>

class sharp_scaler {
  public:
    sharp_scaler(int src_width, int src_height, int dst_width, int dst_height)
        : plan_(plan_sharp(src_width, src_height, dst_width, dst_height)) {}

    // dst receives dst_width * dst_height pixels 0x00RRGGBB; the top byte of src is ignored.
    void scale(const std::uint32_t *src, std::uint32_t *dst) const {
        run_sharp(plan_, src, plan_.src_w * 4, dst, plan_.dst_w * 4, sharp_xrgb);
    }

    int dst_width() const { return plan_.dst_w; }
    int dst_height() const { return plan_.dst_h; }

  private:
    sharp_plan plan_;
};

// The size of the 4:3 picture at a given scale: scale * 320 wide, scale * 240 high.
constexpr int scaled_width(int scale) {
    return 320 * scale;
}
constexpr int scaled_height(int scale) {
    return 240 * scale;
}
