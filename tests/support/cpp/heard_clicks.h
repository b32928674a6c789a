#pragma once
// When a click is heard against when the audio library's position says it is: plays an MP3
// through the audio library on the native host (on the sound server that PULSE_SERVER
// names) while recording the server's sink monitor.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct heard_clicks {
    std::vector<double> offsets_ms; // per click: heard minus reported, in milliseconds
    std::string error;              // empty when every click was found
    // The recording's moments of playing as the record stream's latency gives them, against
    // the same from its time (pa_stream_get_time): the largest difference, in milliseconds.
    double method_disagreement_ms = 0;
};

// A recording of a sink's monitor (the server that PULSE_SERVER names), made on a connection of
// its own; a server that goes away ends it, and a new one records after the server's return.
class monitor_recording {
  public:
    monitor_recording();
    ~monitor_recording();
    monitor_recording(const monitor_recording &) = delete;
    monitor_recording &operator=(const monitor_recording &) = delete;

    // Starts, and waits for its first 100 ms; an error message, or empty.
    std::string start(const char *monitor);
    // Stops, and gives the moments (heard_clock_ns) at which it heard a click; the moments
    // come from its last second, so record a second past the last click.
    std::vector<double> stop_and_find_clicks();
    // After stop_and_find_clicks: when it first heard anything but silence, or -1.
    double first_sound_ns() const { return first_sound_ns_; }

  private:
    struct state;
    state *r_;
    double first_sound_ns_ = -1;
};

// The monotonic clock the recordings stamp their moments on, in nanoseconds.
double heard_clock_ns();

// When a position read at the moments given (heard_clock_ns, position) first reached
// `target`, between the two readings around it; -1 if it never did.
double moment_position_reached(const std::vector<std::pair<double, std::uint64_t>> &positions,
                               std::uint64_t target);

// `mp3`: a file of clicks (click_samples) whose first frames are `click_frames`.
// `monitor`: the source to record. `latency_msec`: PULSE_LATENCY_MSEC for the show's stream
// only (null: libpulse's default).
heard_clicks measure_heard_clicks(const std::string &mp3, const std::vector<long> &click_frames,
                                  const char *monitor, const char *latency_msec);
