#pragma once
// Opens and plays a music file through the audio library in the calls and order the show
// makes, for the tests that drive the library (on the headless device, SDL or a sound server).
#include "platform/bass.h"

#include <string>

// BASS_Init for the default device, BASS_StreamCreateFile for the file at `path`, BASS_Start,
// then BASS_StreamPlay from its start; `*stream` is the stream's handle. Returns "" when all
// succeeded, else names the call that failed (what was opened before it stays open).
std::string play_as_the_show(const std::string &path, HSTREAM *stream);
