// A phone's first visit to the web show: the site served through one shaped link that the page
// and its worker share (the server paces every answer; text and WebAssembly gzipped), Chromium
// with its processor 4x slower and a 412x823 touch screen, Play tapped the moment it shows.
// For each link it prints when Play showed, tap -> title on the stage (the program's first
// frame after its music's start), tap -> music heard and the phases between them, every wait during the show (the
// position standing still), the bytes and files fetched (and any fetched more than once);
// then a repeat visit with the link down, which the worker's copy serves.
//   node bench/web_first_visit.mjs [SITE_FOLDER [seconds of show [links]]]
//   (defaults: build/web/site, the whole show, "1.6,0.75,fast"; needs `npm ci` in tests/web)
// With FIRST_VISIT_TAP=ready, Play is tapped once the page says ready.
// A link is Mbit/s (150 ms round trip at 1.6 and above, 300 ms below), or "fast": not shaped.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch_browser, poll, until } from '../tests/support/js/chromium.mjs';
import { serve, shaped_link } from '../web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../build/web/site'));
const show_seconds = Number(process.argv[3] || 0) || Infinity;
const links = (process.argv[4] || '1.6,0.75,fast').split(',');
const slowdown = 4;
// FIRST_VISIT_TAP=ready: Play tapped once the page says it is ready, instead of at once.
const tap_when_ready = process.env.FIRST_VISIT_TAP === 'ready';

