#pragma once
// The core's keeper of the output's device: a thread of its own (never the show's) that
// calls one function again and again, waiting between calls as long as the last call asked,
// until it is stopped. The function is the core's (bass.cpp): it looks at the device and,
// where it is lost, tries to open it again.
#include <cstdint>

// Starts the thread, which calls `pass` at once. `pass` returns the milliseconds to wait
// before its next call. Does nothing while a keeper runs.
void keeper_start(std::uint32_t (*pass)());

// Stops the thread and waits for it: for a call under way to end, never for a wait.
void keeper_stop();
