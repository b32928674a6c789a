// The files the page writes for a show of one's own, read back by other tools: the title's GIF
// (web/gif.js) by ImageMagick, and the saved zip (web/zip.js) by unzip, which checks each
// file's CRC-32. Plain scripts of the page, run here in node without a browser.
// Run from the repository root: node --test tests/web/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const page_script = (name, value) => {
  const context = vm.createContext({ Blob, TextEncoder, Date, Math, Map, Uint8Array, Uint32Array, Float64Array, ArrayBuffer, DataView });
  vm.runInContext(fs.readFileSync(path.join(root, 'web', name), 'utf8') + `\n;globalThis.result = ${value};`, context);
  return context.result;
};
const gif_of = page_script('gif.js', 'gif_of');
const zip_of = page_script('zip.js', 'zip_of');

// A seeded stream of numbers, the same on every run.
function numbers(seed) {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state >>> 8;
  };
}

function temporary() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ulvo-own-files-'));
  return [folder, () => fs.rmSync(folder, { recursive: true, force: true })];
}

const rgb_of = (file) => execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 24 });

test('the title\'s GIF: exact where a picture has at most 256 colours, near where it has more', async (t) => {
  const [folder, remove] = temporary();
  t.after(remove);
  const width = 320;
  const height = 200;
  // Colours 8 apart in each channel, so that none share a box of the quantiser's 5 bits.
  const colours_of = (count, next) => Array.from({ length: count }, () => [next() & 0xf8, next() & 0xf8, next() & 0xf8]);
  const cases = [
    // Noise: LZW's table fills many times over, and starts afresh each time.
    ['200 colours at random', (x, y, next, colours) => colours[next() % colours.length], 200],
    ['one colour', () => [16, 32, 48], 1],
    // Long runs: the longest codes, and few of them.
    ['bands of 256 colours', (x, y, next, colours) => colours[Math.floor((y * width + x) / 250) % 256], 256],
  ];
  for (const [name, colour_at, count] of cases) {
    const next = numbers(7);
    const colours = colours_of(count, next);
    const rgba = new Uint8Array(width * height * 4);
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const c = colour_at(x, y, next, colours);
        const i = y * width + x;
        rgba.set([...c, 255], i * 4);
        rgb.set(c, i * 3);
      }
    const file = path.join(folder, 'title.gif');
    fs.writeFileSync(file, gif_of(rgba, width, height));
    assert.ok(rgb_of(file).equals(rgb), `${name}: read back exactly`);
  }

  // A photo-like gradient of thousands of colours: each pixel near its own.
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rgba.set([(x * 255) / (width - 1), (y * 255) / (height - 1), ((x + y) * 255) / (width + height - 2), 255], (y * width + x) * 4);
  const file = path.join(folder, 'gradient.gif');
  fs.writeFileSync(file, gif_of(rgba, width, height));
  const back = rgb_of(file);
  let worst = 0;
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3)
    for (let k = 0; k < 3; k++) worst = Math.max(worst, Math.abs(back[j + k] - rgba[i + k]));
  assert.ok(worst <= 24, `the gradient within 24 of each channel (worst ${worst})`);
});

test('the saved zip: unzip finds each file whole, with its name and bytes', async (t) => {
  const [folder, remove] = temporary();
  t.after(remove);
  const next = numbers(3);
  const files = [
    ['ulvo-show/data/ulvo.gif', Uint8Array.from({ length: 5000 }, () => next() & 255)],
    ['ulvo-show/data/00.jpg', new Uint8Array(0)],
    ['ulvo-show/data/ulvo.mp3', Uint8Array.from({ length: 300000 }, () => next() & 255)],
    ['ulvo-show/data/ö.jpg', Uint8Array.from([1, 2, 3])],
  ];
  const zip = path.join(folder, 'show.zip');
  fs.writeFileSync(zip, Buffer.from(await zip_of(files, new Date(2024, 5, 7, 8, 9, 10)).arrayBuffer()));
  // -t tests every file's CRC-32; a wrong one fails it.
  assert.match(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }), /No errors detected/);
  execFileSync('unzip', ['-q', zip, '-d', folder]);
  for (const [name, bytes] of files) {
    assert.ok(fs.readFileSync(path.join(folder, name)).equals(Buffer.from(bytes)), name);
    assert.equal((fs.statSync(path.join(folder, name)).mode & 0o777).toString(8), '644', `${name}: rw-r--r--`);
  }
  assert.match(execFileSync('unzip', ['-l', zip], { encoding: 'utf8' }), /2024-06-07 08:09/);
});
