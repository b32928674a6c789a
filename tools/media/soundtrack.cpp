// The soundtrack's length: the file decoded as the audio library decodes it for the show, from
// the MP3 reader's layout by this system's decoder, so the capture is exactly as long as the
// music the show plays.
#include "tools/media/soundtrack.h"

#include "platform/audio/mp3/decoder.h"

#include <vector>

std::int64_t soundtrack_bytes(const char *path) {
    const std::unique_ptr<mp3_decoder> decoder =
        system_mp3_decoder.open(mp3_source::open_file(path, 0, 0));
    if (!decoder)
        return -1;
    std::vector<unsigned char> block(1 << 16);
    std::int64_t bytes = 0;
    while (const std::size_t got = decoder->read(block.data(), block.size()))
        bytes += static_cast<std::int64_t>(got);
    return bytes;
}
