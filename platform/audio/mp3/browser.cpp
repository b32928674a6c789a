// The web decoder: the browser's own (decodeAudioData), which decodes the whole file into the
// page, where the Web Audio output plays it (outputs/webaudio.cpp). The reader finds where
// the audio starts and what the LAME tag says, so that the page trims the encoder's delay
// and padding as the native decoder does. The JavaScript half is browser.js beside this file.
#include "platform/audio/mp3/decoder.h"

#include <emscripten.h>

#include <memory>
#include <new>

// clang-format off
EM_ASYNC_JS(int, browser_decode, (const unsigned char *bytes, int size, int rate, int frames,
                                  int frame_samples, int delay, int padding), {
    return await ulvo_audio.decode(HEAPU8.slice(bytes, bytes + size), rate, frames, frame_samples,
                                   delay, padding);
});
// clang-format on

namespace {

// The sound lies in the page, decoded whole; read() delivers none of it, and the page plays
// it from its start each time.
class browser_decoder final : public mp3_decoder {
  public:
    explicit browser_decoder(int sound) { output_sound = sound; }
    int restart() override { return 1; }
    std::size_t read(unsigned char *, std::size_t) override { return 0; }
};

std::unique_ptr<mp3_decoder> open_browser(std::unique_ptr<mp3_source> source) {
    if (!source || source->size() > 0x7FFFFFFF)
        return nullptr;
    const auto size = static_cast<std::size_t>(source->size());
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
    source->pos = 0;
    if (!bytes || source->read(bytes.get(), size) != size)
        return nullptr;
    const std::int64_t audio = find_mpeg_audio(*source);
    mpeg_frame first{};
    if (audio < 0 || static_cast<std::size_t>(audio) + 4 > size ||
        !parse_mpeg_header(bytes.get() + audio, &first))
        return nullptr;
    info_tag tag = {-1, -1, -1};
    const auto at = static_cast<std::size_t>(audio);
    parse_info_tag(bytes.get() + at, size - at, first, &tag);
    const int sound = browser_decode(bytes.get(), static_cast<int>(size), first.rate,
                                     static_cast<int>(tag.frames), samples_per_frame(first),
                                     tag.delay, tag.padding);
    if (sound == 0)
        return nullptr;
    return std::make_unique<browser_decoder>(sound);
}

} // namespace

const mp3_decoder_api browser_decoder_api = {
    .name = "browser",
    .open = open_browser,
};
