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
// `arguments`: what the last play passed to the program. `ahead`: the instance made ahead of the
// tap, until the tap hands it over.
window.ulvo = { instance: null, exit_code: null, play_time: null, music_decoded: false, build: 'opening', arguments: null,
  ahead: null };

// The show's own files, fetched from the page's opening in the order the show needs them: the
// program, the title, the 29 pictures, then the music. A few at a time, so that on a slow link
// each arrives as early as it can instead of all of them late; the link's round trips still
// overlap. What the show does not need to start (the icons, the worker's copy) comes after.
const program_name = 'ulvo.wasm';
const wanted = [program_name, ...show_names.map((name) => 'data/' + name)];
const at_once = 3;
// What the build says of its files' sizes (filled in when the site is built, as the worker's
// list is): the progress does not rely on a Content-Length, which a host may leave out.
const site_sizes = null;

// Each file as it arrives: `bytes` (the first `received` of them), `done` once whole, `failed`
// when it could not be had (missing, refused, or no connection before its first byte);
// `listeners` are told of each arrival. A connection lost partway is taken up again where it
// stopped (a Range request; from the start, skipping what is in, where the host ignores it),
// so a show playing the music as it arrives waits rather than ends. `rate()`: bytes a second
// since the file was asked for.
function growing_file(url) {
  const size = (site_sizes && site_sizes[url]) || 0;
  const file = { url: url, size: size, bytes: new Uint8Array(size), received: 0, done: false, failed: false,
    type: '', asked: 0, listeners: new Set(), whole: null, begin: null };
  file.rate = () => (file.asked ? file.received / Math.max(0.001, (performance.now() - file.asked) / 1000) : 0);
  const told = () => {
    for (const listener of [...file.listeners]) listener();
    for (const listener of loading.listeners) listener();
  };
  const take = (value) => {
    if (file.received + value.length > file.bytes.length) {
      const bigger = new Uint8Array(Math.max(file.received + value.length, file.bytes.length * 2));
      bigger.set(file.bytes.subarray(0, file.received));
      file.bytes = bigger;
    }
    file.bytes.set(value, file.received);
    file.received += value.length;
    loading.received += value.length;
    if (!size) loading.total += value.length;
  };
  // Asked for by begin(); `whole` resolves once the file is whole or failed.
  let finished;
  file.whole = new Promise((resolve) => (finished = resolve));
  file.begin = () => {
    file.asked = performance.now();
    run().then(finished);
  };
  const run = async () => {
    for (let tries = 0; ; tries++) {
      try {
        const from = file.received;
        const response = await fetch(url, from ? { headers: { range: 'bytes=' + from + '-' } } : {});
        if (!response.ok) throw new Error(String(response.status));
        if (!from) {
          file.type = response.headers.get('content-type') || '';
          // Without the build's size, the host's, where it says (for the progress only).
          const length = Number(response.headers.get('content-length'));
          if (!size && length > 0 && !response.headers.get('content-encoding')) file.bytes = new Uint8Array(length);
        }
        let skip = from && response.status !== 206 ? from : 0;
        const reader = response.body.getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          const part = skip ? value.subarray(Math.min(skip, value.length)) : value;
          skip -= value.length - part.length;
          if (part.length) take(part);
          told();
        }
        file.done = true;
        file.bytes = file.bytes.subarray(0, file.received);
        told();
        return file;
      } catch (e) {
        // Nothing at all: the file is missing, as a missing file is to the program. Once some of
        // it is in, the rest is asked for again, ever more slowly, up to every 5 s.
        if (!file.received) {
          file.failed = true;
          loading.failed = true;
          told();
          return file;
        }
        await new Promise((resolve) => setTimeout(resolve, Math.min(5000, 250 * 2 ** tries)));
      }
    }
  };
  return file;
}

// What is in of the show's files, for the progress: bytes in and bytes in all.
const loading = { received: 0, total: 0, failed: false, listeners: [] };
for (const url of wanted) loading.total += (site_sizes && site_sizes[url]) || 0;