// Marks, in the page's own clock (0: the address opened): Play shown, the program's first
// frame after its music's start, the music's first heard sample, and every stretch of 250 ms or more over which the
// position stood still while the show played (the page's own end aside). On the way from the
// tap to the music, `phases`: the program's instance made (its files written; for a run the
// page made ahead of the tap, handed over by the tap), the page's marks (the show's files in,
// written, the program's main begun), its music
// opened (the stream made), its first and last picture asked for, the music started by the
// program, the decoder's first samples and its first half second, and the output's first
// piece queued.
const watch = () => {
  const fv = (window.first_visit = { waits: [], phases: {} });
  const phase = (name) => {
    if (fv.phases[name] === undefined) fv.phases[name] = performance.now();
  };
  // The page sets window.ulvo, then its instance for each play: the instance's hooks are
  // wrapped as the page hands it over, before the program's main runs.
  let ulvo;
  Object.defineProperty(window, 'ulvo', { configurable: true, get: () => ulvo, set: (value) => {
    ulvo = value;
    let instance = value.instance;
    Object.defineProperty(value, 'instance', { configurable: true, enumerable: true, get: () => instance, set: (m) => {
      instance = m;
      if (!m || fv.phases.instance !== undefined) return;
      phase('instance');
      const wrap = (owner, key, before) => {
        const f = owner[key];
        if (typeof f === 'function') owner[key] = function (...args) {
          before();
          return f.apply(this, args);
        };
      };
      wrap(m.audio, 'decode', () => phase('stream'));
      // The title is the first frame after the music's start (the display's opening flips
      // black frames before it).
      wrap(m.audio, 'play', () => {
        phase('play');
        if (fv.flips_at_play === undefined) fv.flips_at_play = m.display.flips;
      });
      wrap(m, 'decodePicture', () => {
        phase('first_picture');
        if (fv.phases.play === undefined) fv.phases.last_picture = performance.now();
      });
    } });
  } });
  if (window.AudioDecoder) {
    const Decoder = window.AudioDecoder;
    window.AudioDecoder = class extends Decoder {
      constructor(init) {
        let decoded = 0;
        super({ ...init, output: (data) => {
          decoded += data.numberOfFrames;
          phase('first_decoded');
          if (decoded >= 22050) phase('half_second_decoded');
          init.output(data);
        } });
      }
    };
  }
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    phase('output_queued');
    return start.apply(this, args);
  };
  let last_position = -1;
  let still_since = null;
  const look = () => {
    const now = performance.now();
    const start = document.getElementById('start');
    const play = document.getElementById('play');
    // Shown, and answering: the page's script is in (window.ulvo), or a tap would go nowhere.
    if (fv.play_shown === undefined && start && !start.hidden && play && play.getClientRects().length && window.ulvo)
      fv.play_shown = now;
    const u = window.ulvo;
    const m = u && u.instance;
    if (m && m.display && fv.flips_at_play !== undefined && m.display.flips > fv.flips_at_play && fv.title === undefined)
      fv.title = now;
    const audio = m && m.audio;
    const position = audio && audio.streams && audio.streams.length ? audio.position(1) : -1;
    if (position > 0 && fv.music === undefined) fv.music = now;
    if (position > 0 && u.exit_code === null) {
      const end = audio.streams[0] && audio.streams[0].buffer ? Math.round(audio.streams[0].buffer.duration * 44100) : Infinity;
      if (position === last_position && position < end) {
        if (still_since === null) still_since = now;
      } else {
        if (still_since !== null && now - still_since >= 250)
          fv.waits.push({ at_s: +(last_position / 44100).toFixed(2), ms: Math.round(now - still_since) });
        still_since = null;
      }
      last_position = position;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
};

const browser = await launch_browser();

async function visit(context, address, link, repeat) {
  const page = repeat ? context.pages()[0] : await context.newPage();
  page.on('pageerror', (e) => console.log('  page error: ' + e.message));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
  const begun = link.sent.length;
  if (repeat) await page.reload({ waitUntil: 'commit' });
  else await page.goto(address, { waitUntil: 'commit' });
  await until(page, 'Play shown', () => window.first_visit && window.first_visit.play_shown !== undefined, null,
    { timeout: 60000, polling: 20 });
  if (tap_when_ready && !repeat) {
    await until(page, 'the page saying ready', () => document.getElementById('progress-text').textContent.startsWith('Ready'),
      null, { timeout: 300000, polling: 20 });
  }
  await page.tap('#play');
  const seen = () => page.evaluate(() => ({ marks: window.first_visit, box: document.getElementById('box').open }));
  const marks = await poll('the title and the music after the tap', seen,
    (v) => v.box || (v.marks.title !== undefined && v.marks.music !== undefined), { timeout: Number(process.env.FIRST_VISIT_TIMEOUT || 300) * 1000, interval: 100 });
  if (marks.box) throw new Error('the program said: ' + (await page.textContent('#box-text')));
  const tap = await page.evaluate(() => window.ulvo.play_time);
  if (Number.isFinite(show_seconds)) {
    await until(page, `the show at ${show_seconds} s`, (s) => window.ulvo.instance.audio.position(1) / 44100 >= s,
      show_seconds, { timeout: (show_seconds + 300) * 1000, polling: 200 });
  } else {
    // The show runs on until it is left; its music's end is the end of what is measured here.
    await until(page, 'the end of the music', () => {
      const s = window.ulvo.instance.audio.streams[0];
      const length = s.length !== undefined ? s.length : Math.round(s.buffer.duration * 44100);
      return window.ulvo.instance.audio.position(1) >= length;
    }, null, { timeout: 600000, polling: 500 });
  }
  await page.keyboard.press('Escape');
  const final = await page.evaluate(() => window.first_visit);
  // When the show's files came in (the page's resource timing, whose clock is the marks'): the
  // program and the last picture.
  const timing = await page.evaluate(() => {
    const entries = performance.getEntriesByType('resource');
    const end = (test) => Math.max(...entries.filter((e) => test(e.name)).map((e) => e.responseEnd));
    const marks = {};
    for (const m of performance.getEntriesByType('mark')) if (marks[m.name] === undefined) marks[m.name] = m.startTime;
    return { program: end((n) => n.endsWith('/ulvo.wasm')), pictures: end((n) => /\/data\/[^/]*\.(jpg|gif)$/.test(n)), marks };
  });
  const fetched = link.sent.slice(begun);
  return {
    play_shown_s: +(marks.marks.play_shown / 1000).toFixed(2),
    tap_s: +(tap / 1000).toFixed(2),
    tap_to_title_s: +((marks.marks.title - tap) / 1000).toFixed(2),
    tap_to_music_s: +((marks.marks.music - tap) / 1000).toFixed(2),
    open_to_music_s: +(marks.marks.music / 1000).toFixed(2),
    // Each phase's time after the tap, in the order they came.
    phases: Object.entries({ ...final.phases, program_in: timing.program, pictures_in: timing.pictures, ...timing.marks }).sort((a, b) => a[1] - b[1])
      .map(([name, at]) => `${name} ${((at - tap) / 1000).toFixed(2)}`).join(', '),
    waits: final.waits,
    fetched,
    page,
  };
}

function print_fetched(fetched) {
  const by_path = new Map();
  for (const f of fetched) {
    const e = by_path.get(f.path) || { times: 0, bytes: 0, not_modified: 0 };
    if (f.status === 200) e.times++;
    else e.not_modified++;
    e.bytes += f.bytes;
    by_path.set(f.path, e);
  }
  const bytes = fetched.reduce((sum, f) => sum + f.bytes, 0);
  const twice = [...by_path].filter(([, e]) => e.times > 1);
  console.log(`  fetched: ${fetched.filter((f) => f.status === 200).length} answers with a body, ` +
    `${fetched.filter((f) => f.status !== 200).length} not modified, ${(bytes / 1e6).toFixed(3)} MB on the link, ` +
    `${by_path.size} files; more than once: ${twice.length ? twice.map(([p, e]) => `${p} x${e.times}`).join(', ') : 'none'}`);
  const order = fetched.filter((f) => f.status === 200).map((f) => `${f.path.slice(1)}@${(f.at / 1000).toFixed(1)}`);
  console.log(`  order (path@s since the server started): ${order.join(' ')}`);
}

for (const name of links) {
  const fast = name === 'fast';
  const mbit = fast ? 0 : Number(name);
  const link = shaped_link(fast ? {} : { bits_per_second: mbit * 1e6, round_trip_ms: mbit >= 1.6 ? 150 : 300 });
  const server = await serve(site, { link });
  const address = `http://127.0.0.1:${server.address().port}/`;
  const context = await browser.newContext({ viewport: { width: 412, height: 823 }, deviceScaleFactor: 1.75,
    isMobile: true, hasTouch: true });
  await context.addInitScript(watch);
  console.log(`link ${fast ? 'fast (not shaped)' : `${mbit} Mbit/s, ${link.round_trip_ms} ms round trip`}, processor ${slowdown}x slower:`);
  try {
    const first = await visit(context, address, link, false);
    console.log(`  first visit: Play shown at ${first.play_shown_s} s, tapped at ${first.tap_s} s; tap -> title ` +
      `${first.tap_to_title_s} s, tap -> music ${first.tap_to_music_s} s (${first.open_to_music_s} s after opening)`);
    console.log(`  after the tap (s): ${first.phases}, title ${first.tap_to_title_s}, music ${first.tap_to_music_s}`);
    console.log(`  waits during the show: ${first.waits.length ? first.waits.map((w) => `${w.ms} ms at ${w.at_s} s`).join(', ') : 'none'}`);
    print_fetched(first.fetched);
    // The worker's copy made (after the whole show is in, which a short run may not wait for),
    // then offline.
    await poll('the worker active', () => first.page.evaluate(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      return !!(r && r.active && r.active.state === 'activated');
    }), (v) => v, { timeout: 300000, interval: 250 });
    link.down = true;
    const again = await visit(context, address, link, true);
    console.log(`  repeat visit, link down: Play shown at ${again.play_shown_s} s; tap -> title ` +
      `${again.tap_to_title_s} s, tap -> music ${again.tap_to_music_s} s; waits: ${again.waits.length}`);
  } catch (e) {
    console.log('  failed: ' + e.message);
    const open = link.sent.filter((f) => f.status === 200 && f.done === null);
    console.log(`  answers not finished: ${open.map((f) => f.path).join(' ') || 'none'}`);
  }
  await context.close();
  server.close();
}
await browser.close();
