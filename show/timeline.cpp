// The timeline: which phase and picture belong to a music position, and the composition of
// the frame for it, in the show as it always was and in the calm show.

#include "show/show.h"

#include <cstring>

alignas(64) std::uint32_t work_frame[frame_pixels];
alignas(64) std::uint32_t scratch_frame[frame_pixels];
std::uint32_t *image_table[image_count];
int show_calm = 0;

namespace {

// The float with these bits. (memcpy rather than std::bit_cast, which not every standard
// library we build with has.)
float float_from_bits(std::uint32_t bits) {
    float value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 176400 bytes of 44.1 kHz stereo 16-bit audio per second; the factor is the float nearest
// to 1/176400, widened exactly, so the phase changes fall where the show was timed.
const double seconds_per_byte = static_cast<double>(float_from_bits(0x36BE37C6u));

show_phase phase_of(double t) {
    // The title ends on the double value; the later thresholds are compared in float.
    if (t < 15)
        return phase_title;
    const float show_time = static_cast<float>(t);
    if (show_time < 55)
        return phase_fade;
    if (show_time < 68)
        return phase_double_noise;
    return phase_strobe;
}

// Only meaningful in the fade phases, where 15 <= show_time < 68.
int picture_of(double t) {
    return static_cast<int>(static_cast<float>(t)) % picture_count;
}

void copy_frame(std::uint32_t *dst, const std::uint32_t *src) {
    std::memcpy(dst, src, sizeof(std::uint32_t) * frame_pixels);
}

// The calm show keeps the timeline but bounds how much the frame changes in a second: the
// flashing of the later phases comes from noise on the shown frame itself and from a new
// picture every frame, so there the noise goes only on the copy that is mixed back, more
// lightly, and the strobe cross-fades to a new picture every half second. The weights are
// those that keep a one-second window's change as low as the fade phase's.
constexpr int calm_noise_mix = 14;    // of 255: the noisy copy in the double-noise phase
constexpr int calm_strobe_fade = 16;  // of 255 a frame: 86% of the way in half a second at 60 Hz
constexpr float calm_strobe_rate = 2; // new pictures a second

// The strobe's picture: drawn at each half second of show time, never the one before.
std::int64_t calm_strobe_slot = -1;
int calm_strobe_picture = -1;

int calm_strobe_picture_at(float show_time) {
    // No position the clock can give (a 64-bit count of bytes) makes a slot beyond 64 bits.
    const auto slot = static_cast<std::int64_t>(show_time * calm_strobe_rate);
    if (slot != calm_strobe_slot) {
        calm_strobe_slot = slot;
        int next = show_rand() % picture_count;
        while (next == calm_strobe_picture)
            next = show_rand() % picture_count;
        calm_strobe_picture = next;
    }
    return calm_strobe_picture;
}

// Moves a little towards the current picture, then mixes back a noisy copy of the result. In
// the double-noise phase a second noise goes on `second_noise` (the frame itself in the show as
// it always was, only the copy in the calm show), and the copy is mixed back by `double_mix`.
void compose_fade_frame(double t, show_phase phase, std::uint32_t *second_noise, int double_mix) {
    blend_frame(work_frame, image_table[picture_of(t)], frame_pixels, 10);
    copy_frame(scratch_frame, work_frame);
    noise_frame(scratch_frame, static_cast<std::uint32_t>(show_rand()));
    if (phase == phase_double_noise)
        noise_frame(second_noise, static_cast<std::uint32_t>(show_rand()));
    blend_frame(work_frame, scratch_frame, frame_pixels,
                phase == phase_double_noise ? double_mix : 20);
}

} // namespace

double position_seconds(std::int64_t position) {
    return static_cast<double>(position) * seconds_per_byte;
}

show_phase timeline_phase(std::int64_t position) {
    return phase_of(position_seconds(position));
}

int fade_picture(std::int64_t position) {
    return picture_of(position_seconds(position));
}

void compose_frame(std::int64_t position) {
    const double t = position_seconds(position);
    const show_phase phase = phase_of(t);
    switch (phase) {
    case phase_title:
        copy_frame(work_frame, image_table[title_slot]);
        break;
    case phase_fade:
    case phase_double_noise:
        if (show_calm)
            compose_fade_frame(t, phase, scratch_frame, calm_noise_mix);
        else
            compose_fade_frame(t, phase, work_frame, 20);
        break;
    case phase_strobe:
        if (show_calm)
            blend_frame(work_frame, image_table[calm_strobe_picture_at(static_cast<float>(t))],
                        frame_pixels, calm_strobe_fade);
        else
            copy_frame(work_frame, image_table[show_rand() % picture_count]);
        break;
    }
}
