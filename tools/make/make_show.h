#pragma once
// ulvo-make's work from its options to the show's folder: the pictures listed, chosen, read and
// made into frames; the title; the music; all written beside the folder and put in place.

#include "tools/make/options.h"

// The exit code: 0 when the show is written; 1 when nothing is (the song or the title cannot
// be read, no picture can, the folder may not be written); 130 when interrupted.
int make_show(const make_options &options);
