// The web show in headless Chromium, driven by playwright-core: the page is served by the test
// on 127.0.0.1 from the built folder (build/web/site), the data replaced per test where a case
// needs other files, and the show's frames read through the page's hook (the instance's
// display), since a screenshot of the 4:3 picture has passed through a linear scaling.
// Run from the repository root: node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../web/serve.mjs';
import { launch_browser, seen_of, until, until_shown } from '../support/js/chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.join(root, 'build/web/site');
const shots = path.join(root, 'build/web/screenshots');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ulvo-web-'));
// The capture tool of the native build, whose stills are the native hosts' picture.
const capture_tool = process.env.ULVO_CAPTURE || path.join(root, 'build/test/tools/capture/ulvo-capture');
const picture_names = Array.from({ length: 29 }, (_, i) => String(i).padStart(2, '0') + '.jpg');

let browser;
let server;
let answer = () => null; // how the server answers a path in the current test
const figures = {};

// The raw 320x200 RGB of a picture file as ImageMagick decodes it (no turning by EXIF).
function rgb_of(file) {
  return execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 24 });
}
const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'ulvo.wasm')), 'build the web show first (build/web/site)');
  fs.mkdirSync(shots, { recursive: true });
  server = await serve(site, { answer: (p) => answer(p) });
  browser = await launch_browser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
  if (Object.keys(figures).length) console.log('web timing figures: ' + JSON.stringify(figures));
});

// `init`: a script the page runs before its own, to stand in for the browser's behaviour.
async function open_page(init = null) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  return page;
}

// Waits in the page until the show's music position (seconds) reaches `seconds`; the bound is
// the show's time from now with room for a slow start.
function until_position(page, seconds, timeout = (seconds + 30) * 1000) {
  return until(page, `the music at ${seconds} s`, (s) => {
    const m = window.ulvo.instance;
    return m && m.audio && m.audio.position(1) / 44100 >= s;
  }, seconds, { timeout: timeout, polling: 50, seen: seen_of(page) });
}

// The last flipped frame: its RGB bytes' digest, or (with `bytes`) the bytes in base64.
function frame_of(page, bytes = false) {
  return page.evaluate(async (bytes) => {
    const image = window.ulvo.instance.display.last_frame();
    if (!image) return null;
    const rgb = new Uint8Array(image.width * image.height * 3);
    for (let i = 0, j = 0; i < image.data.length; i += 4) {
      rgb[j++] = image.data[i];
      rgb[j++] = image.data[i + 1];
      rgb[j++] = image.data[i + 2];
    }
    if (bytes) {
      let text = '';
      for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
      return btoa(text);
    }
    const digest = await crypto.subtle.digest('SHA-256', rgb);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, bytes);
}

// Presses play from the keyboard alone and waits for the title: the second frame flipped once
// the music runs (the first may have been composed just before). Returns the milliseconds from
// the press to the first of them.
async function play(page) {
  await until(page, 'the play button focused', () => document.activeElement && document.activeElement.id === 'play',
    null, { seen: seen_of(page) });
  await page.keyboard.press('Enter');
  const started = await until(page, 'the title, two flips after the music started', () => {
    const box = document.getElementById('box');
    if (box.open) return { said: document.getElementById('box-text').textContent };
    const m = window.ulvo.instance;
    if (m && m.audio && m.audio.streams.length && m.audio.position(1) > 0) {
      if (!window.title_first) window.title_first = [m.display.flips, performance.now() - window.ulvo.play_time];
      if (m.display.flips >= window.title_first[0] + 2) return { ms: window.title_first[1] };
    }
    return false;
  }, null, { timeout: 60000, seen: seen_of(page) });
  const value = await started.jsonValue();
  await page.evaluate(() => delete window.title_first);
  assert.equal(value.said, undefined, 'the program said ' + value.said);
  return value.ms;
}

async function escape_to_end(page) {
  await page.keyboard.press('Escape');
  await until_shown(page, 'the end screen after Escape', '#end:not([hidden])');
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 0);
}

