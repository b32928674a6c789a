// The browser half of the web display host (platform/host/web/display.cpp): the canvas and the
// picture on it, the page's animation frames (measured, and waited for), keys, visibility and
// dialogs. The pacing, the picture's place and its pixels are the program's; the key codes and
// event types are display.h's, handed over by the program as the display opens.
// Included in the module's scope (--pre-js); the page hands over Module.canvas.
var ulvo_display = {
  canvas: null,
  events: [], // [type, value, down], in display.h's terms
  picture_canvas: null, // the sharply scaled picture as the program made it
  flipped: null, // the last frame flipped, for the page's tests
  scaled: null, // the last picture the program scaled
  latest: null, // the last frame presented, and where its picture went
  picture: null, // where the picture lies on the canvas, in the page's pixels: {x, y, w, h}
  blank: false, // the canvas was cleared by a resize
  flips: 0,
  frame_waiters: [], // presents waiting for the next animation frame
  frame_times: [], // of the last animation frames, for the page's refresh period
  animation: 0,
  listeners: [],
  fullscreen: false, // the page is in the browser's full screen
  words: null, // display.h's key codes and event types, as the program hands them over

  vocabulary: function (words) {
    this.words = words;
  },

  // KeyboardEvent.code to host_key.
  key_of: function (code) {
    const w = this.words;
    if (code in w.keys) return w.keys[code];
    let m = /^Digit([0-9])$/.exec(code);
    if (m && Number(m[1]) < w.digits) return w.digit0 + Number(m[1]);
    m = /^Key([A-Z])$/.exec(code);
    if (m && m[1].charCodeAt(0) - 65 < w.letters) return w.letter_a + m[1].charCodeAt(0) - 65;
    m = /^F([0-9]+)$/.exec(code);
    if (m && Number(m[1]) >= 1 && Number(m[1]) <= w.function_keys) return w.f1 + Number(m[1]) - 1;
    return 0;
  },

  listen: function (target, name, handler) {
    target.addEventListener(name, handler);
    this.listeners.push([target, name, handler]);
  },

  open: function (title) {
    const canvas = Module['canvas'];
    if (!canvas) return 0;
    this.canvas = canvas;
    canvas.style.visibility = '';
    this.picture_canvas = document.createElement('canvas');
    // Keys pressed while the canvas is not on the page (a show the page made ahead, under its
    // start screen) are not the show's.
    const keys = (down) => (e) => {
      const key = this.key_of(e.code);
      if (!key || e.repeat || !canvas.getClientRects().length) return;
      e.preventDefault();
      this.events.push([this.words.key_event, key, down]);
    };
    this.listen(window, 'keydown', keys(1));
    this.listen(window, 'keyup', keys(0));
    // A hidden tab is an application that lost the focus; shown again, it has it back.
    this.listen(document, 'visibilitychange', () => this.events.push([this.words.focus_event, document.hidden ? 0 : 1, 0]));
    // The browser takes the first Escape to leave its full screen; that ends the show too.
    // Only a full screen this show has seen counts (a page may still be leaving an earlier
    // one as the show starts).
    this.fullscreen = !!document.fullscreenElement;
    this.listen(document, 'fullscreenchange', () => {
      if (document.fullscreenElement) this.fullscreen = true;
      else if (this.fullscreen) {
        this.fullscreen = false;
        const escape = this.words.keys.Escape;
        this.events.push([this.words.key_event, escape, 1], [this.words.key_event, escape, 0]);
      }
    });
    this.listen(window, 'pagehide', () => this.events.push([this.words.close_event, 0, 0]));
    const tick = (time) => {
      this.animation = requestAnimationFrame(tick);
      this.refresh(time);
    };
    this.frame_times = [];
    this.animation = requestAnimationFrame(tick);
    return 1;
  },

  close: function () {
    cancelAnimationFrame(this.animation);
    // (Written without destructuring, which Emscripten's own JavaScript optimiser mangles.)
    for (const listener of this.listeners) listener[0].removeEventListener(listener[1], listener[2]);
    this.listeners = [];
    if (this.canvas) this.canvas.style.visibility = '';
    this.release_frame_waiters();
  },

  client_size: function () {
    return this.canvas ? [this.canvas.clientWidth, this.canvas.clientHeight] : [0, 0];
  },

  // The canvas at the element's size in device pixels; returns [width, height, the ratio of
  // device pixels to the page's in thousandths].
  canvas_size: function () {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      this.blank = true;
    }
    return [width, height, Math.round(ratio * 1000)];
  },

  // A flipped frame (RGBA) and, where it is presented, its picture, scaled by the program
  // into picture_w x picture_h; the canvas widens its columns to w where they only repeat.
  // The two images are kept and refilled, not made anew 60 times a second: the garbage of
  // a megabyte a flip costs the page more than the copy.
  frame: function (rgba, width, height, picture, picture_w, picture_h, x, y, w, h) {
    this.flipped = this.refill(this.flipped, rgba, width, height);
    this.flips++;
    if (!picture) return;
    this.scaled = this.refill(this.scaled, picture, picture_w, picture_h);
    const place = { x: x, y: y, w: w, h: h };
    const moved = !this.latest || ['x', 'y', 'w', 'h'].some((k) => this.latest.place[k] !== place[k]);
    this.latest = { place: place };
    const small = this.picture_canvas;
    if (small.width !== picture_w || small.height !== picture_h) {
      small.width = picture_w;
      small.height = picture_h;
    }
    small.getContext('2d').putImageData(this.scaled, 0, 0);
    this.show_picture(moved);
    const ratio = window.devicePixelRatio || 1;
    this.picture = { x: x / ratio, y: y / ratio, w: w / ratio, h: h / ratio };
  },

  // The picture on the canvas, on black where the canvas or the picture's place changed.
  show_picture: function (clear) {
    const canvas = this.canvas;
    const context = canvas.getContext('2d', { alpha: false });
    const place = this.latest.place;
    if (clear || this.blank) {
      context.fillStyle = '#000';
      context.fillRect(0, 0, canvas.width, canvas.height);
      this.blank = false;
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(this.picture_canvas, place.x, place.y, place.w, place.h);
  },

  // Each animation frame: the page's refresh measured, the presents waiting for it let go,
  // and a canvas that the page resized shows the last picture again until the next flip
  // brings one of the new size.
  refresh: function (time) {
    this.frame_times.push(time);
    if (this.frame_times.length > 33) this.frame_times.shift();
    this.release_frame_waiters();
    if (!this.latest || !this.canvas) return;
    const canvas = this.canvas;
    const before = [canvas.width, canvas.height];
    this.canvas_size();
    if (before[0] === canvas.width && before[1] === canvas.height) return;
    const place = this.latest.place;
    const scale = canvas.height / before[1];
    this.latest.place = { x: Math.round(place.x * scale), y: Math.round(place.y * scale),
      w: Math.round(place.w * scale), h: Math.round(place.h * scale) };
    this.show_picture(true);
  },

  // The median of the last 32 animation frames' periods, in microseconds; 0 before 16.
  refresh_period: function () {
    const t = this.frame_times;
    if (t.length < 17) return 0;
    const periods = [];
    for (let i = 1; i < t.length; i++) periods.push(t[i] - t[i - 1]);
    periods.sort((a, b) => a - b);
    return Math.round(periods[periods.length >> 1] * 1000);
  },

  release_frame_waiters: function () {
    const waiting = this.frame_waiters;
    this.frame_waiters = [];
    const now = performance.now();
    for (const resolve of waiting) resolve(now);
  },

  // The time of the next animation frame, as a present's return after the vertical blank;
  // where none comes (a hidden page has none), the time a tenth of a second on.
  next_animation_frame: function () {
    return new Promise((resolve) => {
      this.frame_waiters.push(resolve);
      setTimeout(() => {
        const i = this.frame_waiters.indexOf(resolve);
        if (i < 0) return;
        this.frame_waiters.splice(i, 1);
        resolve(performance.now());
      }, 100);
    });
  },

  // Gives the thread back to the browser for a while; at once (unclamped) for 0.
  sleep: function (milliseconds) {
    return new Promise((resolve) => {
      if (milliseconds > 0) return setTimeout(resolve, milliseconds);
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  },

  wait_while_hidden: function () {
    return new Promise((resolve) => {
      const shown = () => {
        document.removeEventListener('visibilitychange', shown);
        resolve();
      };
      document.addEventListener('visibilitychange', shown);
      setTimeout(shown, 250);
    });
  },

  // A hidden window leaves the page beneath it; the canvas keeps its place in the layout.
  show: function (shown) {
    if (this.canvas) this.canvas.style.visibility = shown ? '' : 'hidden';
  },

  show_cursor: function (visible) {
    if (this.canvas) this.canvas.style.cursor = visible ? '' : 'none';
  },

  // The page's dialog where it has one; the browser's own otherwise.
  message_box: function (text, caption) {
    if (Module['messageBox']) return Module['messageBox'](text, caption);
    window.alert(caption + '\n\n' + text);
    return Promise.resolve();
  },

  // `image` with `bytes` (RGBA) in it, or a new image where it is not of that size.
  refill: function (image, bytes, width, height) {
    if (!image || image.width !== width || image.height !== height)
      return new ImageData(new Uint8ClampedArray(bytes), width, height);
    image.data.set(bytes);
    return image;
  },

  // For the page's tests: the last frame the program flipped, as RGBA, and where the last
  // one presented lies on the canvas, in device pixels.
  last_frame: function () {
    return this.flipped;
  },
  last_place: function () {
    return this.latest ? this.latest.place : null;
  },
};
Module['display'] = ulvo_display;
