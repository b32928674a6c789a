// When a sound server's count was taken (see counted_moment.h).
#include "platform/audio/outputs/counted_moment.h"

#include <algorithm>

std::uint64_t counted_moment(const audio_timing &before, std::uint64_t played,
                             std::uint64_t earliest, std::uint64_t latest,
                             std::uint64_t ticks_per_second) {
    if (!before.counted || !before.running || before.played == 0)
        return latest;
    // Ticks from the count before to this one, either way.
    const bool back = played < before.played;
    const std::uint64_t bytes = back ? before.played - played : played - before.played;
    const std::uint64_t ticks = play_ticks_in(bytes, ticks_per_second);
    if (back)
        return before.counted_at > ticks ? std::clamp(before.counted_at - ticks, earliest, latest)
                                         : earliest;
    return std::clamp(before.counted_at + ticks, earliest, latest);
}
