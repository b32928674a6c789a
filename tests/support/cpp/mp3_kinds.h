#pragma once
// The kinds of file every MP3 decoder is checked on: each one's bytes, the layout the reader
// must give, and the length every decoder must deliver (or that it refuses the file).
#include "platform/audio/mp3/mp3_reader.h"

#include <cstdint>
#include <string>
#include <vector>

struct mp3_kind {
    std::string name;
    std::vector<unsigned char> bytes;
    bool audio;          // begins with MPEG audio (past its ID3v2 tags); if not, refused
    mp3_layout layout;   // where it does: start, audio, layer, rate, channels, tag, window
    std::int64_t length; // bytes of 44100 Hz stereo s16 decoded from it
    bool acm_refuses;    // a kind the Windows codec does not play, which the others do
};

// Made with LAME and by hand; empty if LAME refuses a setting.
std::vector<mp3_kind> mp3_kinds();
