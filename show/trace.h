#pragma once
// The start-up trace: with ULVO_TRACE=1 in the environment, each start-up step's moment on
// standard error, to see where the time to the first picture goes. Silent otherwise.
//   ulvo: trace: clock 12345.678901 s        the steady clock's reading at the trace's start
//   ulvo: trace: display 41.2 ms (+41.2)     a step done: since the start, and since the last

// Starts the trace if the environment asks for it; the first thing main does.
void trace_start();
// Says that the step `name` is done, if the trace is on.
void trace_step(const char *name);
