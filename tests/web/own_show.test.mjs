// A show of one's own made on the web page (web/own_show.js), in headless Chromium: its rules
// against ulvo-make's table (tests/make_rules.txt), each through the browser's own decoding
// and drawing where the table speaks of pictures; and phone-like photos, a FLAC and an MP3 of
// any names chosen on the page, the show it makes played there, and its saved zip unpacked and
// played by the native capture tool.
// Run from the repository root, with build/web/site and build/test's ulvo-capture and
// make_phone_photos built: node --test tests/web/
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
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ulvo-own-'));
const capture_tool = process.env.ULVO_CAPTURE || path.join(root, 'build/test/tools/capture/ulvo-capture');
const photo_tool = process.env.ULVO_PHONE_PHOTOS || path.join(root, 'build/test/tests/make_phone_photos');
const show_names = ['ulvo.gif', ...Array.from({ length: 29 }, (_, i) => String(i).padStart(2, '0') + '.jpg'), 'ulvo.mp3'];

let browser;
let server;

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
// The raw RGB of a picture file as ImageMagick decodes it.
const rgb_of = (file) => execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 24 });

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'own_show.js')), 'build the web show first (build/web/site)');
  server = await serve(site);
  browser = await launch_browser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function open_page() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, acceptDownloads: true });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  return page;
}

// The cases of ulvo-make's rules, by kind: [[column, ...], ...].
function rules_table() {
  const cases = {};
  for (const line of fs.readFileSync(path.join(root, 'tests/make_rules.txt'), 'utf8').split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [kind, ...columns] = line.trim().split(/\s+/);
    (cases[kind] ||= []).push(columns);
  }
  return cases;
}

// A picture made in the page from the file's bytes, as own_show.make_frame makes it: its
// upright size, or why not, and the frame's RGB at the given (x, y) points.
function made_frame(page, file, points, fill = false) {
  return page.evaluate(async ([bytes, points, fill]) => {
    const raw = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
    const made = await own_show.make_frame(new Blob([raw]), fill);
    if (made.why) return { why: made.why };
    const at = ([x, y]) => Array.from(made.rgba.subarray((y * 320 + x) * 4, (y * 320 + x) * 4 + 3));
    return { width: made.width, height: made.height, rgb: points.map(at) };
  }, [fs.readFileSync(file).toString('base64'), points, fill]);
}

// A colour seen as one of the named: each channel high (>= 140) or low (<= 120) as in R, G, B,
// Y, C, M, W, or all low (K, black). The show's fade dims and its noise tints, so the bounds
// are wide; a JPEG's rounding is far inside them.
const kinds = { R: [1, 0, 0], G: [0, 1, 0], B: [0, 0, 1], Y: [1, 1, 0], C: [0, 1, 1], M: [1, 0, 1], W: [1, 1, 1], K: [0, 0, 0] };
const kind_of_hex = (hex) => Object.keys(kinds).find((k) => kinds[k].map((v) => (v ? 'FF' : '00')).join('') === hex);
function is_kind(rgb, kind) {
  return kinds[kind].every((high, i) => (high ? rgb[i] >= 140 : rgb[i] <= 120));
}

// The colour of an RGB frame (320 wide) at (x, y).
const pixel = (rgb, x, y) => [...rgb.subarray((y * 320 + x) * 3, (y * 320 + x) * 3 + 3)];

// Whether a 320x200 RGB frame shows a picture at (x, y, w, h) with quarters of those kinds and
// black a few pixels beyond each side that the frame goes on past; what was seen, if not.
function shows(rgb, [x, y, w, h], quarters) {
  const seen = [];
  const check = (px, py, kind) => {
    const colour = pixel(rgb, px, py);
    if (!is_kind(colour, kind)) seen.push(`${kind} wanted at ${px},${py}: ${colour}`);
  };
  const qx = [x + (w >> 2), x + ((w * 3) >> 2)];
  const qy = [y + (h >> 2), y + ((h * 3) >> 2)];
  check(qx[0], qy[0], quarters[0]);
  check(qx[1], qy[0], quarters[1]);
  check(qx[0], qy[1], quarters[2]);
  check(qx[1], qy[1], quarters[3]);
  const mx = x + (w >> 1);
  const my = y + (h >> 1);
  if (x >= 4) check(x - 4, my, 'K');
  if (x + w + 4 < 320) check(x + w + 3, my, 'K');
  if (y >= 4) check(mx, y - 4, 'K');
  if (y + h + 4 < 200) check(mx, y + h + 3, 'K');
  return seen;
}

