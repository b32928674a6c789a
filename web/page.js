// The web show's page: it fetches the show's files, takes the viewer's own in their place,
// starts a fresh instance of the program on each play (its state is static, as a second run
// of the native program starts afresh), and shows its message box and its end. Around the
// show: the touch controls, the texts that fit the device, the screen kept on, and the worker
// that keeps the folder for offline visits.
'use strict';

const show_names = ['ulvo.gif'];
for (let i = 0; i < own_show.show_slots; i++) show_names.push(String(i).padStart(2, '0') + '.jpg');
show_names.push('ulvo.mp3');

const element = (id) => document.getElementById(id);
const start_screen = element('start');
const end_screen = element('end');
const stage = element('stage');
const canvas = element('screen');
const controls = element('controls');

// For the page's tests: the running instance of the program.
// `build`: 'opening' until the page knows which build it runs, 'switching' while it hands over
// to a newer one (and reloads), then 'settled'.
// `arguments`: what the last play passed to the program.
window.ulvo = { instance: null, exit_code: null, play_time: null, music_decoded: false, build: 'opening', arguments: null };

const served = new Map(); // the show's own files, as fetched
const own = new Map(); // the viewer's, which replace those of the same name
const fetched = Promise.all(
  show_names.map(async (name) => {
    try {
      const response = await fetch('data/' + name);
      if (response.ok) served.set(name, new Uint8Array(await response.arrayBuffer()));
    } catch (e) {
      // A file that cannot be fetched is missing, as a missing file is to the program.
    }
  }),
);

function show_files() {
  const files = new Map(served);
  for (const [name, bytes] of own) files.set(name, bytes);
  return files;
}

// Decoding two minutes of MP3 takes the browser a while, so the music is decoded ahead of
// play, once for each file's bytes; the program's audio library asks here first.
const decodes = [];

function same_bytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function decode_audio(bytes) {
  for (const d of decodes) if (same_bytes(d.bytes, bytes)) return d.promise;
  const copy = bytes.slice(); // decodeAudioData takes its buffer away
  const promise = new OfflineAudioContext(2, 1, 44100).decodeAudioData(copy.buffer);
  promise.catch(() => {});
  decodes.push({ bytes: bytes.slice(), promise: promise });
  return promise;
}

// The pictures likewise, with the program's own decoding (decode.js); but only those whose
// header gives a size within the decoders' limits, since the browser would spend its main
// thread on an enormous one. The program checks every file itself.
const picture_decodes = [];

function picture_size(b) {
  const be16 = (i) => (b[i] << 8) | b[i + 1];
  const le16 = (i) => b[i] | (b[i + 1] << 8);
  if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) return [le16(6), le16(8)];
  if (b.length >= 26 && b[0] === 0x42 && b[1] === 0x4d) {
    const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    return view.getUint32(14, true) === 12 ? [le16(18), le16(20)] : [view.getInt32(18, true), Math.abs(view.getInt32(22, true))];
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    for (let at = 2; at + 9 <= b.length && b[at] === 0xff; at += 2 + be16(at + 2)) {
      const marker = b[at + 1];
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
        return [be16(at + 7), be16(at + 5)];
    }
  }
  return null;
}

function predecode_picture(bytes) {
  const size = picture_size(bytes);
  if (size && size[0] > 0 && size[1] > 0 && size[0] <= 16384 && size[1] <= 16384 && size[0] * size[1] * 4 <= 256 * 1024 * 1024)
    decode_picture(bytes);
}

function decode_picture(bytes) {
  for (const d of picture_decodes) if (same_bytes(d.bytes, bytes)) return d.promise;
  const promise = ulvo_decode_picture(bytes);
  picture_decodes.push({ bytes: bytes.slice(), promise: promise });
  return promise;
}

// The program too: its WebAssembly, fetched once for every play.
const program = fetch('ulvo.wasm').then((r) => (r.ok ? r.arrayBuffer() : null)).catch(() => null);

fetched.then(() => {
  const files = show_files();
  const music = files.get('ulvo.mp3');
  if (music) decode_audio(music).then(() => (window.ulvo.music_decoded = true), () => {});
  for (const [name, bytes] of files) if (name !== 'ulvo.mp3') predecode_picture(bytes);
});

// The program's message box: a modal dialog with the text and one OK button.
function message_box(text, caption) {
  const box = element('box');
  element('box-caption').textContent = caption;
  element('box-text').textContent = text;
  return new Promise((resolve) => {
    box.addEventListener('close', () => resolve(), { once: true });
    box.showModal();
    element('box-ok').focus();
  });
}

// The start screen speaks of the keyboard where there is a fine pointer (a computer), of the
// tap where the primary pointer is a finger, and of both where both hold.
const fine_pointer = matchMedia('(any-pointer: fine)');
const coarse_pointer = matchMedia('(pointer: coarse)');

