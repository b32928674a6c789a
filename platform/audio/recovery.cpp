// The device's recovery as a state machine (see recovery.h).
#include "platform/audio/recovery.h"

#include "platform/audio/pcm/play_time.h"

#include <algorithm>

namespace {

// Where the clock stands within a sound and its device's, in bytes: 5 ms, within which the
// clock takes the sound's place; one frame of the display (16.7 ms), beyond which a sound
// later than the clock is skipped forward rather than met by running the clock slow.
constexpr std::uint64_t near_bytes = pcm_bytes_per_second / 200 / pcm_frame_bytes * pcm_frame_bytes;
constexpr std::uint64_t frame_bytes = pcm_bytes_per_second / 60 / pcm_frame_bytes * pcm_frame_bytes;

} // namespace

// The carried clock's reading at `carried_at`, run on by real time, 2% faster or slower while
// `slew` says so. Run on from that one reading, not from every query's, so that no rounding
// to whole frames adds up however often the clock is read.
std::uint64_t device_recovery::carried_clock(std::uint64_t now) const {
    const std::uint64_t ticks = now > carried_at_ ? now - carried_at_ : 0;
    std::uint64_t bytes = play_bytes_in(ticks, ticks_per_second_);
    if (slew_ != 0)
        bytes =
            bytes / pcm_frame_bytes * static_cast<std::uint64_t>(50 + slew_) / 50 * pcm_frame_bytes;
    return carried_ + bytes;
}

void device_recovery::carry_from(std::uint64_t reading, std::uint64_t now, int slew) {
    carried_ = reading;
    carried_at_ = now;
    slew_ = slew;
}

std::uint64_t device_recovery::clock(std::uint64_t heard, bool lost, std::uint64_t now) {
    if (lost && phase_ != phase::lost) {
        // Real time from what was heard last; a clock running fast or slow runs true now,
        // since there is no sound to meet.
        if (phase_ == phase::playing)
            carry_from(base_ + heard, now, 0);
        else if (slew_ != 0)
            carry_from(carried_clock(now), now, 0);
        phase_ = phase::lost; // and a skip not yet made or heard is forgotten
    }
    switch (phase_) {
    case phase::playing:
        return base_ + heard;
    case phase::lost:
        return carried_clock(now);
    default:
        return meet(heard, now);
    }
}

// A new device after a loss, on the carried clock: weighs its sound against the clock once it
// has been heard and no skip is waiting for a fill.
std::uint64_t device_recovery::meet(std::uint64_t heard, std::uint64_t now) {
    const std::uint64_t free = carried_clock(now);
    if (heard == 0 || phase_ == phase::skipping)
        return free;
    if (phase_ == phase::silent) {
        phase_ = phase::converging; // heard: from the next fill on, the music is the clock's
    } else if (phase_ == phase::skipped) {
        if (heard < shift_at_)
            return free; // the sound before the skip still plays: the clock runs on
        base_ += shift_; // the skipped music's place has been heard
        shift_ = 0;
        phase_ = phase::converging;
    }
    const std::uint64_t sound = base_ + heard;
    if (sound + frame_bytes < free) {
        skip_ = free - sound; // whole frames, as both are
        phase_ = phase::skipping;
        if (slew_ != 0)
            carry_from(free, now, 0);
        return free;
    }
    if (sound + near_bytes >= free && sound <= free + near_bytes) {
        phase_ = phase::playing;
        return std::max(sound, free);
    }
    // The clock runs 2% fast or slow until it is within 5 ms of the sound.
    if (const int toward = sound > free ? 1 : -1; toward != slew_)
        carry_from(free, now, toward);
    return free;
}

void device_recovery::reopened(std::uint64_t base) {
    base_ = base;
    phase_ = phase::silent;
}

std::uint64_t device_recovery::take_skip(std::uint64_t handed) {
    if (phase_ != phase::skipping)
        return 0;
    const std::uint64_t bytes = skip_;
    skip_ = 0;
    shift_ = bytes;
    shift_at_ = handed;
    phase_ = phase::skipped;
    return bytes;
}
