// The start-up trace (trace.h): the steady clock's readings, printed as each step ends.
#include "show/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool tracing = false;
std::chrono::steady_clock::time_point started;
std::chrono::steady_clock::time_point last;

double ms_between(std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

void trace_start() {
    const char *on = std::getenv("ULVO_TRACE");
    tracing = on && std::strcmp(on, "1") == 0;
    if (!tracing)
        return;
    started = last = std::chrono::steady_clock::now();
    // The clock's own reading, so that a watcher on the same clock can tell how long the
    // program took to reach its first line.
    std::fprintf(stderr, "ulvo: trace: clock %.6f s\n",
                 std::chrono::duration<double>(started.time_since_epoch()).count());
}

void trace_step(const char *name) {
    if (!tracing)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "ulvo: trace: %s %.1f ms (+%.1f)\n", name, ms_between(started, now),
                 ms_between(last, now));
    last = now;
}