function fit_texts() {
  const touch = coarse_pointer.matches;
  const keys = fine_pointer.matches || !touch;
  element('leave').textContent = touch && keys
    ? '; press Escape, or tap it and then its End button, to leave it'
    : touch ? '; tap it and then its End button to leave it' : '; press Escape to leave it';
  // Without the Fullscreen API (an iPhone's browser) the show fills the visible page instead.
  element('fullscreen-choice').hidden = !document.fullscreenEnabled;
  element('toggle-fullscreen').hidden = !document.fullscreenEnabled;
}
fit_texts();
fine_pointer.addEventListener('change', fit_texts);
coarse_pointer.addEventListener('change', fit_texts);

// The calm show is chosen already where the viewer has asked the system for less motion, and
// follows that setting until the viewer chooses here.
const reduced_motion = matchMedia('(prefers-reduced-motion: reduce)');
const calm_box = element('calm');
let calm_chosen = false;
calm_box.checked = reduced_motion.matches;
reduced_motion.addEventListener('change', () => {
  if (!calm_chosen) calm_box.checked = reduced_motion.matches;
});
calm_box.addEventListener('change', () => (calm_chosen = true));

// Full screen, and landscape where the browser lets a page lock it (it may refuse: the show
// carries on as it is).
function enter_fullscreen() {
  if (!document.fullscreenEnabled || !stage.requestFullscreen) return;
  stage.requestFullscreen().then(() => {
    try {
      if (screen.orientation && screen.orientation.lock) screen.orientation.lock('landscape').catch(() => {});
    } catch (e) {
      // A lock that throws is a lock refused.
    }
  }, () => {});
}

function leave_fullscreen() {
  // Leaving by the control is not the Escape that the display takes as the end of the show.
  const instance = window.ulvo.instance;
  if (instance && instance.display) instance.display.fullscreen = false;
  document.exitFullscreen().catch(() => {});
}

document.addEventListener('fullscreenchange', () => {
  const button = element('toggle-fullscreen');
  const inside = !!document.fullscreenElement;
  button.setAttribute('aria-pressed', String(inside));
  button.textContent = inside ? 'Leave full screen' : 'Full screen';
  button.setAttribute('aria-label', button.textContent);
});

// The controls over the playing show: a tap, or the mouse moving, brings them up for a few
// seconds, over the black margin beside the 4:3 picture where there is room (the picture's
// rectangle follows from the canvas as the display fits it), over its edge where there is none.
const controls_time = 3000;
let controls_timer = 0;
let pointer_type = '';

function place_controls() {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  let w = Math.round((height * 4) / 3);
  let h = height;
  if (w > width) {
    w = width;
    h = Math.round((width * 3) / 4);
  }
  const x = Math.floor((width - w) / 2);
  const y = Math.floor((height - h) / 2);
  const gap = 8;
  const at = (left, top) => {
    controls.style.left = canvas.offsetLeft + Math.round(left(controls.offsetWidth)) + 'px';
    controls.style.top = canvas.offsetTop + Math.round(top(controls.offsetHeight)) + 'px';
  };
  for (const vertical of [false, true]) {
    controls.classList.toggle('vertical', vertical);
    if (controls.offsetWidth + 2 * gap <= x) return at((cw) => x + w + (x - cw) / 2, () => gap);
  }
  controls.classList.remove('vertical');
  if (controls.offsetHeight + 2 * gap <= y) return at((cw) => (width - cw) / 2, (ch) => y + h + (y - ch) / 2);
  at((cw) => x + w - cw - gap, (ch) => y + h - ch - gap);
}

function show_controls() {
  if (!running) return;
  place_controls();
  controls.classList.add('shown');
  clearTimeout(controls_timer);
  controls_timer = setTimeout(hide_controls, controls_time);
}

function hide_controls() {
  clearTimeout(controls_timer);
  // A mouse resting on them keeps them.
  if (running && pointer_type === 'mouse' && controls.matches(':hover')) {
    controls_timer = setTimeout(hide_controls, controls_time);
    return;
  }
  controls.classList.remove('shown');
}

stage.addEventListener('pointerdown', (e) => {
  pointer_type = e.pointerType;
  if (!controls.contains(e.target)) show_controls();
});
stage.addEventListener('pointermove', (e) => {
  pointer_type = e.pointerType;
  if (e.pointerType === 'mouse') show_controls();
});
window.addEventListener('resize', () => {
  if (controls.classList.contains('shown')) place_controls();
});

// The End button ends the show as Escape does: through the display's own keys.
element('end-show').addEventListener('click', () => {
  hide_controls();
  for (const type of ['keydown', 'keyup'])
    window.dispatchEvent(new KeyboardEvent(type, { code: 'Escape', key: 'Escape', bubbles: true }));
});
element('toggle-fullscreen').addEventListener('click', () => {
  if (document.fullscreenElement) leave_fullscreen();
  else enter_fullscreen();
  show_controls();
});

