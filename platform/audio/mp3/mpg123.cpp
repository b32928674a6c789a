// The native decoder: libmpg123, with libsyn123 resampling other rates to 44100 Hz.
#include "platform/audio/mp3/mpg123.h"

#include "platform/audio/pcm/play_time.h"

#include <mpg123.h>
#include <syn123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace {

constexpr long output_rate = pcm_rate;
constexpr long lowest_mpeg_rate = 8000;
constexpr std::size_t float_frame_bytes = pcm_channels * sizeof(float);

} // namespace

namespace {

// libmpg123 reads through these, so that a part of a file or a block of memory plays alike.
ssize_t source_read(void *handle, void *out, size_t count) {
    return static_cast<ssize_t>(static_cast<mp3_source *>(handle)->read(out, count));
}

off_t source_seek(void *handle, off_t offset, int whence) {
    auto *src = static_cast<mp3_source *>(handle);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<std::int64_t>(src->pos);
    else if (whence == SEEK_END)
        base = static_cast<std::int64_t>(src->size());
    else if (whence != SEEK_SET)
        return -1;
    const std::int64_t to = base + offset;
    if (to < 0 || static_cast<std::uint64_t>(to) > src->size())
        return -1;
    src->pos = static_cast<std::uint64_t>(to);
    return static_cast<off_t>(to);
}

} // namespace

std::unique_ptr<libmpg123_decoder> libmpg123_decoder::open(std::unique_ptr<mp3_source> source) {
    if (!source)
        return nullptr;
    auto stream = std::unique_ptr<libmpg123_decoder>(new libmpg123_decoder(std::move(source)));
    return stream->open_decoder() ? std::move(stream) : nullptr;
}

std::unique_ptr<libmpg123_decoder>
libmpg123_decoder::open_file(const char *name, std::uint64_t offset, std::uint64_t length) {
    return open(mp3_source::open_file(name, offset, length));
}

std::unique_ptr<libmpg123_decoder> libmpg123_decoder::open_memory(const void *bytes,
                                                                  std::uint64_t length) {
    return open(mp3_source::open_memory(bytes, length));
}

libmpg123_decoder::libmpg123_decoder(std::unique_ptr<mp3_source> src) : source_(std::move(src)) {}

libmpg123_decoder::~libmpg123_decoder() {
    if (decoder_)
        mpg123_delete(decoder_);
    if (resampler_)
        syn123_del(resampler_);
}

int libmpg123_decoder::open_decoder() {
    // The decoder starts at the first frame of audio, past any Xing or Info frame, and the
    // layout's window, not libmpg123's own reading of the LAME tag, says what is music.
    mp3_layout layout{};
    if (!read_mp3_layout(*source_, &layout))
        return 0;
    source_->skip_start(layout.audio);
    trim_ = sample_trim(layout.window);
    int error = 0;
    decoder_ = mpg123_new(nullptr, &error);
    if (!decoder_)
        return 0;
    mpg123_param(decoder_, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    mpg123_param(decoder_, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE | MPG123_GAPLESS, 0);
    // Past the start (checked above), skip damage of any length rather than give up.
    mpg123_param(decoder_, MPG123_RESYNC_LIMIT, -1, 0);
    // Every rate at its own value: 44100 as it is, the others as float for the resampler.
    mpg123_format_none(decoder_);
    const long *rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
        mpg123_format(decoder_, rates[i], MPG123_STEREO,
                      rates[i] == output_rate ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32);
    // Room for the most one decoder call delivers, and for that resampled from the lowest rate.
    decoded_.resize(mpg123_outblock(decoder_) / sizeof(float) + 2);
    const std::size_t frames = decoded_.size() * sizeof(float) / float_frame_bytes;
    const std::size_t resampled_frames =
        syn123_resample_count(lowest_mpeg_rate, output_rate, frames);
    resampled_.resize(pcm_channels * resampled_frames);
    pending_.resize(std::max(pcm_channels * resampled_frames,
                             decoded_.size() * sizeof(float) / sizeof(std::int16_t)));
    if (!restart())
        return 0;
    mpg123_frameinfo2 info{};
    if (mpg123_info2(decoder_, &info) != MPG123_OK)
        return 0;
    source_rate_ = info.rate;
    source_channels_ = info.mode == MPG123_M_MONO ? 1 : 2;
    return 1;
}

int libmpg123_decoder::restart() {
    mpg123_close(decoder_);
    source_->pos = 0;
    ended_ = false;
    trim_.reset();
    pending_start_ = pending_end_ = 0;
    rate_ = 0;
    if (resampler_)
        syn123_setup_resample(resampler_, 0, 0, 0, 0, 0); // clears its history
    if (mpg123_replace_reader_handle(decoder_, source_read, source_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(decoder_, source_.get()) != MPG123_OK)
        return 0;
    return start_format();
}

int libmpg123_decoder::start_format() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder_, &rate, &channels, &encoding) != MPG123_OK ||
        channels != pcm_channels)
        return 0;
    if (encoding == MPG123_ENC_FLOAT_32) {
        if (!resampler_) {
            int error = 0;
            resampler_ = syn123_new(output_rate, pcm_channels, MPG123_ENC_FLOAT_32, 0, &error);
            if (!resampler_)
                return 0;
        }
        // Keeps the filter's history when only the rate changes, so a change mid-file is smooth.
        if (rate != rate_ &&
            syn123_setup_resample(resampler_, rate, output_rate, pcm_channels, 0, 0) != SYN123_OK)
            return 0;
    } else if (encoding != MPG123_ENC_SIGNED_16 || rate != output_rate) {
        return 0;
    }
    rate_ = rate;
    encoding_ = encoding;
    return 1;
}

