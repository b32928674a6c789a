// The sound server's output through libpulse (PulseAudio, and PipeWire's PulseAudio
// service), on a threaded mainloop. The server's timing information (updated by libpulse,
// and asked for every 100 ms and on underflow) says how much of what was written had been
// played at a given moment; the output keeps that as a snapshot, which the position
// queries read without taking the mainloop's lock and run on from at the nominal rate.
//
// When the server goes (restarted, updated) or drops the stream (its sink removed), the output
// says it is lost; the core's keeper then has it connect again (reopen), each time a whole
// new connection and stream, and resumes the music where the clock has got to.
#include "platform/audio/outputs/counted_moment.h"
#include "platform/audio/outputs/native.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

constexpr pa_sample_spec sample_spec = {PA_SAMPLE_S16NE, pcm_rate, pcm_channels};

// The latency asked for: enough that a busy machine (the show's thread decoding pictures,
// other programs) rarely starves the stream; at 50 ms a loaded two-core machine made it run
// dry several times a minute. The position counts it whatever it is, so the pictures lose
// nothing to it. libpulse lets PULSE_LATENCY_MSEC override it, and a sink (Bluetooth) may
// impose more; the position measures what the server reports.
constexpr pa_usec_t wanted_latency_usec = 100000;

pa_threaded_mainloop *loop = nullptr;
pa_context *context = nullptr;
pa_stream *stream = nullptr;
audio_fill fill_callback = nullptr;
// Under the mainloop lock.
bool started = false;
bool opened = false;    // the first connection was made: a failure now is a loss
bool lost = false;      // no stream now, until reopen
bool timed_out = false; // a reopen waited too long for the server
// A server that takes the connection but never answers holds a reopen no longer than this,
// so that the keeper tries afresh (and the program can end).
constexpr pa_usec_t reopen_limit_usec = 2000000;

std::mutex snapshot_mutex; // held only to copy the snapshot
audio_timing snapshot;

// The moment the server took `played` (the read index and the sink's latency). It stamps its
// reply after taking them, and on a loaded machine that stamp came up to the whole round
// trip late (4 to 8 ms under two busy loops a core, and the position lagged the sound by as
// much), so the moment is known only to lie between our request and that stamp. The
// snapshots of quick round trips pin it; a slow one cannot drag it late.
std::uint64_t measured_at(const pa_timing_info &info, std::uint64_t played, bool running) {
    const std::uint64_t stamp = native_audio_clock() - pa_timeval_age(&info.timestamp) * 1000;
    const std::uint64_t span = info.transport_usec * 1000;
    // Where libpulse found the clocks unsynchronised, it stamped the middle of the round trip.
    const std::uint64_t earliest = stamp > span ? stamp - span : 0;
    const std::uint64_t latest = info.synchronized_clocks ? stamp : stamp + span;
    if (!running)
        return latest;
    std::lock_guard<std::mutex> hold(snapshot_mutex);
    return counted_moment(snapshot, played, earliest, latest, native_audio_clock_frequency);
}

// With the mainloop lock held (in its callbacks, or by us). From the server's latest timing
// information as it came, not libpulse's smoothed time: what the sink had taken of the
// stream, less what it held unplayed, at the moment the information describes.
void take_snapshot(pa_stream *s) {
    audio_timing now{.counted = true};
    const pa_timing_info *info = pa_stream_get_timing_info(s);
    if (info && !info->read_index_corrupt && info->read_index > 0) {
        const std::uint64_t held = pa_usec_to_bytes(info->sink_usec, &sample_spec);
        const auto read = static_cast<std::uint64_t>(info->read_index);
        now.played = read > held ? read - held : 0;
        now.running = info->playing != 0 && pa_stream_is_corked(s) == 0;
        now.counted_at = measured_at(*info, now.played, now.running);
    } else {
        now.counted_at = native_audio_clock();
    }
    // A count that comes out lower than the last one ran on holds the position (the library
    // never lets it go back) until the sound catches up.
    std::lock_guard<std::mutex> hold(snapshot_mutex);
    snapshot = now;
}

// Callbacks of a stream already given up (an operation still under way) are ignored.
void on_timing(pa_stream *s, void *) {
    if (s == stream && !lost)
        take_snapshot(s);
}

