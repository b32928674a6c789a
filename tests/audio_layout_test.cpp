// One way into an MP3: the reader's layout of each kind of file, and the length this system's
// decoder and ulvo-capture's soundtrack give it. tests/wine/check.sh checks the same files'
// layouts and lengths on the Windows decoder (make_tone kinds, bass_check kinds).
#include "platform/audio/mp3/decoder.h"
#include "tests/support/mp3_kinds.h"
#include "tests/support/mp3_layout_text.h"
#include "tests/support/tone_mp3.h"
#include "tools/media/soundtrack.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::int64_t decoded_length(const std::string &path) {
    const std::unique_ptr<mp3_decoder> decoder =
        system_mp3_decoder.open(mp3_source::open_file(path.c_str(), 0, 0));
    if (!decoder)
        return -1;
    std::vector<unsigned char> block(65536);
    std::int64_t bytes = 0;
    while (const std::size_t got = decoder->read(block.data(), block.size()))
        bytes += static_cast<std::int64_t>(got);
    return bytes;
}

TEST(Mp3Layout, EveryKindHasOneLayoutAndOneLength) {
    const std::vector<mp3_kind> kinds = mp3_kinds();
    ASSERT_FALSE(kinds.empty());
    const std::string path = scratch_path("audio_layout.mp3");
    for (const mp3_kind &k : kinds) {
        SCOPED_TRACE(k.name);
        auto source = mp3_source::open_memory(k.bytes.data(), k.bytes.size());
        ASSERT_TRUE(source);
        mp3_layout layout{};
        ASSERT_EQ(read_mp3_layout(*source, &layout), k.audio ? 1 : 0);
        if (k.audio) {
            EXPECT_EQ(layout_text(layout), layout_text(k.layout));
        }
        ASSERT_TRUE(write_file(path, k.bytes));
        EXPECT_EQ(decoded_length(path), k.length);
        EXPECT_EQ(soundtrack_bytes(path.c_str()), k.length);
    }
    std::remove(path.c_str());
}

} // namespace
