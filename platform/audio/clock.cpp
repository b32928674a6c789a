// The playback position's arithmetic (see clock.h).
#include "platform/audio/clock.h"

#include <algorithm>

play_clock::play_clock(std::uint64_t ticks_per_second) : ticks_per_second_(ticks_per_second) {}

void play_clock::restart() {
    anchor_ = 0;
    total_ = 0;
    last_bytes_ = 0;
    callback_time_ = 0;
    called_ = false;
    reported_ = 0;
}

std::uint64_t play_clock::estimate(std::uint64_t now, bool past_handed) const {
    if (!called_)
        return 0;
    const std::uint64_t in_flight = total_ - anchor_;
    const std::uint64_t bytes =
        now > callback_time_ ? play_bytes_in(now - callback_time_, ticks_per_second_) : 0;
    return anchor_ + (past_handed ? bytes : std::min(bytes, in_flight));
}

void play_clock::handed(std::uint64_t now, std::uint64_t bytes) {
    // Run on from where the count has got to; but a device that asks for more has
    // certainly played all it was given before the previous callback.
    anchor_ = std::max({estimate(now), reported_, total_ - last_bytes_});
    total_ += bytes;
    last_bytes_ = bytes;
    callback_time_ = now;
    called_ = true;
}

std::uint64_t play_clock::position(std::uint64_t now, bool past_handed) {
    reported_ = std::max(reported_, estimate(now, past_handed));
    return reported_;
}

std::uint64_t heard_bytes(const audio_timing &timing, play_clock &callbacks, std::uint64_t now) {
    std::uint64_t heard;
    if (timing.counted) {
        heard = timing.played - timing.played % pcm_frame_bytes;
        if (timing.running && now > timing.counted_at)
            heard += play_bytes_in(now - timing.counted_at, callbacks.ticks_per_second());
    } else {
        const std::uint64_t handed = callbacks.position(now, timing.lost);
        const std::uint64_t latency =
            timing.latency + (pcm_frame_bytes - timing.latency % pcm_frame_bytes) %
                                 pcm_frame_bytes; // whole frames, rounded up
        heard = handed > latency ? handed - latency : 0;
    }
    return timing.lost ? heard : std::min(heard, callbacks.handed_total());
}

void stream_position::handed(std::uint64_t device_offset, std::uint64_t bytes) {
    if (!started_) {
        started_ = true;
        start_ = device_offset;
    }
    handed_ += bytes;
}

std::uint64_t stream_position::position(std::uint64_t heard, bool past_handed) {
    if (started_) {
        const std::uint64_t into = heard > start_ ? heard - start_ : 0;
        reported_ = std::max(reported_, past_handed && !ended_ ? into : std::min(into, handed_));
        // Once it has ended it is never past its end, not even where it ran on by the clock
        // while the device was gone, past a length no one knew until it was read.
        if (ended_)
            reported_ = std::min(reported_, handed_);
    }
    return reported_;
}