void libmpg123_decoder::decode_more() {
    pending_start_ = pending_end_ = 0;
    std::size_t got = 0;
    int result = MPG123_OK;
    // A damaged stretch makes libmpg123 report an error, and it resyncs on the next call;
    // so a call that delivers nothing is repeated while the file is still being read.
    std::uint64_t read_to = source_->pos;
    for (int stalls = 0; stalls < 16;) {
        result = mpg123_read(decoder_, decoded_.data(), decoded_.size() * sizeof(float), &got);
        if (got > 0 || result == MPG123_NEW_FORMAT || result == MPG123_DONE)
            break;
        if (source_->pos == read_to) {
            ++stalls;
        } else {
            stalls = 0;
            read_to = source_->pos;
        }
    }
    if (result == MPG123_NEW_FORMAT) {
        if (!start_format())
            ended_ = true;
        return;
    }
    if (result == MPG123_DONE || got == 0)
        ended_ = true;
    if (got == 0)
        return;
    // Only the music goes on, cut at the file's own rate.
    const std::size_t frame_bytes =
        encoding_ == MPG123_ENC_SIGNED_16 ? pcm_frame_bytes : float_frame_bytes;
    std::size_t first = 0;
    const std::size_t frames = trim_.pass(got / frame_bytes, &first);
    if (trim_.done())
        ended_ = true;
    unsigned char *music = reinterpret_cast<unsigned char *>(decoded_.data()) + first * frame_bytes;
    if (encoding_ == MPG123_ENC_SIGNED_16) {
        std::memcpy(pending_.data(), music, frames * frame_bytes);
        pending_end_ = frames * frame_bytes;
        return;
    }
    if (frames == 0)
        return;
    const std::size_t out_frames =
        syn123_resample(resampler_, resampled_.data(), reinterpret_cast<float *>(music), frames);
    std::int16_t *out = pending_.data();
    for (std::size_t i = 0; i < pcm_channels * out_frames; ++i) {
        const float value = std::clamp(resampled_[i] * 32768.0f, -32768.0f, 32767.0f);
        out[i] = static_cast<std::int16_t>(std::lrint(value));
    }
    pending_end_ = out_frames * pcm_frame_bytes;
}

std::size_t libmpg123_decoder::read(unsigned char *out, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
        if (pending_start_ == pending_end_) {
            if (ended_)
                break;
            decode_more();
            continue;
        }
        const std::size_t n = std::min(bytes - done, pending_end_ - pending_start_);
        std::memcpy(out + done,
                    reinterpret_cast<const unsigned char *>(pending_.data()) + pending_start_, n);
        pending_start_ += n;
        done += n;
    }
    return done;
}

const mp3_decoder_api mpg123_decoder_api = {
    .name = "mpg123",
    .open = [](std::unique_ptr<mp3_source> source) -> std::unique_ptr<mp3_decoder> {
        return libmpg123_decoder::open(std::move(source));
    },
};