test('the default show: title at 4:3 in the centre, a fade at 20 s, Escape ends it', { timeout: 180000 }, async () => {
  answer = () => null;
  const page = await open_page();
  // The music is decoded ahead of play; the start time counts from a page that is ready.
  await until(page, 'the music decoded', () => window.ulvo.music_decoded, null, { timeout: 60000, seen: seen_of(page) });
  figures.play_to_title_ms = Math.round(await play(page));
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shots, 'title.png') });
  // The canvas as shown: black at the sides, the picture in the middle 960x720 (4:3).
  const columns = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const lit = (x) => {
      for (let y = 0; y < c.height; y += 4) {
        const i = (y * c.width + x) * 4;
        if (data[i] + data[i + 1] + data[i + 2] > 0) return true;
      }
      return false;
    };
    return { width: c.width, height: c.height, left: lit(155), right: lit(1124), inside: [lit(165), lit(640), lit(1114)] };
  });
  assert.deepEqual(columns, { width: 1280, height: 720, left: false, right: false, inside: [true, true, true] });
  const title = await frame_of(page);
  assert.equal(title, sha(rgb_of(path.join(root, 'data/ulvo.gif'))));
  // The picture on the canvas is the native scaler's, pixel for pixel: the capture tool's
  // still of the title at the same size (scale 3: 960x720, as high as the page).
  const still = path.join(work, 'title-still.png');
  assert.ok(fs.existsSync(capture_tool), `build ulvo-capture first (${capture_tool}), or name it in ULVO_CAPTURE`);
  execFileSync(capture_tool, ['--still', '2', still, '--scale', '3'], { cwd: root, stdio: 'ignore' });
  const picture = await page.evaluate(() => {
    const place = window.ulvo.instance.display.last_place();
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(place.x, place.y, place.w, place.h).data;
    const rgb = new Uint8Array(place.w * place.h * 3);
    for (let i = 0, j = 0; i < data.length; i += 4) {
      rgb[j++] = data[i];
      rgb[j++] = data[i + 1];
      rgb[j++] = data[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return { place: place, rgb: btoa(text) };
  });
  assert.deepEqual(picture.place, { x: 160, y: 0, w: 960, h: 720 });
  const shown = Buffer.from(picture.rgb, 'base64');
  const native = rgb_of(still);
  assert.equal(shown.length, native.length);
  let differing = 0;
  for (let i = 0; i < shown.length; i++) differing += shown[i] !== native[i];
  assert.equal(differing, 0, 'bytes of the page\'s picture that differ from the native scaler\'s');

  // The fade: flips per second and the position's steps over ten seconds of it.
  await until_position(page, 16);
  const timing = await page.evaluate(() => new Promise((resolve) => {
    const m = window.ulvo.instance;
    const flips = m.display.flips;
    // The browser's own refresh over the same time, for comparison.
    let refreshes = 0;
    const count = () => {
      refreshes++;
      if (performance.now() - start < 10000) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    const start = performance.now();
    let last = [start, m.audio.position(1)];
    let back = 0;
    let worst = 0;
    const read = () => {
      const now = performance.now();
      const position = m.audio.position(1);
      if (position < last[1]) back++;
      // How far the position moved beyond the real time that passed, in ms.
      worst = Math.max(worst, ((position - last[1]) / 44100) * 1000 - (now - last[0]));
      last = [now, position];
      if (now - start < 10000) setTimeout(read, 2);
      else resolve({ flips_per_second: ((m.display.flips - flips) * 1000) / (now - start),
        refreshes_per_second: (refreshes * 1000) / (now - start), back: back, worst_step_ms: worst });
    };
    read();
  }));
  figures.fade_flips_per_second = Number(timing.flips_per_second.toFixed(2));
  figures.browser_refreshes_per_second = Number(timing.refreshes_per_second.toFixed(2));
  figures.position_worst_step_beyond_real_time_ms = Number(timing.worst_step_ms.toFixed(2));
  assert.equal(timing.back, 0, 'the position never goes back');
  await page.screenshot({ path: path.join(shots, 'fade.png') });
  const a = await frame_of(page);
  await page.waitForTimeout(200);
  const b = await frame_of(page);
  assert.notEqual(a, title);
  assert.notEqual(a, b, 'the fade moves');

  await escape_to_end(page);
  await page.screenshot({ path: path.join(shots, 'end.png') });
  // Play again: a fresh instance, from the title.
  await page.keyboard.press('Enter');
  await until_position(page, 0.5);
  assert.equal(await frame_of(page), title);
  await escape_to_end(page);
  await page.context().close();
});

test('pictures are exact: GIFs under the .jpg names, in the strobe and the title', { timeout: 240000 }, async () => {
  const gifs = path.join(work, 'gifs');
  fs.mkdirSync(gifs);
  const digests = new Set();
  for (const name of picture_names) {
    const gif = path.join(gifs, name.replace('.jpg', '.gif'));
    execFileSync('convert', [path.join(root, 'data', name), gif]);
    digests.add(sha(rgb_of(gif)));
  }
  answer = (p) => {
    const m = /^\/data\/(\d\d)\.jpg$/.exec(p);
    return m ? { file: path.join(gifs, m[1] + '.gif') } : null;
  };
  const page = await open_page();
  await play(page);
  assert.equal(await frame_of(page), sha(rgb_of(path.join(root, 'data/ulvo.gif'))));
  await until_position(page, 68.5);
  await page.screenshot({ path: path.join(shots, 'strobe.png') });
  for (let i = 0; i < 8; i++) {
    assert.ok(digests.has(await frame_of(page)), 'a strobe frame is one of the 29 pictures');
    await page.waitForTimeout(37);
  }
  await escape_to_end(page);
  await page.context().close();
});

test('a JPEG whose EXIF tag says 90 degrees comes out as stored', { timeout: 60000 }, async () => {
  // The same JPEG with an EXIF block in front whose orientation (tag 0x0112) says 6: turn 90°.
  const turned = path.join(work, 'exif90.jpg');
  const jpeg = fs.readFileSync(path.join(root, 'data/05.jpg'));
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0]);
  const exif = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 2 + 6 + tiff.length]), Buffer.from('Exif\0\0', 'latin1'), tiff]);
  fs.writeFileSync(turned, Buffer.concat([jpeg.subarray(0, 2), exif, jpeg.subarray(2)]));
  assert.equal(execFileSync('identify', ['-format', '%[orientation]', turned]).toString(), 'RightTop');
  answer = (p) => (p === '/data/ulvo.gif' ? { file: turned } : null);
  const page = await open_page();
  await play(page);
  const shown = Buffer.from(await frame_of(page, true), 'base64');
  const native = rgb_of(turned);
  assert.equal(shown.length, native.length);
  let total = 0;
  let worst = 0;
  for (let i = 0; i < shown.length; i++) {
    const d = Math.abs(shown[i] - native[i]);
    total += d;
    worst = Math.max(worst, d);
  }
  // Two JPEG decoders differ by rounding; a turned picture would differ everywhere.
  assert.ok(total / shown.length < 1.5 && worst <= 24, `mean ${total / shown.length}, worst ${worst}`);
  await escape_to_end(page);
  await page.context().close();
});

