// Making a frame from a picture with pixman: the picture over black as an opaque image, scaled
// to the part of the frame the rules give it from the part of it they show there, by pixman's
// separable convolution: the average over the area each frame pixel covers when shrinking,
// linear interpolation when growing. Kernels with negative lobes (Lanczos, cubic) are not
// used: Debian 12's pixman (0.42) does not clamp a convolution's negative result, which wraps
// round to a bright value (green specks along dark lines, seen on the default show's 05.jpg).
// The axes are scaled one after the other: pixman convolves each output pixel with the whole
// two-dimensional window at once, which for a photo of thousands of pixels costs many times
// more than two passes of one row or column each.
#include "tools/make/frame.h"

#include "tools/make/show_rules.h"

#include <pixman.h>

#include <cstdlib>

namespace {

// One axis of a pass: frame pixel i shows the source at offset + (i + 0.5) * scale.
struct axis {
    double scale = 1, offset = 0;
    bool kept = true; // left as it is in this pass
};

void kernels(const axis &a, pixman_kernel_t *reconstruct, pixman_kernel_t *sample, int *bits) {
    // 256 positions between two pixels: where a frame pixel's area falls among the source's
    // is then off by 1/512 of a pixel at most, less than a level of any colour.
    *bits = 8;
    if (a.kept) {
        *reconstruct = PIXMAN_KERNEL_BOX; // one tap: the pixel itself
        *sample = PIXMAN_KERNEL_IMPULSE;
        *bits = 0;
    } else if (a.scale > 1) {
        *reconstruct = PIXMAN_KERNEL_BOX; // the source pixels as the squares they are,
        *sample = PIXMAN_KERNEL_BOX;      // averaged over each frame pixel's width
    } else {
        *reconstruct = PIXMAN_KERNEL_LINEAR;
        *sample = PIXMAN_KERNEL_IMPULSE;
    }
}

// Scales `from` into the rectangle (x, y, width, height) of `to`. The picture's edge pixels
// go on beyond it, so that its edge is not dimmed by what lies outside.
int convolve(pixman_image_t *from, pixman_image_t *to, int x, int y, int width, int height,
             const axis &ax, const axis &ay) {
    pixman_kernel_t reconstruct_x, sample_x, reconstruct_y, sample_y;
    int bits_x = 0, bits_y = 0;
    kernels(ax, &reconstruct_x, &sample_x, &bits_x);
    kernels(ay, &reconstruct_y, &sample_y, &bits_y);
    int values = 0;
    pixman_fixed_t *filter = pixman_filter_create_separable_convolution(
        &values, pixman_double_to_fixed(ax.scale), pixman_double_to_fixed(ay.scale), reconstruct_x,
        reconstruct_y, sample_x, sample_y, bits_x, bits_y);
    if (!filter)
        return 0;
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    transform.matrix[0][0] = pixman_double_to_fixed(ax.scale);
    transform.matrix[0][2] = pixman_double_to_fixed(ax.offset);
    transform.matrix[1][1] = pixman_double_to_fixed(ay.scale);
    transform.matrix[1][2] = pixman_double_to_fixed(ay.offset);
    const int ok =
        pixman_image_set_transform(from, &transform) &&
        pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, filter, values);
    std::free(filter);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    if (ok)
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, x, y, width, height);
    return ok;
}

} // namespace

int make_frame(picture *source, bool fill, std::vector<std::uint8_t> *rgb) {
    for (std::uint32_t &p : source->argb)
        p = over_black(p);
    const placement place = place_picture(source->width, source->height, fill);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(frame_width) * frame_height, 0);
    // Across first, into place.width columns of every source row; then down, into the frame.
    std::vector<std::uint32_t> across(static_cast<std::size_t>(place.width) * source->height);
    pixman_image_t *from = pixman_image_create_bits(PIXMAN_x8r8g8b8, source->width, source->height,
                                                    source->argb.data(), source->width * 4);
    pixman_image_t *middle = pixman_image_create_bits(PIXMAN_x8r8g8b8, place.width, source->height,
                                                      across.data(), place.width * 4);
    pixman_image_t *to = pixman_image_create_bits(PIXMAN_x8r8g8b8, frame_width, frame_height,
                                                  frame.data(), frame_width * 4);
    const axis across_x{place.src_width / place.width, place.src_x, false};
    const axis down_y{place.src_height / place.height, place.src_y, false};
    const int ok =
        from && middle && to &&
        convolve(from, middle, 0, 0, place.width, source->height, across_x, axis{}) &&
        convolve(middle, to, place.x, place.y, place.width, place.height, axis{}, down_y);
    for (pixman_image_t *image : {from, middle, to})
        if (image)
            pixman_image_unref(image);
    if (!ok)
        return 0;
    rgb->resize(frame.size() * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        (*rgb)[i * 3] = static_cast<std::uint8_t>(frame[i] >> 16);
        (*rgb)[i * 3 + 1] = static_cast<std::uint8_t>(frame[i] >> 8);
        (*rgb)[i * 3 + 2] = static_cast<std::uint8_t>(frame[i]);
    }
    return 1;
}
