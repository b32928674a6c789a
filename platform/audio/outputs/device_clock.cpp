// The waveOut output's smoothing of the device's coarse count (see device_clock.h).
#include "platform/audio/outputs/device_clock.h"

#include <algorithm>

// Whole sample frames of audio that play from `since` to `now`.
std::uint64_t device_clock::bytes_in(std::uint64_t now, std::uint64_t since) const {
    return now > since ? play_bytes_in(now - since, ticks_per_second_) : 0;
}

std::uint64_t device_clock::position(std::uint64_t now, std::uint64_t played, std::uint64_t given,
                                     bool running) {
    if (!anchored_ || played != anchor_played_) {
        anchored_ = true;
        anchor_played_ = played;
        anchor_time_ = now;
    }
    std::uint64_t estimate = anchor_played_;
    if (running)
        estimate += std::min(bytes_in(now, anchor_time_), max_lead);
    estimate = std::min(estimate, given);
    if (reported_once_)
        estimate = std::min(estimate, reported_ + 2 * bytes_in(now, reported_time_));
    estimate -= estimate % frame_bytes;
    reported_ = std::max(reported_, estimate);
    reported_time_ = now;
    reported_once_ = true;
    return reported_;
}
