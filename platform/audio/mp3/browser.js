// The browser half of the web decoder (platform/audio/mp3/browser.cpp): decodes a file's
// bytes into an AudioBuffer, one of the page's decoded sounds, which the Web Audio output
// (platform/audio/outputs/webaudio.js) plays. Included in the module's scope (--pre-js).
var ulvo_audio = Module['audio'] = Object.assign(Module['audio'] || {}, {
  streams: [], // the decoded sounds, each with its play state; sound = index + 1

  // The page may hand a decoder of its own that remembers what it decoded before.
  decode_bytes: function (bytes) {
    if (Module['decodeAudio']) return Module['decodeAudio'](bytes);
    const context = this.context || new OfflineAudioContext(2, 1, 44100);
    return context.decodeAudioData(bytes.buffer);
  },

  // Decodes the file; trims the encoder's delay and padding (with the decoder's own 529
  // samples) where the browser kept them, as the length shows. Returns the sound's number, or 0.
  decode: async function (bytes, rate, frames, frame_samples, delay, padding) {
    let buffer;
    try {
      buffer = await this.decode_bytes(bytes);
    } catch (e) {
      return 0;
    }
    if (!buffer || buffer.length === 0) return 0;
    if (frames > 0 && delay >= 0 && padding >= 0) {
      const scale = buffer.sampleRate / rate;
      const full = frames * frame_samples;
      const trimmed = full - delay - padding;
      const near = (length, samples) => Math.abs(length - samples * scale) <= 2 + scale;
      let skip = -1;
      if (!near(buffer.length, trimmed)) {
        if (near(buffer.length, full)) skip = delay + 529;
        else if (near(buffer.length, full + frame_samples)) skip = frame_samples + delay + 529;
      }
      if (skip >= 0 && trimmed > 0) buffer = this.cut(buffer, Math.round(skip * scale), Math.round(trimmed * scale));
    }
    this.streams.push({ buffer: buffer, source: null, start: null, last: 0, read_time: null, read_frames: 0 });
    return this.streams.length;
  },

  // The stream is freed: its sound stops and the page lets go of its buffer.
  release: function (sound) {
    const s = this.streams[sound - 1];
    if (!s) return;
    if (s.source) s.source.stop();
    this.streams[sound - 1] = null;
  },

  cut: function (buffer, from, length) {
    length = Math.max(1, Math.min(length, buffer.length - from));
    const out = new AudioBuffer({ numberOfChannels: buffer.numberOfChannels, length: length, sampleRate: buffer.sampleRate });
    for (let c = 0; c < buffer.numberOfChannels; c++)
      out.copyToChannel(buffer.getChannelData(c).subarray(from, from + length), c);
    return out;
  },
});
