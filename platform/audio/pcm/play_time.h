#pragma once
// The one format every output plays, and its playing time: bytes of it against the ticks of a
// clock. The core's position and the outputs' own counts all convert here, so that a count
// taken in one unit comes back the same in the other.
#include <cstdint>

// 44100 Hz stereo, signed 16-bit in the machine's own byte order, the channels interleaved.
constexpr int pcm_rate = 44100;
constexpr int pcm_channels = 2;
constexpr std::uint64_t pcm_sample_bytes = 2;                              // one channel's sample
constexpr std::uint64_t pcm_frame_bytes = pcm_channels * pcm_sample_bytes; // one of each channel
constexpr std::uint64_t pcm_bytes_per_second = pcm_rate * pcm_frame_bytes;

// Bytes of playing time in `ticks` ticks of a clock of `ticks_per_second` (non-zero), in whole
// sample frames, rounded down. No overflow for any gap: past 2^40 bytes (over 70 days) it says
// 2^40, and every caller caps it at what was handed long before.
constexpr std::uint64_t play_bytes_in(std::uint64_t ticks, std::uint64_t ticks_per_second) {
    constexpr std::uint64_t most = std::uint64_t{1} << 40;
    const std::uint64_t whole = ticks / ticks_per_second;
    if (whole >= most / pcm_bytes_per_second)
        return most;
    // The part is under a second: its product fits for any clock up to 10^14 ticks a second.
    const std::uint64_t bytes = whole * pcm_bytes_per_second +
                                ticks % ticks_per_second * pcm_bytes_per_second / ticks_per_second;
    return bytes - bytes % pcm_frame_bytes;
}

// The ticks `bytes` of playing time take on that clock, rounded down; split the same way, so
// that any count up to 2^40 bytes converts without overflow.
constexpr std::uint64_t play_ticks_in(std::uint64_t bytes, std::uint64_t ticks_per_second) {
    return bytes / pcm_bytes_per_second * ticks_per_second +
           bytes % pcm_bytes_per_second * ticks_per_second / pcm_bytes_per_second;
}
