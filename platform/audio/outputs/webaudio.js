// The browser half of the Web Audio output (platform/audio/outputs/webaudio.cpp): the audio
// context, and the play clocks of the sounds the browser's decoder made (mp3/browser.js): a
// buffer decoded whole plays as one source; a sound that grows as its bytes arrive plays as
// pieces queued one after another on the context's clock, starts once it can play through, and
// where it runs dry, holds (its position with it) until its next piece is in, then goes on from
// the same sample. The page hears of such a wait (Module.waiting).
// Included in the module's scope (--pre-js).
var ulvo_audio = Module['audio'] = Object.assign(Module['audio'] || {}, {
  context: null,
  rate: 0, // sample frames a second of the one format the core plays, given by init

  init: function (rate) {
    try {
      this.rate = rate;
      // The page's context, made inside the viewer's gesture so that it may sound. A program the
      // page made ahead of the tap (Module.sounding) has none until the tap hands it over: it
      // plays nothing before, and making one costs the page's loading a long task.
      this.context = Module['audioContext'] || (Module['sounding'] ? null : new AudioContext({ sampleRate: rate }));
      if (this.context) Module['audioContext'] = this.context;
      return 1;
    } catch (e) {
      return 0;
    }
  },

  // The page may make the program ahead of the viewer's tap (Module.sounding, a promise kept on
  // the tap): the output then starts, and the show's clock with it, only once tapped.
  // Streams decode their first seconds only until then (mp3/browser.js); now the rest.
  start: async function () {
    if (Module['sounding']) await Module['sounding'];
    if (!this.context) this.context = Module['audioContext'] || new AudioContext({ sampleRate: this.rate });
    Module['audioContext'] = this.context;
    this.context.resume();
    this.started = true;
    for (const s of this.streams) if (s && s.feed) s.feed();
    return 1;
  },

  play: function (handle, flush) {
    const s = this.streams[handle - 1];
    if (!s) return 0;
    if (s.length !== undefined) {
      if (flush || !s.playing) this.play_growing(s);
      return 1;
    }
    if (flush || s.start === null) {
      if (s.source) s.source.stop();
      s.source = this.context.createBufferSource();
      s.source.buffer = s.buffer;
      s.source.connect(this.context.destination);
      s.start = this.context.currentTime;
      s.last = 0;
      s.read_time = null;
      s.source.start(s.start);
    }
    return 1;
  },

  // A growing sound from its start: nothing is heard (its position 0) until it can play through.
  play_growing: function (s) {
    if (s.sources) for (const source of s.sources) source.stop();
    s.sources = [];
    s.playing = true;
    s.start = null;
    s.queued = 0;
    s.last = 0;
    s.read_time = null;
    s.on_data = () => this.queue(s);
    clearInterval(s.timer);
    s.timer = setInterval(() => this.queue(s), 100);
    this.queue(s);
  },

  // Queues what is in up to two seconds ahead. Where the queue has run dry and more is in, the
  // sound starts again a little ahead of the context's clock, from the sample it stopped at.
  queue: function (s) {
    if (!s.playing || !this.context || this.context.state === 'closed') return;
    const rate = this.rate;
    const now = this.context.currentTime;
    if (s.start === null) {
      if (!s.can_play_through()) return;
      s.start = Math.ceil((now + 0.05) * rate) / rate;
    }
    const queued_end = s.start + s.queued / rate;
    if (s.queued < s.frames && queued_end < now + 0.02) {
      // Dry: what was queued has been played. The next piece starts 100 ms from now.
      s.start = Math.ceil((now + 0.1) * rate) / rate - s.queued / rate;
      s.read_time = null;
    }
    while (s.queued < s.frames && s.start + s.queued / rate < now + 2) {
      const count = Math.min(s.frames - s.queued, rate);
      const piece = new AudioBuffer({ numberOfChannels: 2, length: count, sampleRate: rate });
      piece.copyToChannel(s.left.subarray(s.queued, s.queued + count), 0);
      piece.copyToChannel(s.right.subarray(s.queued, s.queued + count), 1);
      const source = this.context.createBufferSource();
      source.buffer = piece;
      source.connect(this.context.destination);
      source.start(s.start + s.queued / rate);
      source.onended = () => s.sources.splice(s.sources.indexOf(source) >>> 0, 1);
      s.sources.push(source);
      s.queued += count;
    }
    const waiting = s.queued < s.length && this.context.currentTime >= s.start + s.queued / rate;
    if (waiting !== !!s.waiting) {
      s.waiting = waiting;
      if (Module['waiting']) Module['waiting'](waiting);
    }
    if (s.complete && s.queued >= s.length) clearInterval(s.timer);
  },

  // The context's time of the sample being heard now: the output's timestamp, carried on by
  // the page's clock. An output that renders in bursts (as a loaded machine makes it) updates
  // its timestamp unevenly, so between timestamps the time runs on smoothly; but no more than
  // 100 ms past the last one, which an output that has really stopped gives no more.
  heard_time: function () {
    const context = this.context;
    if (context.getOutputTimestamp) {
      const stamp = context.getOutputTimestamp();
      if (stamp.performanceTime > 0) {
        if (context.state !== 'running') return stamp.contextTime;
        return stamp.contextTime + Math.min(performance.now() - stamp.performanceTime, 100) / 1000;
      }
    }
    return context.currentTime - (context.outputLatency || context.baseLatency || 0);
  },

  // Sample frames heard (at the rate a second), -1 for a number that is not a sound. Between
  // reads the position runs on at the nominal rate, and follows the output's timestamps by at
  // most 1 ms of audio a read, so it moves smoothly; a larger difference (20 ms: a stall, or
  // an output that is not running) it takes at once, without ever going back.
  position: function (handle) {
    const s = this.streams[handle - 1];
    if (!s) return -1;
    if (s.start === null) return 0;
    const now = performance.now();
    const heard = (this.heard_time() - s.start) * this.rate;
    let frames = heard;
    if (s.read_time !== null && this.context.state === 'running') {
      const run_on = s.read_frames + ((now - s.read_time) * this.rate) / 1000;
      const behind = heard - run_on;
      const ms = this.rate / 1000; // 1 ms of audio
      if (Math.abs(behind) < 0.02 * this.rate) frames = run_on + Math.max(-ms, Math.min(ms, behind));
    }
    // A growing sound is heard no further than what was queued of it.
    if (s.length !== undefined) frames = Math.min(frames, s.queued);
    s.read_time = now;
    s.read_frames = frames;
    const end = s.length !== undefined ? s.length : Math.round(s.buffer.duration * this.rate);
    s.last = Math.max(s.last, Math.min(Math.max(Math.floor(frames), 0), end));
    return s.last;
  },

  // The page ends the sound when the program has ended.
  stop: function () {
    for (const s of this.streams) {
      if (s && s.source) s.source.stop();
      if (s && s.sources) for (const source of s.sources) source.stop();
      if (s && s.timer) clearInterval(s.timer);
      if (s) s.playing = false;
    }
  },
});