const fetches = new Map(wanted.map((url) => [url, growing_file(url)])); // url -> its growing_file
{
  let next = 0;
  let asked = 0;
  const more = () => {
    while (next < wanted.length && asked < at_once) {
      const file = fetches.get(wanted[next++]);
      asked++;
      file.whole.then(() => {
        asked--;
        more();
      });
      file.begin();
    }
  };
  more();
}
// Every file, as a promise of its bytes (null: not to be had).
const bytes_of = (url) => fetches.get(url).whole.then((file) => (file.done ? file.bytes : null));
const music = fetches.get('data/ulvo.mp3');
// The program's WebAssembly, fetched once for every play, and compiled as soon as it is in.
const program = bytes_of(program_name);
const compiled = program.then((bytes) => (bytes ? WebAssembly.compile(bytes).catch(() => null) : null));

const served = new Map(); // the show's own files, as fetched
const fetched = Promise.all(
  show_names.map((name) => bytes_of('data/' + name).then((bytes) => bytes && served.set(name, bytes))),
);
const own = new Map(); // the viewer's, which replace those of the same name

// What the program needs before it starts: itself, the title and the pictures (the show loads
// every picture before its music starts), and enough of the music to read its layout, or all of
// it, or its absence. The music's own start waits in the audio output until the rest will
// arrive before it is heard.
const music_head = 16 * 1024;
const pictures = Promise.all(show_names.filter((name) => name !== 'ulvo.mp3').map((name) => bytes_of('data/' + name)));
const startable = Promise.all([program, pictures, new Promise((resolve) => {
  const check = () => {
    if (!(music.done || music.failed || music.received >= music_head)) return;
    music.listeners.delete(check);
    resolve();
  };
  music.listeners.add(check);
  check();
})]);

// Whether the show, played now, would play through: all it needs to start is in, and the rest
// of the music will arrive, at the rate measured so far, before it is heard. The page does not
// read the music's length (the program's reader does); it takes the least an MP3 of these bytes
// can last, at 320 kbit/s, the densest, so "ready" here is ready for the output's exact test.
const densest_music = 40000; // bytes a second
let startable_in = false;
startable.then(() => (startable_in = true));

function can_play_through() {
  if (!startable_in) return false;
  if (music.done || music.failed) return true;
  if (!music.size || music.received < 2 * densest_music) return false;
  return music.received + 0.8 * music.rate() * (music.size / densest_music) >= music.size;
}

// The progress: a bar with its figure on the start screen, the same figure over the title on
// the stage while the show cannot start yet, and a note over the show while it waits for the
// network. Told again at most once a frame.
let progress_asked = false;
let progress_said = '';
let stage_waiting = false;

function say_progress() {
  progress_asked = false;
  const part = loading.total ? Math.min(1, loading.received / loading.total) : 0;
  const percent = Math.floor(part * 100);
  const all_in = [...fetches.values()].every((file) => file.done || file.failed);
  const missing = [...fetches.values()].some((file) => file.failed);
  let text;
  if (missing && all_in) text = 'Some of the show could not be loaded: check the connection, then reload the page.';
  else if (all_in) text = 'Ready: the whole show is here.';
  else if (can_play_through()) text = `Ready: ${percent}% here, the rest arrives as it plays.`;
  else text = `Loading the show: ${percent}%`;
  element('progress').value = all_in ? 100 : percent;
  if (text !== progress_said) {
    progress_said = text;
    element('progress-text').textContent = text;
  }
  const status = element('stage-status');
  status.hidden = !running || !!(window.ulvo.instance && window.ulvo.instance.display && window.ulvo.instance.display.flips > 0);
  if (!status.hidden) {
    const said = `Loading the show: ${percent}%`;
    if (element('stage-progress').textContent !== said) element('stage-progress').textContent = said;
    ask_progress();
  }
  element('stage-note').hidden = !(running && stage_waiting);
  prepare();
}

function ask_progress() {
  if (progress_asked) return;
  progress_asked = true;
  requestAnimationFrame(say_progress);
}
loading.listeners.push(ask_progress);
ask_progress();

// The audio output's word that the music has run out of bytes, or has them again.
function music_waiting(waiting) {
  stage_waiting = waiting;
  ask_progress();
}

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

// The pictures likewise, with the program's own decoding (decode.js), which reads each file's
// size from its header and refuses one beyond the decoders' limits before the browser spends
// its main thread on it. The program checks every file itself.
const picture_decodes = [];

function predecode_picture(bytes) {
  decode_picture(bytes);
}