// No pinch zoom while the show plays (touch-action covers Chromium; the viewport the rest).
const viewport = document.querySelector('meta[name="viewport"]');
const viewport_content = viewport.content;
function hold_zoom(playing) {
  viewport.content = playing ? viewport_content + ', maximum-scale=1, user-scalable=no' : viewport_content;
  document.body.classList.toggle('playing', playing);
}

// The screen stays on while the show plays. The browser drops the lock whenever the page is
// hidden, so it is asked for again each time the page is shown; a refusal changes nothing.
let wake_lock = null;
let wake_request = null;

async function hold_screen() {
  if (!running || document.hidden || !navigator.wakeLock || wake_lock || wake_request) return;
  wake_request = navigator.wakeLock.request('screen');
  let lock = null;
  try {
    lock = await wake_request;
  } catch (e) {
    // Refused (no permission, a hidden page): the show plays on.
  }
  wake_request = null;
  if (!lock) return;
  if (!running) {
    lock.release().catch(() => {});
    return;
  }
  wake_lock = lock;
  lock.addEventListener('release', () => {
    if (wake_lock === lock) wake_lock = null;
  });
}

function release_screen() {
  const lock = wake_lock;
  wake_lock = null;
  if (lock) lock.release().catch(() => {});
}

document.addEventListener('visibilitychange', () => {
  if (!document.hidden) hold_screen();
});

let audio_context = null;
let running = false;

async function play() {
  if (running) return;
  // The viewer does not wait for a new build: the one this page has loaded plays, whole.
  if (switching) settle();
  running = true;
  window.ulvo.instance = null;
  window.ulvo.exit_code = null;
  window.ulvo.play_time = performance.now();
  // The program's own command line, as on the desktop.
  const program_arguments = calm_box.checked ? ['--calm'] : [];
  window.ulvo.arguments = program_arguments;
  // A phone plays it as media, heard with its silent switch on.
  try {
    if (navigator.audioSession) navigator.audioSession.type = 'playback';
  } catch (e) {
    // An audio session that refuses the type leaves the browser's own.
  }
  // Both need the viewer's gesture, so they are asked for here, before anything waits.
  audio_context = new AudioContext({ sampleRate: 44100 });
  audio_context.resume();
  start_screen.hidden = true;
  end_screen.hidden = true;
  stage.hidden = false;
  hold_zoom(true);
  hold_screen();
  if (element('fullscreen').checked) enter_fullscreen();
  await fetched;
  await own_making;
  const files = show_files();
  const wasm = await program;
  createUlvo({
    canvas: canvas,
    audioContext: audio_context,
    wasmBinary: wasm || undefined,
    arguments: program_arguments,
    decodeAudio: decode_audio,
    decodePicture: decode_picture,
    messageBox: message_box,
    preRun: [
      (module) => {
        window.ulvo.instance = module;
        module.FS.mkdir('/data');
        for (const [name, bytes] of files) module.FS.writeFile('/data/' + name, bytes);
      },
    ],
    ended: ended,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
}

function ended(code) {
  const instance = window.ulvo.instance;
  if (instance) {
    instance.display.close();
    instance.audio.stop();
  }
  if (audio_context) audio_context.close();
  audio_context = null;
  window.ulvo.exit_code = code;
  running = false;
  release_screen();
  hide_controls();
  hold_zoom(false);
  stage.hidden = true;
  element('end-heading').textContent = code === 0 ? 'The show has ended.' : 'The show stopped.';
  end_screen.hidden = false;
  // Outside the full-screen element nothing takes the focus: leave full screen first.
  const focus = () => element('again').focus();
  if (document.fullscreenElement) document.exitFullscreen().then(focus, focus);
  else focus();
}

element('play').addEventListener('click', play);
element('again').addEventListener('click', play);

// Enter or Space starts the show from anywhere on the start screen.
document.addEventListener('keydown', (e) => {
  if (start_screen.hidden || running || e.repeat) return;
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) return;
  if (e.code === 'Enter' || e.code === 'NumpadEnter' || e.code === 'Space') {
    e.preventDefault();
    play();
  }
});

// The viewer's own files: read here, kept while the page is open, never sent anywhere. Files
// all named like the show's replace those files; any other name makes a show of its own from
// all the files (own_show.js), which replaces the show's files whole.
let own_files = []; // the last drop that made a show of its own, made again on a change of choice
let own_making = Promise.resolve();
let own_turn = 0;

function make_own_show() {
  if (!own_files.length) return own_making;
  const turn = ++own_turn;
  const fill = element('fill').checked;
  const title = element('title-choice').value || null;
  element('replaced').textContent = 'Making your show\u2026';
  element('save').disabled = true;
  own_making = own_show.make_show(own_files, { fill: fill, title: title, decode_audio: decode_audio }).then((made) => {
    if (turn !== own_turn) return;
    if (made.files) {
      own.clear();
      for (const [name, bytes] of made.files) own.set(name, bytes);
      element('title-picture').src = URL.createObjectURL(new Blob([own.get('ulvo.gif')], { type: 'image/gif' }));
      for (const [name, bytes] of own) if (name !== 'ulvo.mp3') predecode_picture(bytes);
    }
    element('save').hidden = own.size === 0;
    element('save').disabled = false;
    element('replaced').textContent = (made.files ? 'Your show: ' : '') + made.summary.concat(made.messages).join('\n');
  }, (e) => {
    if (turn === own_turn) element('replaced').textContent = 'Your show could not be made: ' + e.message;
  });
  return own_making;
}

async function take_files(list) {
  const files = [...list];
  if (files.length && !files.every((f) => show_names.includes(f.name.toLowerCase()))) {
    own_files = files;
    const choice = element('title-choice');
    choice.replaceChildren(new Option('the first picture', ''));
    for (const file of [...files].sort((a, b) => own_show.natural_compare(a.name, b.name)))
      if (!/\.(mp3|flac|ogg|opus|wav|m4a|aac)$/i.test(file.name)) choice.add(new Option(file.name, file.name));
    element('own-choices').hidden = false;
    return make_own_show();
  }
  // Every one named like the show's: a show of one's own being made is made no more.
  own_turn++;
  own_files = [];
  const taken = [];
  for (const file of files) {
    const name = file.name.toLowerCase();
    own.set(name, new Uint8Array(await file.arrayBuffer()));
    taken.push(name);
    if (name === 'ulvo.gif') element('title-picture').src = URL.createObjectURL(file);
    if (name === 'ulvo.mp3') decode_audio(own.get(name));
    else predecode_picture(own.get(name));
  }
  element('replaced').textContent = own.size ? 'Your files: ' + [...own.keys()].sort().join(', ') + '.' : '';
  return taken;
}

element('files').addEventListener('change', (e) => take_files(e.target.files));
element('fill').addEventListener('change', make_own_show);
element('title-choice').addEventListener('change', make_own_show);
// The very bytes the show plays, as a folder that ulvo plays natively: ulvo-show/data/...
element('save').addEventListener('click', () => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(zip_of([...show_files()].map(([name, bytes]) => ['ulvo-show/data/' + name, bytes])));
  link.download = 'ulvo-show.zip';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
});
document.addEventListener('dragover', (e) => {
  if (start_screen.hidden) return;
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (!start_screen.hidden && e.dataTransfer) take_files(e.dataTransfer.files);
});