test('a missing 17.jpg: the message box says so, and OK ends the program', { timeout: 60000 }, async () => {
  answer = (p) => (p === '/data/17.jpg' ? { status: 404 } : null);
  const page = await open_page();
  await page.keyboard.press('Enter');
  await until_shown(page, 'the message box for the missing picture', '#box[open]', 20000);
  assert.equal(await page.textContent('#box-text'), 'fuck off!');
  assert.equal(await page.textContent('#box-caption'), 'Error');
  await page.screenshot({ path: path.join(shots, 'message-box.png') });
  await page.click('#box-ok');
  await until_shown(page, 'the end screen after OK', '#end:not([hidden])');
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 1);
  assert.equal(await page.textContent('#end-heading'), 'The show stopped.');
  await page.context().close();
});

test('a dropped picture replaces the default one', { timeout: 60000 }, async () => {
  const plain = path.join(work, 'plain.gif');
  execFileSync('convert', ['-size', '320x200', 'xc:#2050a0', plain]);
  answer = () => null;
  const page = await open_page();
  const bytes = fs.readFileSync(plain).toString('base64');
  const drop = await page.evaluateHandle((bytes) => {
    const data = new DataTransfer();
    const raw = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
    data.items.add(new File([raw], 'ulvo.gif', { type: 'image/gif' }));
    return data;
  }, bytes);
  await page.dispatchEvent('#start', 'drop', { dataTransfer: drop });
  await until(page, 'the dropped file named on the start screen',
    () => document.getElementById('replaced').textContent.includes('ulvo.gif'), null,
    { seen: () => page.textContent('#replaced') });
  await page.focus('#play');
  await play(page);
  assert.equal(await frame_of(page), sha(rgb_of(plain)));
  await escape_to_end(page);
  await page.context().close();
});