function decode_picture(bytes) {
  for (const d of picture_decodes) if (same_bytes(d.bytes, bytes)) return d.promise;
  const promise = ulvo_decode_picture(bytes);
  picture_decodes.push({ bytes: bytes.slice(), promise: promise });
  return promise;
}


// Each picture as it arrives. The music is decoded as it plays where the browser decodes it
// frame by frame; elsewhere the whole file once it is in, for a play that finds it all here.
for (const name of show_names.filter((n) => n !== 'ulvo.mp3'))
  bytes_of('data/' + name).then((bytes) => bytes && !own.has(name) && predecode_picture(bytes));
fetched.then(() => {
  const bytes = show_files().get('ulvo.mp3');
  if (!bytes) return;
  if (typeof AudioDecoder !== 'undefined') window.ulvo.music_decoded = true;
  else decode_audio(bytes).then(() => (window.ulvo.music_decoded = true), () => {});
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
// The run made ahead of the tap is made again for the show now chosen.
const chosen_again = () => {
  drop_run(prepared);
  ask_progress();
};
reduced_motion.addEventListener('change', () => {
  if (!calm_chosen) calm_box.checked = reduced_motion.matches;
  chosen_again();
});
calm_box.addEventListener('change', () => {
  calm_chosen = true;
  chosen_again();
});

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

// No pinch zoom over the playing show: the stage takes no touch gestures (touch-action in
// page.css), and the page does not scroll under it. The viewport itself keeps zoom allowed, so
// the page stays zoomable for those who need it.
function hold_zoom(playing) {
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

// One run of the program: its instance, made as soon as the program is in, and run once the
// show's files are (a run dependency holds it until then), with the audio context it sounds in.
// `sounding` resolves when the viewer has asked for the show; until then the program loads
// everything and waits in the output's start (webaudio.js), so a run made ahead of the tap
// starts the show's clock only once tapped. `module` once made; `dropped` for a run the page no
// longer wants (the viewer changed the show meanwhile).
function make_run(program_arguments, tapped) {
  const run = { context: null, arguments: program_arguments, own_turn: own_turn, module: null, dropped: false,
    tapped: tapped, tap: null };
  run.sounding = tapped ? Promise.resolve() : new Promise((resolve) => (run.tap = resolve));
  begin_run(run);
  return run;
}

async function begin_run(run) {
  const wasm = await program;
  const module = await compiled;
  // The program's script follows this one, so that Play answers (and the fetching begins)
  // before it is in. It has run, or failed, once the document is parsed; the program's
  // WebAssembly can be in before the parser has even reached it.
  if (document.readyState === 'loading')
    await new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true }));
  if (run.dropped) return;
  if (typeof createUlvo === 'undefined') {
    await run.sounding;
    if (run.dropped) return;
    await message_box('The show could not be loaded: check the connection, then reload the page.', 'ulvo');
    ended(1);
    return;
  }
  // The show's files, written once they are in: everything the program loads before its music
  // starts.
  const write_files = async (module) => {
    await startable;
    // (The marks are for the first visit's bench.)
    performance.mark('startable');
    await own_making;
    if (run.dropped) return;
    const files = show_files();
    // The show's own music, as it arrives: the program gets what is in, and its decoder the
    // rest as it comes, frame by frame, so that it starts on the first seconds decoded even
    // when the whole file is here.
    if (!own.has('ulvo.mp3') && !music.failed && music.received) {
      module.growingMusic = music;
      files.delete('ulvo.mp3');
    }
    // The tap's audio context, where the viewer has tapped; else the tap hands it over.
    module.audioContext = run.context;
    module.FS.mkdir('/data');
    for (const [name, bytes] of files) module.FS.writeFile('/data/' + name, bytes);
    if (module.growingMusic) module.FS.writeFile('/data/ulvo.mp3', music.bytes.subarray(0, music.received));
    performance.mark('files_written');
    ask_progress();
    // The program's main in a task of its own: each of the page's tasks stays short while the
    // show loads, so that the page answers at once.
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  createUlvo({
    canvas: canvas,
    sounding: run.sounding,
    wasmBinary: wasm || undefined,
    instantiateWasm: module
      ? (imports, receive) => {
          WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
          return {};
        }
      : undefined,
    arguments: run.arguments,
    decodeAudio: decode_audio,
    decodePicture: decode_picture,
    // A file the program refuses is said once the viewer has asked for the show.
    messageBox: (text, caption) => run.sounding.then(() => message_box(text, caption)),
    growingMusic: null,
    waiting: music_waiting,
    // A run the page let go of does not start.
    dropped: () => run.dropped,
    preRun: [
      (module) => {
        performance.mark('made');
        run.module = module;
        if (run.tapped) window.ulvo.instance = module;
        else window.ulvo.ahead = module;
        module.addRunDependency('show files');
        write_files(module).then(() => module.removeRunDependency('show files'));
      },
    ],
    ended: (code) => {
      if (run.tapped) ended(code);
      else drop_run(run);
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
}

// The run made ahead of the tap, from the page's opening: the program is made while the show
// arrives, and loads it (the pictures, the music's first seconds decoded) in an audio context
// that stays silent, so that the tap has only to let it sound. Not for a show of the viewer's
// own, which changes as they choose.
let prepared = null;

function prepare() {
  if (prepared || running || own.size || own_files.length) return;
  prepared = make_run(calm_box.checked ? ['--calm'] : [], false);
}

function drop_run(run) {
  if (!run || run.dropped) return;
  run.dropped = true;
  if (prepared === run) prepared = null;
  if (window.ulvo.ahead && window.ulvo.ahead === run.module) window.ulvo.ahead = null;
  const module = run.module;
  if (module && module.display) {
    module.display.close();
    module.audio.stop();
    module.audio.streams.forEach((s, i) => s && module.audio.release(i + 1));
  }
  if (run.context) run.context.close().catch(() => {});
}

function play() {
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
  // The run made ahead plays where it is still the show asked for; else a new one.
  let run = prepared;
  prepared = null;
  if (run && run.own_turn === own_turn && !own.size && run.arguments.join(' ') === program_arguments.join(' ')) {
    run.tapped = true;
    window.ulvo.ahead = null;
    if (run.module) window.ulvo.instance = run.module;
  } else {
    drop_run(run);
    run = make_run(program_arguments, true);
  }
  // The context needs the viewer's gesture to sound, so it is made here, before anything waits,
  // and handed to the program (made ahead, it has none yet; webaudio.js).
  run.context = new AudioContext({ sampleRate: 44100 });
  if (run.module) run.module.audioContext = run.context;
  audio_context = run.context;
  audio_context.resume();
  start_screen.hidden = true;
  end_screen.hidden = true;
  stage.hidden = false;
  hold_zoom(true);
  hold_screen();
  if (element('fullscreen').checked) enter_fullscreen();
  stage_waiting = false;
  ask_progress();
  if (run.tap) run.tap();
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
      element('title-picture').style.backgroundImage = `url(${URL.createObjectURL(new Blob([own.get('ulvo.gif')], { type: 'image/gif' }))})`;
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
  drop_run(prepared);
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
    if (name === 'ulvo.gif') element('title-picture').style.backgroundImage = `url(${URL.createObjectURL(file)})`;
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
element('save').addEventListener('click', async () => {
  // The show's own music, where the viewer's show keeps it, may still be arriving.
  await fetched;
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

// The manifest, and with it the browser's fetch of its large icons, once the show is in: on a
// slow link they would take the show's place.
fetched.then(() => {
  const link = document.createElement('link');
  link.rel = 'manifest';
  link.href = 'manifest.webmanifest';
  document.head.appendChild(link);
});

// The page's own copies of the show's files, for the worker's install (sw.js): a failure only
// leaves the worker to fetch them itself.
async function hand_over() {
  try {
    const cache = await caches.open('ulvo-handed');
    await Promise.all([...fetches.values()].filter((file) => file.done).map((file) =>
      cache.put(file.url, new Response(file.bytes, { headers: { 'content-type': file.type } }))));
  } catch (e) {
    // No storage: the worker fetches.
  }
}

if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (running) return;
    switching = true;
    window.ulvo.build = 'switching';
    location.reload();
  });
  // A first visit fetches each file once: the worker is let in only once the page has all the
  // show, and takes the page's copies from a cache handed to it (checked, as everything it
  // keeps, against the build's digest); the rest it asks the browser's HTTP cache for.
  const first_visit = !navigator.serviceWorker.controller;
  const handed = first_visit ? Promise.all([fetched, program]).then(hand_over) : Promise.resolve();
  handed.then(() => navigator.serviceWorker.register('sw.js')).then((registration) => {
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
