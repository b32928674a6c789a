#pragma once
// Programs the tools hand work to (ffmpeg), found as a shell finds them.

#include <string>

// The program's path in PATH, or "" when it is not there.
std::string find_program(const char *name);