test('a picture the native decoders refuse is refused here too: the show stops with its message', { timeout: 180000 }, async (t) => {
  const jpeg = fs.readFileSync(path.join(root, 'data/05.jpg'));
  const gif = fs.readFileSync(path.join(root, 'data/ulvo.gif'));
  const huge = Buffer.from(gif);
  huge.writeUInt16LE(20000, 6); // the logical screen: 20000 x 20000
  huge.writeUInt16LE(20000, 8);
  const bmp_file = path.join(work, 'picture.bmp');
  execFileSync('convert', [path.join(root, 'data/05.jpg'), 'bmp3:' + bmp_file]);
  const bmp = fs.readFileSync(bmp_file);
  // Browsers show the first three partly; natively they are no picture.
  const cases = [
    ['a truncated JPEG', jpeg.subarray(0, jpeg.length >> 1)],
    ['a truncated GIF', gif.subarray(0, Math.floor(gif.length * 0.6))],
    ['a truncated BMP', bmp.subarray(0, bmp.length - 1000)],
    ['an empty file', Buffer.alloc(0)],
    ['not a picture', Buffer.from('GIF? no, plain text')],
    ['a picture beyond the size limits', huge],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const file = path.join(work, 'damaged');
      fs.writeFileSync(file, bytes);
      answer = (p) => (p === '/data/ulvo.gif' ? { file: file } : null);
      const page = await open_page();
      await page.keyboard.press('Enter');
      await until_shown(page, `${name}: the message box`, '#box[open]', 20000);
      assert.equal(await page.textContent('#box-text'), 'fuck off!');
      await page.click('#box-ok');
      await until_shown(page, `${name}: the end screen after OK`, '#end:not([hidden])');
      assert.equal(await page.evaluate(() => window.ulvo.exit_code), 1);
      await page.context().close();
    });
  }
});

