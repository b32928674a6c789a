// Plays a music file as the show does (see play_stream.h).
#include "tests/support/cpp/play_stream.h"

// *stream is zeroed first, so it holds 0 when a call fails before the stream is made; each failure
// returns at once and no later call is made.
std::string play_as_the_show(const std::string &path, HSTREAM *stream) {
    *stream = 0;
    if (!BASS_Init(1, 44100, 256, nullptr, nullptr))
        return "BASS_Init failed";
    *stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    if (*stream == 0)
        return "BASS_StreamCreateFile failed for " + path;
    if (!BASS_Start())
        return "BASS_Start failed";
    if (!BASS_StreamPlay(*stream, 1, 0))
        return "BASS_StreamPlay failed";
    return "";
}
