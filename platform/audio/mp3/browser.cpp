// The web decoder: the browser's own, which decodes into the page, where the Web Audio output
// plays it (outputs/webaudio.cpp). A file the page is still fetching is decoded frame by frame
// as its bytes arrive (WebCodecs), the reader's gapless window cut from it; otherwise, or where
// the browser has no such decoder, the whole file at once (decodeAudioData), the encoder's delay
// and padding that the LAME tag states trimmed as the native decoder does. It starts from the
// reader's layout, as the other systems' decoders do, so the same files are accepted. The
// JavaScript half is browser.js beside this file.
#include "platform/audio/mp3/decoder.h"

#include <emscripten.h>

#include <memory>
#include <new>

// clang-format off
EM_ASYNC_JS(int, browser_decode, (const unsigned char *bytes, int size, int rate, int frames,
                                  int frame_samples, int delay, int padding, double start,
                                  double audio, double skip, double keep, int channels), {
    return await ulvo_audio.decode(HEAPU8.slice(bytes, bytes + size), rate, frames, frame_samples,
                                   delay, padding,
                                   {start: start, audio: audio, skip: skip, keep: keep,
                                    channels: channels});
});
EM_JS(void, browser_release, (int sound), { ulvo_audio.release(sound); });
// clang-format on

// The length of the MPEG frame whose header is `header` (its four bytes, the first the highest),
// or 0 when they are no valid header: the page walks a stream it is still fetching frame by
// frame with the reader's own parsing.
extern "C" EMSCRIPTEN_KEEPALIVE int ulvo_mp3_frame_length(unsigned header) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(header >> 24), static_cast<unsigned char>(header >> 16),
        static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
    mpeg_frame frame{};
    return parse_mpeg_header(bytes, &frame) ? frame.length : 0;
}

namespace {

// The page's decoded sound: gone from the page (and silent) once its stream is freed.
class page_sound final : public whole_sound {
  public:
    using whole_sound::whole_sound;
    ~page_sound() override { browser_release(page_buffer()); }
    page_sound(const page_sound &) = delete;
    page_sound &operator=(const page_sound &) = delete;
};

// The sound lies in the page, decoded whole; read() delivers none of it, and the page plays
// it from its start each time.
class browser_decoder final : public mp3_decoder {
  public:
    explicit browser_decoder(int sound) : sound_(sound) {}
    int restart() override { return 1; }
    std::size_t read(unsigned char *, std::size_t) override { return 0; }
    whole_sound *whole() override { return &sound_; }

  private:
    page_sound sound_;
};

std::unique_ptr<mp3_decoder> open_browser(std::unique_ptr<mp3_source> source) {
    mp3_layout layout{};
    if (!source || !read_mp3_layout(*source, &layout))
        return nullptr;
    // The browser gets the stream from the layout's first frame on, as the other systems'
    // decoders start there; the tag frame stays in, as some browsers trim by it themselves.
    const std::uint64_t length = source->size() - layout.start;
    if (length > 0x7FFFFFFF)
        return nullptr;
    const auto size = static_cast<std::size_t>(length);
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
    source->pos = layout.start;
    if (!bytes || source->read(bytes.get(), size) != size)
        return nullptr;
    const info_tag &tag = layout.info;
    // Where the audio frames begin in the file and which of their samples are the music, for a
    // stream decoded frame by frame (doubles: JavaScript takes every value of them exactly).
    const int sound = browser_decode(
        bytes.get(), static_cast<int>(size), layout.first.rate, static_cast<int>(tag.frames),
        samples_per_frame(layout.first), tag.delay, tag.padding, static_cast<double>(layout.start),
        static_cast<double>(layout.audio), static_cast<double>(layout.window.skip),
        static_cast<double>(layout.window.keep), layout.audio_frame.channels);
    if (sound == 0)
        return nullptr;
    return std::make_unique<browser_decoder>(sound);
}

} // namespace

const mp3_decoder_api browser_decoder_api = {
    .name = "browser",
    .open = open_browser,
};