// A JPEG with an EXIF block in front whose orientation (tag 0x0112) is `tag`.
function with_orientation(jpeg, tag) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, tag, 0, 0, 0, 0, 0, 0]);
  const exif = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 2 + 6 + tiff.length]), Buffer.from('Exif\0\0', 'latin1'), tiff]);
  return Buffer.concat([jpeg.subarray(0, 2), exif, jpeg.subarray(2)]);
}

// A picture of width x height in four quarters of the named colours, written by ImageMagick.
function quarters_picture(file, width, height, names) {
  const hex = { R: '#ff0000', G: '#00ff00', B: '#0000ff', W: '#ffffff' };
  const [w, h] = [width / 2, height / 2];
  execFileSync('convert', ['-size', `${width}x${height}`, 'xc:black',
    '-fill', hex[names[0]], '-draw', `rectangle 0,0 ${w - 1},${h - 1}`,
    '-fill', hex[names[1]], '-draw', `rectangle ${w},0 ${width - 1},${h - 1}`,
    '-fill', hex[names[2]], '-draw', `rectangle 0,${h} ${w - 1},${height - 1}`,
    '-fill', hex[names[3]], '-draw', `rectangle ${w},${h} ${width - 1},${height - 1}`,
    '-quality', '95', file]);
}

test('the page\'s rules hold to ulvo-make\'s table', { timeout: 120000 }, async (t) => {
  const table = rules_table();
  const page = await open_page();

  await t.test('slots: the first picture in 15.jpg, repeated or chosen evenly', async () => {
    for (const [count, ...slots] of table.slots)
      assert.deepEqual(await page.evaluate((n) => own_show.slot_pictures(n), Number(count)), slots.map(Number), `${count} pictures`);
    assert.deepEqual(await page.evaluate(() => own_show.slot_pictures(0)), []);
  });

  await t.test('order: natural name order, from any order given', async () => {
    for (const names of table.order) {
      const given = [...names].reverse();
      const sorted = await page.evaluate((names) => names.sort(own_show.natural_compare), given);
      assert.deepEqual(sorted, names);
    }
  });

  await t.test('place: fit and fill at 4:3', async () => {
    for (const [size, how, ...numbers] of table.place) {
      const [w, h] = size.split('x').map(Number);
      const p = await page.evaluate(([w, h, fill]) => own_show.place_picture(w, h, fill), [w, h, how === 'fill']);
      const want = numbers.map(Number);
      assert.deepEqual([p.x, p.y, p.width, p.height], want.slice(0, 4), `${size} ${how}`);
      // The table writes the source's fractions to six figures.
      [p.src_x, p.src_y, p.src_width, p.src_height].forEach((v, i) =>
        assert.ok(Math.abs(v - want[4 + i]) <= 1e-5 * Math.max(1, want[4 + i]), `${size} ${how}: source ${i}: ${v}, not ${want[4 + i]}`));
    }
  });

  await t.test('over black: the rule, and a transparent PNG drawn by the page', async () => {
    for (const [argb, rgb] of table.over_black) {
      const want = parseInt(rgb, 16);
      assert.equal(await page.evaluate((v) => own_show.over_black(v), parseInt(argb, 16)), want, argb);
      // A 4:3 PNG of that one colour fills the frame: each pixel is the colour over black.
      const png = path.join(work, `alpha-${argb}.png`);
      execFileSync('convert', ['-size', '8x6', `xc:#${argb.slice(2)}${argb.slice(0, 2)}`, 'PNG32:' + png]);
      const made = await made_frame(page, png, [[160, 100], [3, 3]]);
      const expected = [(want >> 16) & 255, (want >> 8) & 255, want & 255];
      assert.deepEqual(made.rgb, [expected, expected], `${argb} over black`);
    }
  });

  await t.test('orientation: all eight EXIF orientations upright', async () => {
    for (const [tag, stored, ...names] of table.orientation) {
      const [w, h] = stored.split('x').map(Number);
      const file = path.join(work, `orientation-${tag}.jpg`);
      quarters_picture(file, w, h, names);
      fs.writeFileSync(file, with_orientation(fs.readFileSync(file), Number(tag)));
      // Upright it is 80x60, 4:3: it fills the frame, red and green on top, blue and white below.
      const made = await made_frame(page, file, [[80, 50], [240, 50], [80, 150], [240, 150]]);
      assert.deepEqual([made.width, made.height], [80, 60], `orientation ${tag}: upright size`);
      made.rgb.forEach((rgb, i) => assert.ok(is_kind(rgb, 'RGBW'[i]), `orientation ${tag}: quarter ${'RGBW'[i]} is ${rgb}`));
    }
  });

  await t.test('a real filter: a fine checkerboard scaled down is grey, not its nearest pixels', async () => {
    const file = path.join(work, 'checker.png');
    execFileSync('convert', ['-size', '640x480', 'pattern:gray50', file]);
    const points = [[10, 10], [100, 77], [161, 100], [300, 190]];
    const made = await made_frame(page, file, points);
    for (const [i, rgb] of made.rgb.entries())
      assert.ok(rgb.every((v) => v >= 96 && v <= 160), `at ${points[i]}: ${rgb}`);
  });

  await t.test('a picture beyond the decoders\' limits is refused by its header, before decoding', async () => {
    const file = path.join(work, 'huge.jpg');
    execFileSync('convert', ['-size', '64x48', 'xc:#808080', file]);
    const small = fs.readFileSync(file);
    // The browser reads the first header's size (decoded, it would take 960 MB); the second it
    // refuses itself, as it refuses a damaged one.
    const cases = [
      [20000, 12000, '20000x12000 pixels, beyond the 16384 pixels a side and 256 MiB that a picture may have'],
      [30000, 30000, 'a damaged JPEG, or one beyond the 16384 pixels a side and 256 MiB that a picture may have'],
    ];
    for (const [width, height, why] of cases) {
      const jpeg = Buffer.from(small);
      for (let at = 2; at < jpeg.length; at += 2 + jpeg.readUInt16BE(at + 2)) {
        if (jpeg[at + 1] === 0xc0 || jpeg[at + 1] === 0xc2) {
          jpeg.writeUInt16BE(height, at + 5);
          jpeg.writeUInt16BE(width, at + 7);
          break;
        }
      }
      fs.writeFileSync(file, jpeg);
      assert.equal((await made_frame(page, file, [])).why, why, `${width}x${height}`);
    }
  });
  await page.context().close();
});

