#pragma once
// An MP3 layout as one line of text, the same natively and in the Windows build, so that a
// table of files can be checked against the Windows decoder under Wine.
#include "platform/audio/mp3/mp3_reader.h"

#include <cstdio>
#include <string>

// What decides how a decoder starts: where the audio lies, what it is, and the window of music.
inline std::string layout_text(const mp3_layout &l) {
    char text[200];
    std::snprintf(
        text, sizeof text, "start %llu, audio %llu, layer %d, %d Hz, %s, %s, skip %lld, keep %lld",
        static_cast<unsigned long long>(l.start), static_cast<unsigned long long>(l.audio),
        l.first.layer, l.first.rate, l.first.channels == 1 ? "mono" : "stereo",
        l.has_info ? "tag frame" : "no tag frame", static_cast<long long>(l.window.skip),
        static_cast<long long>(l.window.keep));
    return text;
}
