#pragma once
// When a sound server's count of played bytes was taken, where its reply says only that it
// lay within a span (the libpulse output's timing, pulse.cpp). Pure arithmetic.
#include "platform/audio/outputs/output.h"

#include <cstdint>

// The moment an output's count of `played` bytes was taken, where the output knows only that
// it lay between `earliest` and `latest` (a sound server's reply, stamped some time after it
// counted): where the count before, run on at the nominal rate, reaches `played`, kept within
// that span; `latest` when there is no running count before to go by. Ticks of a clock of
// `ticks_per_second`.
std::uint64_t counted_moment(const audio_timing &before, std::uint64_t played,
                             std::uint64_t earliest, std::uint64_t latest,
                             std::uint64_t ticks_per_second);
