// The Windows decoder's resampler: any rate, mono or stereo, to 44100 Hz stereo.
#include "platform/audio/mp3/resample.h"

// Any channel count other than 1 is read as stereo, two samples per input frame.
resampler::resampler(int in_rate, int in_channels)
    : in_rate_(in_rate), in_channels_(in_channels == 1 ? 1 : 2) {}

void resampler::reset() {
    have_previous_ = false;
    phase_ = 0;
}

void resampler::push(const std::int16_t *in, std::size_t frames, std::vector<std::int16_t> &out) {
    // Pass-through keeps no state, which is why finish also returns early for this case.
    if (in_rate_ == out_rate && in_channels_ == pcm_channels) {
        out.insert(out.end(), in, in + frames * pcm_channels);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int16_t *p = in + i * static_cast<std::size_t>(in_channels_);
        const std::int16_t current[2] = {p[0], in_channels_ == 2 ? p[1] : p[0]};
        // The first frame only becomes previous_; output starts once a second frame gives an
        // interval to interpolate across.
        if (!have_previous_) {
            previous_[0] = current[0];
            previous_[1] = current[1];
            have_previous_ = true;
            continue;
        }
        // Every output frame that falls between the previous input frame and this one.
        for (; phase_ < out_rate; phase_ += in_rate_) {
            for (int c = 0; c < 2; ++c) {
                const std::int64_t a = previous_[c];
                const std::int64_t b = current[c];
                // For 22050 to 44100 Hz, phase_ takes 0 and then 22050, so each interval yields
                // previous_ and then the midpoint.
                out.push_back(static_cast<std::int16_t>(a + (b - a) * phase_ / out_rate));
            }
        }
        // This leaves phase_ in [0, in_rate_), the offset of the next output past the new
        // previous_.
        phase_ -= out_rate;
        previous_[0] = current[0];
        previous_[1] = current[1];
    }
}

void resampler::finish(std::vector<std::int16_t> &out) {
    if (in_rate_ == out_rate && in_channels_ == pcm_channels)
        return;
    // The outputs still owed before the next frame repeat the last frame, because nothing follows
    // to interpolate toward.
    if (have_previous_) {
        for (; phase_ < out_rate; phase_ += in_rate_) {
            out.push_back(previous_[0]);
            out.push_back(previous_[1]);
        }
    }
    reset();
}
