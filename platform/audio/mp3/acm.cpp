// The Windows decoder: the system's MP3 codec through the Audio Compression Manager.
#include "platform/audio/mp3/acm.h"

#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t chunk_bytes = 8192; // compressed bytes per conversion

} // namespace

std::unique_ptr<acm_decoder> acm_decoder::open(std::unique_ptr<mp3_source> source) {
    if (!source)
        return nullptr;
    auto stream = std::unique_ptr<acm_decoder>(new acm_decoder(std::move(source)));
    return stream->open_codec() ? std::move(stream) : nullptr;
}

std::unique_ptr<acm_decoder> acm_decoder::open_file(const char *name, std::uint64_t offset,
                                                    std::uint64_t length) {
    return open(mp3_source::open_file(name, offset, length));
}

std::unique_ptr<acm_decoder> acm_decoder::open_memory(const void *bytes, std::uint64_t length) {
    return open(mp3_source::open_memory(bytes, length));
}

acm_decoder::acm_decoder(std::unique_ptr<mp3_source> src) : source_(std::move(src)) {}

acm_decoder::~acm_decoder() {
    close_codec();
}

void acm_decoder::close_codec() {
    if (codec_)
        acmStreamClose(static_cast<HACMSTREAM>(codec_), 0);
    codec_ = nullptr;
}

// Opens the codec for the layout's first frame of audio. The codec plays Layer III of a fixed
// bit rate only: other layers and the free format, which libmpg123 and the browser play, are
// refused here rather than handed to a codec that would take them for something else.
int acm_decoder::open_codec() {
    mp3_layout layout{};
    if (!read_mp3_layout(*source_, &layout) || layout.first.layer != 3 || layout.first.bitrate == 0)
        return 0;
    // A Xing or Info frame holds no music (some codecs decode it as a frame of silence): the
    // codec starts after it.
    audio_start_ = layout.audio;
    trim_ = sample_trim(layout.window);
    const mpeg_frame &first = layout.audio_frame;
    rate_ = first.rate;
    channels_ = first.channels;
    bitrate_ = first.bitrate;
    block_bytes_ = first.block_bytes;
    resampler_ = resampler(rate_, channels_);
    return restart();
}

int acm_decoder::restart() {
    close_codec();
    input_.clear();
    pending_.clear();
    pending_start_ = 0;
    resampler_.reset();
    trim_.reset();
    codec_started_ = false;
    input_ended_ = false;
    ended_ = false;
    source_->pos = audio_start_;

    MPEGLAYER3WAVEFORMAT in{};
    in.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    in.wfx.nChannels = static_cast<WORD>(channels_);
    in.wfx.nSamplesPerSec = static_cast<DWORD>(rate_);
    in.wfx.nAvgBytesPerSec = static_cast<DWORD>(bitrate_ / 8);
    in.wfx.nBlockAlign = 1;
    in.wfx.wBitsPerSample = 0;
    in.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    in.wID = MPEGLAYER3_ID_MPEG;
    in.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    in.nBlockSize = static_cast<WORD>(block_bytes_);
    in.nFramesPerBlock = 1;
    in.nCodecDelay = 0;

    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.nChannels = static_cast<WORD>(channels_);
    out.nSamplesPerSec = static_cast<DWORD>(rate_);
    out.wBitsPerSample = 16;
    out.nBlockAlign = static_cast<WORD>(channels_ * sizeof(std::int16_t));
    out.nAvgBytesPerSec = static_cast<DWORD>(rate_) * out.nBlockAlign;

    HACMSTREAM codec = nullptr;
    if (acmStreamOpen(&codec, nullptr, &in.wfx, &out, nullptr, 0, 0, 0) != 0)
        return 0;
    codec_ = codec;
    DWORD decoded_bytes = 0;
    if (acmStreamSize(codec, chunk_bytes, &decoded_bytes, ACM_STREAMSIZEF_SOURCE) != 0 ||
        decoded_bytes == 0) {
        close_codec();
        return 0;
    }
    decoded_.resize(decoded_bytes);
    input_.reserve(chunk_bytes);
    return 1;
}

// One conversion: tops the compressed window up, decodes what the codec takes of it,
// and passes the samples on through the resampler.
void acm_decoder::decode_more() {
    if (!codec_) {
        ended_ = true;
        return;
    }
    if (!input_ended_ && input_.size() < chunk_bytes) {
        const std::size_t have = input_.size();
        input_.resize(chunk_bytes);
        const std::size_t got = source_->read(input_.data() + have, chunk_bytes - have);
        input_.resize(have + got);
        if (got == 0)
            input_ended_ = true;
    }
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = input_.data();
    header.cbSrcLength = static_cast<DWORD>(input_.size());
    header.pbDst = decoded_.data();
    header.cbDstLength = static_cast<DWORD>(decoded_.size());
    const auto codec = static_cast<HACMSTREAM>(codec_);
    DWORD flags = input_ended_ ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (!codec_started_)
        flags |= ACM_STREAMCONVERTF_START;
    codec_started_ = true;
    std::size_t used = 0;
    std::size_t produced = 0;
    if (acmStreamPrepareHeader(codec, &header, 0) == 0) {
        if (acmStreamConvert(codec, &header, flags) == 0) {
            used = std::min<std::size_t>(header.cbSrcLengthUsed, input_.size());
            produced = std::min<std::size_t>(header.cbDstLengthUsed, decoded_.size());
        }
        acmStreamUnprepareHeader(codec, &header, 0);
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));

    std::vector<std::int16_t> samples(produced / sizeof(std::int16_t));
    if (!samples.empty())
        std::memcpy(samples.data(), decoded_.data(), samples.size() * sizeof(std::int16_t));
    const std::size_t frame_samples = static_cast<std::size_t>(channels_);
    std::size_t first = 0;
    const std::size_t kept = trim_.pass(samples.size() / frame_samples, &first);
    resampler_.push(samples.data() + first * frame_samples, kept, pending_);

    // The end: the music's last sample is decoded, or the file is read and the codec gives
    // nothing more, or it is stuck on bytes that it will never take.
    if (trim_.done() ||
        (used == 0 && produced == 0 && (input_ended_ || input_.size() >= chunk_bytes))) {
        resampler_.finish(pending_);
        ended_ = true;
    }
}

std::size_t acm_decoder::read(unsigned char *out, std::size_t bytes) {
    bytes -= bytes % pcm_frame_bytes;
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t available = pending_.size() * pcm_sample_bytes - pending_start_;
        if (available == 0) {
            if (ended_)
                break;
            pending_.clear();
            pending_start_ = 0;
            decode_more();
            continue;
        }
        const std::size_t take = std::min(available, bytes - done);
        std::memcpy(out + done,
                    reinterpret_cast<const unsigned char *>(pending_.data()) + pending_start_,
                    take);
        pending_start_ += take;
        done += take;
    }
    return done;
}

const mp3_decoder_api acm_decoder_api = {
    .name = "acm",
    .open = [](std::unique_ptr<mp3_source> source) -> std::unique_ptr<mp3_decoder> {
        return acm_decoder::open(std::move(source));
    },
};
