// The rules of a show made from anyone's pictures: slots, name order, orientation, alpha and
// placement at 4:3.
#include "tools/make/show_rules.h"

#include <cctype>
#include <cstddef>

std::vector<int> slot_pictures(int count) {
    std::vector<int> slots;
    if (count <= 0)
        return slots;
    slots.resize(picture_count);
    for (int shown = 0; shown < picture_count; ++shown) {
        // The shown-th picture of the fade: in turn while they last, else the nearest to an
        // even step from the first to the last (halves rounded up).
        const std::int64_t n = count;
        const int picture = count <= picture_count
                                ? shown % count
                                : static_cast<int>((shown * (n - 1) * 2 + (picture_count - 1)) /
                                                   (2 * (picture_count - 1)));
        slots[static_cast<std::size_t>((first_shown_slot + shown) % picture_count)] = picture;
    }
    return slots;
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// -1, 0 or 1 as the runs of digits a[i..) and b[j..) compare by value; moves i and j past them.
int compare_numbers(const std::string &a, std::size_t &i, const std::string &b, std::size_t &j) {
    while (i < a.size() && a[i] == '0')
        ++i;
    while (j < b.size() && b[j] == '0')
        ++j;
    const std::size_t a_start = i, b_start = j;
    while (i < a.size() && is_digit(a[i]))
        ++i;
    while (j < b.size() && is_digit(b[j]))
        ++j;
    // Without leading zeros, the longer number is the larger; of equal length, the first
    // digit that differs tells.
    if (i - a_start != j - b_start)
        return i - a_start < j - b_start ? -1 : 1;
    for (std::size_t k = 0; k < i - a_start; ++k)
        if (a[a_start + k] != b[b_start + k])
            return a[a_start + k] < b[b_start + k] ? -1 : 1;
    return 0;
}

} // namespace

bool natural_less(const std::string &a, const std::string &b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            const int order = compare_numbers(a, i, b, j);
            if (order != 0)
                return order < 0;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size(); // the one that ends first
    return a < b;
}

orientation_steps orientation_of(int exif_orientation) {
    switch (exif_orientation) {
    case 2: // mirrored
        return {false, true, false};
    case 3: // turned half round
        return {false, true, true};
    case 4: // mirrored top to bottom
        return {false, false, true};
    case 5: // mirrored across the main diagonal
        return {true, false, false};
    case 6: // stored a quarter turn anticlockwise: shown turned clockwise
        return {true, true, false};
    case 7: // mirrored across the other diagonal
        return {true, true, true};
    case 8: // stored a quarter turn clockwise: shown turned anticlockwise
        return {true, false, true};
    default:
        return {false, false, false};
    }
}

void turn_upright(const std::uint32_t *stored, int width, int height, int exif_orientation,
                  std::uint32_t *upright) {
    const orientation_steps steps = orientation_of(exif_orientation);
    const int upright_width = steps.swap ? height : width;
    const int upright_height = steps.swap ? width : height;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t *row = stored + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            int ux = steps.swap ? y : x;
            int uy = steps.swap ? x : y;
            if (steps.flip_x)
                ux = upright_width - 1 - ux;
            if (steps.flip_y)
                uy = upright_height - 1 - uy;
            upright[static_cast<std::size_t>(uy) * upright_width + ux] = row[x];
        }
    }
}

std::uint32_t over_black(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((argb >> shift & 0xFF) * alpha + 127) / 255 << shift;
    return out;
}

placement place_picture(int width, int height, bool fill) {
    // Seen at 4:3 the frame is 320 units wide and 240 tall: a column is one unit wide, a row
    // 1.2 units tall. Whether the picture is wider than 4:3 decides which side meets the
    // frame's; the other side is rounded to whole pixels (halves up), at least one.
    const std::int64_t w = width, h = height;
    const bool wide = w * 3 >= h * 4;
    placement p{0, 0, frame_width, frame_height, 0.0, 0.0, double(width), double(height)};
    if (fill) {
        if (wide) {
            p.src_width = double(h) * 4 / 3;
            p.src_x = (double(w) - p.src_width) / 2;
        } else {
            p.src_height = double(w) * 3 / 4;
            p.src_y = (double(h) - p.src_height) / 2;
        }
        return p;
    }
    if (wide) {
        // 320 columns; 320 * h / w units tall, over 1.2 units a row.
        const std::int64_t rows = (1600 * h + 3 * w) / (6 * w);
        p.height = rows < 1 ? 1 : static_cast<int>(rows);
        p.y = (frame_height - p.height) / 2;
    } else {
        // 200 rows, 240 units; 240 * w / h units wide, a unit a column.
        const std::int64_t columns = (480 * w + h) / (2 * h);
        p.width = columns < 1 ? 1 : static_cast<int>(columns);
        p.x = (frame_width - p.width) / 2;
    }
    return p;
}
