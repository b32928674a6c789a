#pragma once
// The output device's life as the show's clock sees it: a state machine from a device that
// plays, through its loss and a new device, back to a clock that is the device's sound.
// Pure arithmetic on the byte counts and times it is given; the core (bass.cpp) feeds it
// under its clock lock and acts on what it says.
//
//   playing     the clock is the device's heard count (from `base` on)
//   lost        no device: the clock runs on by real time from the last heard place
//   silent      a new device is open; it is handed silence until it has counted its first
//               bytes heard, for it may be heard far later than it says (a freshly started
//               sound server's sink is over a second late at first)
//   converging  it has been heard: the clock runs on by real time, 2% fast or slow toward
//               the sound, until it is within 5 ms of it, and is then the sound again
//   skipping    its sound is more than a frame behind the clock: the next fill skips the
//               music forward to meet it
//   skipped     the skip is made; the clock runs on until the device has heard its place
//
//   from        on                                        to
//   any other   the device is lost                        lost
//   lost        a new device opens                        silent
//   silent      its first bytes heard                     converging, at once weighed:
//   converging  heard within 5 ms of the clock            playing
//               heard more than a frame behind it         skipping
//               heard otherwise                           converging, 2% toward the sound
//   skipping    a fill skips the music                    skipped
//   skipped     the skip's place heard                    converging, at once weighed
//
// The streams move on under the silence and the skip as if they were their sound, so the
// music the device then plays is where the clock is. From the loss until it meets the sound
// the clock is carried by real time from one reading, so it never steps; where it meets a
// sound just behind it, it stays put until the sound has caught up (a stream's position,
// clock.h, never goes back).
#include <cstdint>

class device_recovery {
  public:
    enum class phase { playing, lost, silent, converging, skipping, skipped };

    // A device that has just opened, playing; its counts start at byte 0 of what is handed.
    // `ticks_per_second`: the unit of the times passed in (non-zero).
    explicit device_recovery(std::uint64_t ticks_per_second)
        : ticks_per_second_(ticks_per_second) {}

    // The show's clock at `now`, in bytes of all the device has been handed, from the
    // device's count of bytes heard since it opened (`heard`) and whether it is `lost`. A
    // loss is taken here, by the first to see it (a position query or the keeper).
    std::uint64_t clock(std::uint64_t heard, bool lost, std::uint64_t now);

    // A new device opens after a loss: its counts start at byte `base` of what is handed.
    void reopened(std::uint64_t base);

    // A fill is about to hand the device its bytes, the device's `handed`-th byte first: how
    // many bytes of music it skips first (0 unless skipping).
    std::uint64_t take_skip(std::uint64_t handed);

    phase state() const { return phase_; }
    // Whatever a fill hands the device is silence.
    bool silent() const { return phase_ == phase::silent; }
    // The clock runs by real time, not by the device's count.
    bool carrying() const { return phase_ != phase::playing; }

  private:
    std::uint64_t carried_clock(std::uint64_t now) const;
    void carry_from(std::uint64_t reading, std::uint64_t now, int slew);
    std::uint64_t meet(std::uint64_t heard, std::uint64_t now);

    std::uint64_t ticks_per_second_;
    phase phase_ = phase::playing;
    std::uint64_t base_ = 0; // the handed byte at which the device's counts start
    // While carrying: the clock's reading `carried` at `carried_at`, run on by real time,
    // 1: 2% fast, -1: 2% slow.
    std::uint64_t carried_ = 0;
    std::uint64_t carried_at_ = 0;
    int slew_ = 0;
    // Skipping: bytes of music the next fill skips. Skipped: where the device's count passes
    // the fill's first byte (`shift_at`), its bytes are `shift` further on.
    std::uint64_t skip_ = 0;
    std::uint64_t shift_ = 0;
    std::uint64_t shift_at_ = 0;
};