void on_timing_updated(pa_stream *s, int, void *) {
    on_timing(s, nullptr);
}

// The stream moved to another sink (the user's choice, the default changed, its sink gone
// with another to take it): the latency is the new sink's, so ask at once.
void on_moved(pa_stream *s, void *);

// libpulse's automatic updates come every 1.5 s once a stream runs steadily; between them
// the snapshot runs on by itself, blind to a pause in the sound. Asking again every 100 ms
// (one round trip) keeps it near what the server says.
std::uint64_t last_timing_request = 0;
constexpr std::uint64_t timing_request_interval = native_audio_clock_frequency / 10;

void request_timing(pa_stream *s) {
    last_timing_request = native_audio_clock();
    if (pa_operation *op = pa_stream_update_timing_info(s, on_timing_updated, nullptr))
        pa_operation_unref(op);
}

// The server ran out of sound (the show's thread or this one held up): the sound has
// stopped, so the position must stop with it as soon as the server can say so.
void on_underflow(pa_stream *s, void *) {
    request_timing(s);
}

// Hands the server `bytes` from the fill callback, in the buffers it lends.
void write_out(pa_stream *s, std::size_t bytes) {
    while (bytes > 0) {
        void *data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(s, &data, &size) < 0 || !data)
            return;
        size -= size % pa_frame_size(&sample_spec);
        if (size == 0) {
            pa_stream_cancel_write(s);
            return;
        }
        fill_callback(static_cast<unsigned char *>(data), size);
        if (pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= std::min(size, bytes);
    }
}

// The server asks for more. Until start, it waits (the device pulls nothing while paused).
void on_write(pa_stream *s, std::size_t bytes, void *) {
    if (!started || s != stream || lost)
        return;
    write_out(s, bytes);
    if (native_audio_clock() - last_timing_request >= timing_request_interval)
        request_timing(s);
}

void on_moved(pa_stream *s, void *) {
    if (s == stream && !lost)
        request_timing(s);
}

void signal_loop() {
    pa_threaded_mainloop_signal(loop, 0);
}

// With the mainloop lock held: lets go of the stream and the connection, their callbacks
// first, so that nothing of theirs runs again.
void drop_connection() {
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
        pa_stream_set_started_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
}

// In the mainloop: the connection or the stream failed. The position runs on by itself (the
// snapshot says lost) until the keeper connects again.
void on_failure() {
    if (lost)
        return;
    lost = true;
    std::lock_guard<std::mutex> hold(snapshot_mutex);
    snapshot.lost = true;
}

void on_context_state(pa_context *c, void *);
void on_stream_state(pa_stream *s, void *);
int connect_stream();

// Starts a connection; it goes on in on_context_state. 0 if it could not even start.
int start_connection() {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "ulvo");
    if (!context)
        return 0;
    pa_context_set_state_callback(context, on_context_state, nullptr);
    // Never start a server: where none runs, SDL's output plays (and as root an autospawned
    // server would be a system-wide one).
    return pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void on_context_state(pa_context *c, void *) {
    signal_loop();
    if (opened && c == context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        on_failure();
}

void on_stream_state(pa_stream *s, void *) {
    signal_loop();
    if (opened && s == stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        on_failure();
}

void on_time_out(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *) {
    timed_out = true;
    signal_loop();
}

// Without the mainloop lock; takes down whatever open got as far as.
void pulse_close() {
    if (!loop)
        return;
    pa_threaded_mainloop_lock(loop);
    drop_connection();
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
    started = false;
    opened = false;
    lost = false;
}

// With the mainloop lock held: waits until the context is ready (1) or has failed or a
// reopen has waited too long (0).
int wait_for_context() {
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return 1;
        if (!PA_CONTEXT_IS_GOOD(state) || timed_out)
            return 0;
        pa_threaded_mainloop_wait(loop);
    }
}

int wait_for_stream() {
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            return 1;
        if (!PA_STREAM_IS_GOOD(state) || timed_out)
            return 0;
        pa_threaded_mainloop_wait(loop);
    }
}