// The decoder (decode.js, also the page's) reads the size from a JPEG's, GIF's or BMP's header
// and refuses a picture beyond the decoders' limits before the browser decodes anything.
test('the decoder refuses a picture whose header is beyond the limits, without decoding it', { timeout: 60000 }, async () => {
  const jpeg = fs.readFileSync(path.join(root, 'data/05.jpg'));
  const gif = fs.readFileSync(path.join(root, 'data/ulvo.gif'));
  const bmp_file = path.join(work, 'limits.bmp');
  execFileSync('convert', [path.join(root, 'data/05.jpg'), 'bmp3:' + bmp_file]);
  const bmp = fs.readFileSync(bmp_file);
  // The file with its header saying WIDTH x HEIGHT.
  const jpeg_sized = (width, height) => {
    const b = Buffer.from(jpeg);
    let at = 2;
    while (!(b[at + 1] >= 0xc0 && b[at + 1] <= 0xc2)) at += 2 + b.readUInt16BE(at + 2);
    b.writeUInt16BE(height, at + 5);
    b.writeUInt16BE(width, at + 7);
    return b;
  };
  const gif_sized = (width, height) => {
    const b = Buffer.from(gif);
    b.writeUInt16LE(width, 6);
    b.writeUInt16LE(height, 8);
    return b;
  };
  const bmp_sized = (width, height) => {
    const b = Buffer.from(bmp);
    b.writeInt32LE(width, 18);
    b.writeInt32LE(height, 22);
    return b;
  };
  const cases = [
    // name, file, the size its header states, decoded
    ['the JPEG', jpeg, [320, 200], true],
    ['the GIF', gif, [320, 200], true],
    ['the BMP', bmp, [320, 200], true],
    ['a JPEG 20000 wide', jpeg_sized(20000, 200), [20000, 200], false],
    ['a JPEG of 16384 x 16384 (1 GiB of pixels)', jpeg_sized(16384, 16384), [16384, 16384], false],
    ['a GIF of 20000 x 20000', gif_sized(20000, 20000), [20000, 20000], false],
    ['a BMP 16385 high, top row first', bmp_sized(320, -16385), [320, 16385], false],
    ['a BMP of 16384 x 4097', bmp_sized(16384, 4097), [16384, 4097], false],
    ['a BMP of no width', bmp_sized(0, 200), [0, 200], false],
    ['a JPEG that ends before its frame header', jpeg.subarray(0, 20), null, false],
    ['not a picture', Buffer.from('GIF? no, plain text'), null, false],
  ];
  const page = await open_page(() => {
    window.decodes = 0;
    const decode = window.createImageBitmap;
    window.createImageBitmap = (...args) => {
      window.decodes++;
      return decode(...args);
    };
  });
  // The page decodes the show's own pictures as they arrive; those decodes are over first, so
  // that each count below is of the one call.
  await page.evaluate(() => fetched.then(() => Promise.all(picture_decodes.map((d) => d.promise))));
  for (const [name, bytes, size, decoded] of cases) {
    const seen = await page.evaluate(async (b) => {
      const bytes = new Uint8Array(b);
      const before = window.decodes;
      const image = await ulvo_decode_picture(bytes);
      return { size: ulvo_picture_size(bytes), image: image && [image.width, image.height], decodes: window.decodes - before };
    }, [...bytes]);
    assert.deepEqual(seen.size, size, name);
    assert.deepEqual(seen.image, decoded ? [320, 200] : null, name);
    // Refused by its header: the browser never saw it.
    assert.equal(seen.decodes, decoded ? 1 : 0, name);
  }
  // The limits came from the build: 16384 a side, 256 MiB of 32-bit pixels.
  assert.deepEqual(await page.evaluate(() => [[16384, 4096], [16385, 1], [16384, 4097], [1, 16384]].map(([w, h]) => ulvo_picture_size_allowed(w, h))),
    [true, false, false, true]);
  await page.context().close();
});

// The frame count, encoder delay and padding that the MP3's LAME header states (the show's
// music: MPEG 1 Layer III).
function lame_gaps(bytes) {
  let at = 0;
  while (bytes.toString('latin1', at, at + 3) === 'ID3') {
    const body = ((bytes[at + 6] & 0x7f) << 21) | ((bytes[at + 7] & 0x7f) << 14) | ((bytes[at + 8] & 0x7f) << 7) | (bytes[at + 9] & 0x7f);
    at += 10 + body + (bytes[at + 5] & 0x10 ? 10 : 0);
  }
  const tag = at + 4 + ((bytes[at + 3] >> 6) === 3 ? 17 : 32);
  assert.ok(['Xing', 'Info'].includes(bytes.toString('latin1', tag, tag + 4)), 'the music has a LAME header');
  const flags = bytes.readUInt32BE(tag + 4);
  assert.ok(flags & 1, 'the header counts the frames');
  const frames = bytes.readUInt32BE(tag + 8);
  const gaps = tag + 12 + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0) + 21;
  return { frames: frames, delay: (bytes[gaps] << 4) | (bytes[gaps + 1] >> 4), padding: ((bytes[gaps + 1] & 15) << 8) | bytes[gaps + 2] };
}

