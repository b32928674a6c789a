// The browser half of the web decoder (platform/audio/mp3/browser.cpp): decodes a file's
// bytes into one of the page's decoded sounds, which the Web Audio output
// (platform/audio/outputs/webaudio.js) plays: an AudioBuffer decoded whole, or, for the file the
// page is still fetching (Module.growingMusic), a sound that grows as its bytes arrive.
// Included in the module's scope (--pre-js).
var ulvo_audio = Module['audio'] = Object.assign(Module['audio'] || {}, {
  streams: [], // the decoded sounds, each with its play state; sound = index + 1

  // The page may hand a decoder of its own that remembers what it decoded before.
  decode_bytes: function (bytes) {
    if (Module['decodeAudio']) return Module['decodeAudio'](bytes);
    const context = this.context || new OfflineAudioContext(2, 1, this.rate);
    return context.decodeAudioData(bytes.buffer);
  },

  // Decodes the file; trims it to the layout's window of music (the encoder's delay and
  // padding, and the decoder's own lag) where the browser kept those samples, as the length
  // shows. Returns the sound's number, or 0.
  // `where`: the file's layout (start, audio: where the first frame and the first audio frame
  // lie; skip, keep: the samples that are music; channels), for a stream.
  // The thread goes back to the browser before and after a stream is made: the program, made
  // ahead while the page loads, holds it only in short turns.
  decode: async function (bytes, rate, frames, frame_samples, delay, padding, where) {
    const growing = Module['growingMusic'];
    if (growing && where && this.is_growing(growing, bytes, where.start)) {
      if (this.can_stream(rate, frames, where)) {
        await this.next_task();
        const sound = this.stream(growing, rate, frames, frame_samples, where);
        // What a whole decode of the same file is given, for a comparison.
        if (sound) this.streams[sound - 1].layout = { start: where.start, rate, frames, frame_samples, delay, padding, window: { skip: where.skip, keep: where.keep } };
        await this.next_task();
        return sound;
      }
      // Without a decoder for frames, the whole file once it is in.
      await growing.whole;
      if (growing.failed) return 0;
      bytes = growing.bytes.slice(where.start, growing.received);
    }
    let buffer;
    try {
      buffer = await this.decode_bytes(bytes);
    } catch (e) {
      return 0;
    }
    if (!buffer || buffer.length === 0) return 0;
    // The window is of the samples decoded from the first audio frame on; a browser that
    // decodes the tag frame too gives a frame of silence before them.
    if (frames > 0 && where && where.keep > 0) {
      const scale = buffer.sampleRate / rate;
      const full = frames * frame_samples;
      const near = (length, samples) => Math.abs(length - samples * scale) <= 2 + scale;
      let skip = -1;
      if (!near(buffer.length, where.keep)) {
        if (near(buffer.length, full)) skip = where.skip;
        else if (near(buffer.length, full + frame_samples)) skip = frame_samples + where.skip;
      }
      if (skip >= 0) buffer = this.cut(buffer, Math.round(skip * scale), Math.round(where.keep * scale));
    }
    this.streams.push({ buffer: buffer, source: null, start: null, last: 0, read_time: null, read_frames: 0 });
    return this.streams.length;
  },

  // A promise kept in a task of its own, after what waits now.
  next_task: function () {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(0);
    });
  },

  // Whether the program's file is the start of the one the page is fetching (the page wrote it
  // from there: its first 64 KiB tell it from a file of the viewer's).
  is_growing: function (growing, bytes, start) {
    // Bytes given without their place in the file are not taken for it.
    if (!Number.isInteger(start) || start + bytes.length > growing.received) return false;
    const length = Math.min(bytes.length, 65536);
    const head = growing.bytes.subarray(start, start + length);
    for (let i = 0; i < length; i++) if (head[i] !== bytes[i]) return false;
    return true;
  },

  // Frames are decoded one by one where the browser has WebCodecs' MP3 decoder, the file says
  // how many frames it holds, and its rate is the output's.
  can_stream: function (rate, frames, where) {
    return typeof AudioDecoder !== 'undefined' && typeof EncodedAudioChunk !== 'undefined' && rate === this.rate &&
      frames > 0 && where.keep > 0 && where.channels >= 1 && where.channels <= 2 && !!Module['_ulvo_mp3_frame_length'];
  },

  // A sound decoded as the page's fetch brings its frames: the audio frames from the layout's
  // first on, each a chunk for the decoder, the window's samples kept. The output plays what is
  // in (`frames` of `length`) and waits where the bytes run out. `can_play_through()`: the rest
  // will arrive, at the rate measured so far, before it is heard.
  stream: function (growing, rate, frames, frame_samples, where) {
    // A run the page let go of (Module.dropped) decodes nothing more.
    if (Module['dropped'] && Module['dropped']()) return 0;
    const length = where.keep;
    const s = { buffer: null, source: null, start: null, last: 0, read_time: null, read_frames: 0,
      length: length, frames: 0, left: new Float32Array(length), right: new Float32Array(length),
      complete: false, released: false, on_data: null };
    const seconds = length / rate;
    const total_bytes = growing.size > 0 ? growing.size : 0;
    // Seconds of music decoded before it starts: a tenth, as the decoder outruns the music
    // from its first frames on; the rest is the link's to keep up with.
    const lead = 0.1;
    s.can_play_through = () => {
      if (s.complete) return true;
      if (s.frames < Math.min(length, lead * rate)) return false;
      if (growing.done) return true;
      const per_second = total_bytes > where.audio ? (total_bytes - where.audio) / seconds : 0;
      const link = growing.rate();
      if (!(per_second > 0) || !(link > 0)) return false;
      // Measured over the fetch so far; a fifth kept in hand for a link that slows down.
      return growing.received + 0.8 * link * (seconds - s.frames / rate) >= total_bytes;
    };
    let to_skip = where.skip;
    const taken = (data) => {
      const n = data.numberOfFrames;
      const from = Math.min(to_skip, n);
      to_skip -= from;
      const count = Math.min(n - from, length - s.frames);
      if (count > 0) {
        const plane = new Float32Array(n);
        data.copyTo(plane, { planeIndex: 0, format: 'f32-planar' });
        s.left.set(plane.subarray(from, from + count), s.frames);
        if (data.numberOfChannels > 1) data.copyTo(plane, { planeIndex: 1, format: 'f32-planar' });
        s.right.set(plane.subarray(from, from + count), s.frames);
        s.frames += count;
      }
      data.close();
      if (s.on_data) s.on_data();
      feed();
    };
    // A broken or short file ends the music where its good frames end.
    const end = () => {
      if (s.complete) return;
      s.complete = true;
      s.length = s.frames;
      growing.listeners.delete(feed);
      if (s.on_data) s.on_data();
    };
    const decoder = new AudioDecoder({ output: taken, error: end });
    try {
      decoder.configure({ codec: 'mp3', sampleRate: rate, numberOfChannels: where.channels });
    } catch (e) {
      return 0;
    }
    let at = where.audio;
    let fed = 0;
    let flushing = false;
    // A few seconds of frames at a time waiting in the decoder, so that the first come out at
    // once even when the whole file is here; more as it takes them.
    const ahead = 128;
    // Until the output starts (for a program the page made ahead, until the viewer's tap), only
    // the music's first seconds: a show that may never be asked for costs the start screen
    // little. The output's start feeds the rest (`s.feed`).
    const before_start = Math.ceil((2 * rate) / frame_samples);
    const feed = () => {
      if (s.released || s.complete || flushing || decoder.state !== 'configured') return;
      const bytes = growing.bytes;
      const limit = this.started ? frames : Math.min(frames, before_start);
      let short = at + 4 > growing.received; // the bytes in end before the next frame does
      while (!short && fed < limit && decoder.decodeQueueSize < ahead) {
        const header = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
        const size = Module['_ulvo_mp3_frame_length'](header);
        if (size === 0) {
          fed = frames; // no frame where one should be: the music ends here
          break;
        }
        if (at + size > growing.received) {
          short = true;
          break;
        }
        decoder.decode(new EncodedAudioChunk({ type: 'key', timestamp: Math.round((fed * frame_samples * 1e6) / rate),
          data: bytes.subarray(at, at + size) }));
        at += size;
        fed++;
        short = at + 4 > growing.received;
      }
      if (fed >= frames || ((growing.done || growing.failed) && short)) {
        flushing = true;
        growing.listeners.delete(feed);
        decoder.flush().then(end, end);
      }
    };
    s.decoder = decoder;
    s.feed = feed;
    s.let_go = () => growing.listeners.delete(feed);
    decoder.ondequeue = feed;
    growing.listeners.add(feed);
    this.streams.push(s);
    feed();
    return this.streams.length;
  },

  // The stream is freed: its sound stops and the page lets go of its buffer.
  release: function (sound) {
    const s = this.streams[sound - 1];
    if (!s) return;
    if (s.source) s.source.stop();
    if (s.sources) for (const source of s.sources) source.stop();
    if (s.decoder) {
      s.released = true;
      s.let_go();
      if (s.decoder.state !== 'closed') s.decoder.close();
    }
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