// The show's frames as the page's program shows them: the RGB digest of the last flip.
function frame_digest(page) {
  return page.evaluate(async () => {
    const image = window.ulvo.instance.display.last_frame();
    const rgb = new Uint8Array(image.width * image.height * 3);
    for (let i = 0, j = 0; i < image.data.length; i += 4) {
      rgb[j++] = image.data[i];
      rgb[j++] = image.data[i + 1];
      rgb[j++] = image.data[i + 2];
    }
    const digest = await crypto.subtle.digest('SHA-256', rgb);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  });
}

// Digests of the files the page holds for the show (`own`), or of those the running program
// was given (its /data).
function page_digests(page, from_program) {
  return page.evaluate(async ([names, from_program]) => {
    const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
      .map((b) => b.toString(16).padStart(2, '0')).join('');
    const out = {};
    for (const name of names) {
      const bytes = from_program ? window.ulvo.instance.FS.readFile('/data/' + name) : own.get(name);
      out[name] = bytes ? await hex(bytes) : null;
    }
    return out;
  }, [show_names, from_program]);
}

test('phone photos, a FLAC and an MP3 of any names make a show that plays here and, saved, natively', { timeout: 240000 }, async () => {
  assert.ok(fs.existsSync(photo_tool), `build make_phone_photos first (${photo_tool}), or name it in ULVO_PHONE_PHOTOS`);
  assert.ok(fs.existsSync(capture_tool), `build ulvo-capture first (${capture_tool}), or name it in ULVO_CAPTURE`);
  // NAME broken|whole X Y W H TL TR BL BR BORDER, in name order.
  const listed = execFileSync(photo_tool, [work, '20'], { encoding: 'utf8' }).trim().split('\n').map((line) => {
    const [name, state, x, y, w, h, ...rest] = line.split(' ');
    return { name: name, broken: state === 'broken', place: [x, y, w, h].map(Number),
      quarters: rest.slice(0, 4).map(kind_of_hex), border: Number(rest[4]) };
  });
  const photos = path.join(work, 'photos');
  const song = path.join(work, 'Our song.mp3');
  fs.copyFileSync(path.join(root, 'data/ulvo.mp3'), song);
  const page = await open_page();
  const said = () => page.textContent('#replaced');

  // Nothing readable: named, and the show keeps its own files.
  await page.setInputFiles('#files', [path.join(photos, 'IMG_50.jpg'), path.join(work, 'song.flac')]);
  await until(page, 'the drop of nothing readable answered', () => /no picture could be read/.test(document.getElementById('replaced').textContent),
    null, { timeout: 30000, seen: said });
  assert.equal(await page.evaluate(() => own.size), 0, 'no file of the show replaced');
  assert.equal(await page.isHidden('#save'), true);

  // Chosen in the system's order; taken in natural name order (IMG_2 ... IMG_100).
  const chosen = [...fs.readdirSync(photos).map((name) => path.join(photos, name)), path.join(work, 'song.flac'), song];
  await page.setInputFiles('#files', chosen);
  await until(page, 'the show of the photos made', () => document.getElementById('replaced').textContent.startsWith('Your show'),
    null, { timeout: 90000, seen: said });
  const text = await said();
  const readable = listed.filter((p) => !p.broken && !p.name.endsWith('.heic'));
  for (const line of [
    'IMG_11.heic: skipped: a HEIC (HEIF) picture, which this browser cannot read: ulvo-make reads it',
    'IMG_50.jpg: skipped: a damaged or cut-short JPEG',
    'song.flac: skipped: a FLAC song, not an MP3: the page plays MP3 only; ulvo-make makes the show from it (ulvo-make --music SONG PICTURES... -o FOLDER)',
    `29 pictures from ${readable.length} of yours, the title (IMG_2.jpg) and your music`,
    'in the order shown: ' + readable.map((p) => p.name).join(', '),
  ]) assert.ok(text.split('\n').includes(line) || text.includes(line), `the page says "${line}": ${text}`);
  assert.match(text, /the music lasts 1\d\d\.\d s \(1:5\d\); it reaches the strobe \(from 68 s\)/);

  // Saved: one folder holding data/ with the show's 31 files, the bytes the page holds.
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), page.click('#save')]);
  const zip = path.join(work, 'show.zip');
  await download.saveAs(zip);
  assert.equal(download.suggestedFilename(), 'ulvo-show.zip');
  const unpacked = path.join(work, 'unpacked');
  execFileSync('unzip', ['-q', zip, '-d', unpacked]);
  assert.deepEqual(fs.readdirSync(unpacked), ['ulvo-show']);
  const folder = path.join(unpacked, 'ulvo-show');
  assert.deepEqual(fs.readdirSync(path.join(folder, 'data')).sort(), [...show_names].sort());
  const saved = Object.fromEntries(show_names.map((n) => [n, sha(fs.readFileSync(path.join(folder, 'data', n)))]));
  assert.deepEqual(await page_digests(page, false), saved, 'the zip holds the page\'s files');
  assert.equal(saved['ulvo.mp3'], sha(fs.readFileSync(song)), 'the MP3 copied as it is');

  // Each photo upright in its shape, the first in 15.jpg and the rest after it round the
  // slots; the title the first photo, fitted the same way.
  for (let slot = 0; slot < 29; slot++) {
    const photo = readable[(slot - 15 + 29) % 29 % readable.length];
    const name = String(slot).padStart(2, '0') + '.jpg';
    const rgb = rgb_of(path.join(folder, 'data', name));
    assert.deepEqual(shows(rgb, photo.place, photo.quarters), [], `${name} shows ${photo.name}`);
    if (photo.border) {
      const x = photo.place[0] + 3;
      assert.ok(is_kind(pixel(rgb, x, 100), 'K'), `${name}: ${photo.name}'s clear border is black`);
    }
  }
  const title = rgb_of(path.join(folder, 'data/ulvo.gif'));
  assert.deepEqual(shows(title, readable[0].place, readable[0].quarters), [], 'the title');

  // Played here: the program is given the very bytes saved, and shows the title GIF as it is.
  await page.focus('#play');
  await page.keyboard.press('Enter');
  await until(page, 'the title of the own show on screen', () => {
    const m = window.ulvo.instance;
    return m && m.audio && m.audio.streams.length && m.audio.position(1) > 0 && m.display.flips > 2;
  }, null, { timeout: 60000, seen: seen_of(page) });
  assert.deepEqual(await page_digests(page, true), saved, 'the program plays the saved bytes');
  assert.equal(await frame_digest(page), sha(title));
  await page.keyboard.press('Escape');
  await until_shown(page, 'the end screen after Escape', '#end:not([hidden])');
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 0);

  await page.context().close();

  // Played natively from the unpacked folder: the title exactly, and at 15 s the first photo.
  const frames = path.join(work, 'frames');
  execFileSync(capture_tool, ['--png', frames, '--fps', '1', '--seconds', '16'], { cwd: folder, stdio: 'ignore' });
  assert.equal(sha(rgb_of(path.join(frames, '000002.png'))), sha(title), 'the native title');
  assert.deepEqual(shows(rgb_of(path.join(frames, '000015.png')), readable[0].place, readable[0].quarters), [],
    'natively at 15 s, the first photo');

  // Another title and the frame filled, on a fresh page: made again from the same files.
  const again = await open_page();
  await again.setInputFiles('#files', chosen);
  const own_file = async (name) => Buffer.from(await again.evaluate((name) => {
    let text = '';
    const bytes = own.get(name);
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, name), 'base64');
  const remade = async (what, change) => {
    await again.evaluate(() => (document.getElementById('replaced').textContent = ''));
    await change();
    await until(again, `the show made again with ${what}`, () => document.getElementById('replaced').textContent.startsWith('Your show'),
      null, { timeout: 90000, seen: () => again.textContent('#replaced') });
  };
  const panorama = readable[readable.length - 1];
  await remade('the panorama as the title', () => again.selectOption('#title-choice', panorama.name));
  await remade('the frame filled', () => again.check('#fill'));
  const filled = path.join(work, 'filled.gif');
  fs.writeFileSync(filled, await own_file('ulvo.gif'));
  assert.deepEqual(shows(rgb_of(filled), [0, 0, 320, 200], panorama.quarters), [], 'the panorama as the title, filled');
  fs.writeFileSync(filled, await own_file('16.jpg'));
  assert.deepEqual(shows(rgb_of(filled), [0, 0, 320, 200], readable[1].quarters), [], '16.jpg filled');
  assert.match(await again.textContent('#replaced'), new RegExp(`the title \\(${panorama.name}\\)`));
  await again.context().close();
});