// The worker keeps the whole folder, so that after one visit the page opens and plays offline.
// Where it cannot (no worker, no storage, a folder without sw.js) the page works online as ever.
// A new build is fetched whole by its own worker while this one serves the old; once it is in,
// a page that has just opened asks it to take over and reloads on it, so that every visit runs
// one build whole. The browser lets the new worker in once the old one next stops, and asks it
// to stop as soon as it is idle; but a fetch through the old worker just after the ask starts it
// again, and Chromium then holds the new build back until the old worker idles out (for minutes
// under the tests' debugger, which keeps it running). So the page asks once all it fetches is in,
// and a second later, after the browser's own fetches of the manifest and its icon that follow
// the page's load. Without the new build 10 s after the ask, the old one runs, whole, and the
// next visit asks again. A page that has not started the show reloads on any change of worker,
// whoever brought it (another tab's hand-over, or the browser itself, which has been seen to let
// a new build in at once), rather than run one build's files under another's worker; a show
// that plays has its files and plays on.
let switching = false;

const settle = () => {
  switching = false;
  window.ulvo.build = 'settled';
};

const loaded = new Promise((resolve) => {
  if (document.readyState === 'complete') resolve();
  else window.addEventListener('load', resolve, { once: true });
});

if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (running) return;
    switching = true;
    window.ulvo.build = 'switching';
    location.reload();
  });
  navigator.serviceWorker.register('sw.js').then((registration) => {
    if (!(registration.waiting && navigator.serviceWorker.controller && !running)) return settle();
    switching = true;
    window.ulvo.build = 'switching';
    Promise.all([loaded, fetched, program])
      .then(() => new Promise((resolve) => setTimeout(resolve, 1000)))
      .then(() => {
        if (!switching) return;
        if (!registration.waiting) return settle();
        registration.waiting.postMessage('take over');
        setTimeout(() => switching && settle(), 10000);
      });
  }, settle);
} else {
  settle();
}