test('the music has its own length, without the encoder delay and padding, as natively', { timeout: 60000 }, async () => {
  const { frames, delay, padding } = lame_gaps(fs.readFileSync(path.join(root, 'data/ulvo.mp3')));
  answer = () => null;
  const page = await open_page();
  await play(page);
  // Decoded whole, or as the file arrived, to its end.
  await until(page, 'the music decoded to its end', () => {
    const s = window.ulvo.instance.audio.streams[0];
    return s.buffer || s.complete;
  }, null, { timeout: 30000, seen: seen_of(page) });
  const decoded = await page.evaluate(() => {
    const s = window.ulvo.instance.audio.streams[0];
    return s.buffer ? s.buffer.length : s.frames;
  });
  assert.equal(decoded, frames * 1152 - delay - padding);
  // A browser that keeps the gaps: a decode of every frame whole is cut to the window the
  // program's reader gives (the delay and the decoder's own 529 samples skipped, the music kept).
  const cut = await page.evaluate(async ([frames, delay, padding]) => {
    const m = window.ulvo.instance;
    const full = frames * 1152;
    const ramp = new Float32Array(full);
    for (let i = 0; i < full; i++) ramp[i] = i / full;
    m.decodeAudio = async () => {
      const buffer = new AudioBuffer({ numberOfChannels: 2, length: full, sampleRate: 44100 });
      buffer.copyToChannel(ramp, 0);
      buffer.copyToChannel(ramp, 1);
      return buffer;
    };
    const handle = await m.audio.decode(new Uint8Array(1), 44100, frames, 1152, delay, padding,
      { skip: delay + 529, keep: full - delay - padding });
    const buffer = m.audio.streams[handle - 1].buffer;
    return { length: buffer.length, first: Math.round(buffer.getChannelData(0)[0] * full) };
  }, [frames, delay, padding]);
  assert.deepEqual(cut, { length: frames * 1152 - delay - padding, first: delay + 529 });
  await escape_to_end(page);
  await page.context().close();
});

test('a hidden tab stops the picture, not the music, and showing it again brings the show back', { timeout: 60000 }, async () => {
  answer = () => null;
  const page = await open_page();
  await play(page);
  // The page's visibility as the browser reports it when the viewer switches tabs.
  const set_hidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const state = () => page.evaluate(() => [window.ulvo.instance.display.flips, window.ulvo.instance.audio.position(1)]);
  await set_hidden(true);
  await page.waitForTimeout(200);
  const hidden = await state();
  // The program waits for the tab instead of spinning, so the page goes on answering.
  await page.waitForTimeout(1000);
  const later = await state();
  assert.ok(later[0] - hidden[0] <= 1, `no flips while hidden (${later[0] - hidden[0]})`);
  assert.ok(later[1] - hidden[1] > 0.8 * 44100, 'the music plays on');
  await set_hidden(false);
  await page.waitForTimeout(500);
  const shown = await state();
  assert.ok(shown[0] - later[0] >= 10, 'flipping again');
  await escape_to_end(page);
  await page.context().close();
});

test('on a display slower than 60 Hz the show still flips 60 times a second', { timeout: 60000 }, async () => {
  answer = () => null;
  // Animation frames at 50 Hz, as a 50 Hz monitor gives them, counted.
  const page = await open_page(() => {
    const period = 20;
    let next = performance.now();
    window.animation_frames = 0;
    window.requestAnimationFrame = (callback) => {
      next = Math.max(next + period, performance.now());
      return setTimeout(() => {
        window.animation_frames++;
        callback(performance.now());
      }, next - performance.now());
    };
    window.cancelAnimationFrame = (id) => clearTimeout(id);
  });
  await play(page);
  // Paced by the display, the show would flip once a refresh at most; paced by its own 60 Hz,
  // it flips 6 times for every 5 refreshes. A busy machine late with its timers makes both
  // fewer, so the two are compared over the same window, and a window where the machine kept
  // neither is followed by another, up to five.
  const windows = [];
  for (let i = 0; i < 5; i++) {
    const [flips, frames] = await page.evaluate(() => new Promise((resolve) => {
      const m = window.ulvo.instance;
      const start = [performance.now(), m.display.flips, window.animation_frames];
      setTimeout(() => {
        const seconds = (performance.now() - start[0]) / 1000;
        resolve([(m.display.flips - start[1]) / seconds, (window.animation_frames - start[2]) / seconds]);
      }, 3000);
    }));
    windows.push({ flips: Number(flips.toFixed(2)), refreshes: Number(frames.toFixed(2)) });
    assert.ok(frames < 52 && flips <= 63, `the display refreshed ${frames} times a second and the show flipped ${flips}`);
    if (flips > frames * 1.1) break;
  }
  const last = windows[windows.length - 1];
  figures.flips_per_second_at_50_hz = last.flips;
  assert.ok(last.flips > last.refreshes * 1.1, `flips and refreshes a second: ${JSON.stringify(windows)}`);
  await escape_to_end(page);
  await page.context().close();
});
