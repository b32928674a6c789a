#pragma once
// The decoder seam of the audio library: what a decoder makes of an MP3 that the reader
// (mp3_reader.h) has opened, and the table each decoder fills. Each system has one decoder:
// libmpg123 natively (mpg123.cpp), the Audio Compression Manager on Windows (acm.cpp), the
// browser's own decoder on the web (browser.cpp). A new decoder is a file that fills an
// mp3_decoder_api by name and is named below for its system.
#include "platform/audio/mp3/mp3_reader.h"
#include "platform/audio/pcm/whole_sound.h"

#include <cstddef>
#include <memory>

// One stream's decoded sound: 44100 Hz stereo signed 16-bit whatever the file holds, with
// the encoder's delay and padding that its LAME tag states left out.
class mp3_decoder {
  public:
    virtual ~mp3_decoder() = default;

    // Back to the beginning. 0 if the file can no longer be read.
    virtual int restart() = 0;

    // Up to `bytes` bytes (whole sample frames); fewer only at the end of the stream.
    virtual std::size_t read(unsigned char *out, std::size_t bytes) = 0;

    // Non-null where the sound stays where it was decoded, whole, and read() delivers none:
    // the browser's decoder keeps it in the page, where the Web Audio output plays it
    // (outputs/output.h, play_sound). Lives as long as the decoder.
    virtual whole_sound *whole() { return nullptr; }
};

struct mp3_decoder_api {
    const char *name;
    // Decodes what the reader's source holds. Null when it holds no MPEG audio that this
    // decoder plays.
    std::unique_ptr<mp3_decoder> (*open)(std::unique_ptr<mp3_source> source);
};

#if defined(_WIN32)
extern const mp3_decoder_api acm_decoder_api;
inline const mp3_decoder_api &system_mp3_decoder = acm_decoder_api;
#elif defined(__EMSCRIPTEN__)
extern const mp3_decoder_api browser_decoder_api;
inline const mp3_decoder_api &system_mp3_decoder = browser_decoder_api;
#else
extern const mp3_decoder_api mpg123_decoder_api;
inline const mp3_decoder_api &system_mp3_decoder = mpg123_decoder_api;
#endif