// Connects a stream, paused: it plays once it has its first sound (pulse_start).
int connect_stream() {
    stream = pa_stream_new(context, "ulvo", &sample_spec, nullptr);
    if (!stream)
        return 0;
    pa_stream_set_state_callback(stream, on_stream_state, nullptr);
    pa_stream_set_moved_callback(stream, on_moved, nullptr);
    pa_stream_set_write_callback(stream, on_write, nullptr);
    pa_stream_set_latency_update_callback(stream, on_timing, nullptr);
    pa_stream_set_started_callback(stream, on_timing, nullptr);
    pa_stream_set_underflow_callback(stream, on_underflow, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(wanted_latency_usec, &sample_spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // No PA_STREAM_INTERPOLATE_TIMING: libpulse's smoothed time wandered by up to 7 ms on a
    // null sink at the default latency, where the timing information as it comes, run on at
    // the nominal rate, stayed within 2 ms (bench/audio_heard.sh).
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    return pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0;
}

// With the mainloop lock held and its thread running: a connection and a stream, paused until
// start, with a snapshot from 0. 0 when the server does not answer, or a reopen has waited
// too long (timed_out).
int connect_device() {
    if (!start_connection() || !wait_for_context() || !connect_stream() || !wait_for_stream())
        return 0;
    started = false;
    lost = false;
    std::lock_guard<std::mutex> hold(snapshot_mutex);
    snapshot = {.counted = true, .counted_at = native_audio_clock()};
    return 1;
}

int pulse_open(audio_fill fill) {
    if (loop)
        return 1;
    // SDL_AUDIODRIVER chooses one of SDL's drivers, as SDL documents it: the server is not asked.
    const char *driver = std::getenv("SDL_AUDIODRIVER");
    if (driver && *driver)
        return 0;
    fill_callback = fill;
    loop = pa_threaded_mainloop_new();
    if (!loop)
        return 0;
    // Here the caller waits: whether a server answers decides between this output and SDL's.
    pa_threaded_mainloop_lock(loop);
    const int ok = pa_threaded_mainloop_start(loop) == 0 && connect_device();
    opened = ok != 0;
    pa_threaded_mainloop_unlock(loop);
    if (!ok)
        pulse_close();
    return ok;
}

// On the keeper's thread, while lost: a new connection and stream, paused until start.
int pulse_reopen(std::uint64_t *latency) {
    if (!loop)
        return 0;
    pa_threaded_mainloop_lock(loop);
    drop_connection();
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, reopen_limit_usec);
    timed_out = false;
    pa_time_event *limit = api->time_new(api, &when, on_time_out, nullptr);
    const int ok = limit && connect_device();
    if (limit)
        api->time_free(limit);
    timed_out = false;
    if (ok) {
        // Its first bytes are heard once the sink has played what it holds before them.
        const pa_timing_info *info = pa_stream_get_timing_info(stream);
        *latency = pa_usec_to_bytes(info ? info->sink_usec : 0, &sample_spec);
    } else {
        drop_connection();
    }
    pa_threaded_mainloop_unlock(loop);
    return ok;
}

void pulse_start() {
    if (!loop)
        return;
    pa_threaded_mainloop_lock(loop);
    // Lost, it plays once the keeper has connected again and started it anew.
    if (!started && stream && !lost) {
        // What the server asked for while it waited; then it plays.
        const std::size_t wanted = pa_stream_writable_size(stream);
        if (wanted != static_cast<std::size_t>(-1))
            write_out(stream, wanted);
        if (pa_operation *op = pa_stream_cork(stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
        take_snapshot(stream);
    }
    started = true;
    pa_threaded_mainloop_unlock(loop);
}

void pulse_lock() {
    if (loop)
        pa_threaded_mainloop_lock(loop);
}

void pulse_unlock() {
    if (loop)
        pa_threaded_mainloop_unlock(loop);
}

std::uint64_t pulse_clock_frequency() {
    return native_audio_clock_frequency;
}

audio_timing pulse_timing() {
    std::lock_guard<std::mutex> hold(snapshot_mutex);
    return snapshot;
}

} // namespace

const audio_output pulse_output = {
    .name = "pulse",
    .open = pulse_open,
    .close = pulse_close,
    .start = pulse_start,
    .lock = pulse_lock,
    .unlock = pulse_unlock,
    .clock = native_audio_clock,
    .clock_frequency = pulse_clock_frequency,
    .timing = pulse_timing,
    .reopen = pulse_reopen,
};
