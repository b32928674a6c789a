// The browser half of the Web Audio output (platform/audio/outputs/webaudio.cpp): the audio
// context, and the play clocks of the sounds the browser's decoder made (mp3/browser.js).
// Included in the module's scope (--pre-js).
var ulvo_audio = Module['audio'] = Object.assign(Module['audio'] || {}, {
  context: null,
  rate: 0, // sample frames a second of the one format the core plays, given by init

  init: function (rate) {
    try {
      this.rate = rate;
      // The page makes the context inside the viewer's gesture, so that it may sound.
      this.context = Module['audioContext'] || new AudioContext({ sampleRate: rate });
      Module['audioContext'] = this.context;
      return 1;
    } catch (e) {
      return 0;
    }
  },

  start: function () {
    this.context.resume();
    return 1;
  },

  play: function (handle, flush) {
    const s = this.streams[handle - 1];
    if (!s) return 0;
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
    s.read_time = now;
    s.read_frames = frames;
    const end = Math.round(s.buffer.duration * this.rate);
    s.last = Math.max(s.last, Math.min(Math.max(Math.floor(frames), 0), end));
    return s.last;
  },

  // The page ends the sound when the program has ended.
  stop: function () {
    for (const s of this.streams) if (s && s.source) s.source.stop();
  },
});
