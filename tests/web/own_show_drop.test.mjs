// Files dropped on the web page's start screen, in headless Chromium: one name that is not the
// show's makes the whole drop a show of one's own (web/own_show.js), and an MP3 that does not
// decode is named while the show keeps its own music; a later drop of files all named like the
// show's replaces just those. On a phone's width, where a long name must not widen the page.
// Run from the repository root, with build/web/site built: node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../web/serve.mjs';
import { launch_browser, until } from '../support/js/chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.join(root, 'build/web/site');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ulvo-own-drop-'));

let browser;
let server;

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

// Drops [name, bytes] files on the start screen as the browser hands a drop to the page.
async function drop(page, files) {
  const data = await page.evaluateHandle((files) => {
    const data = new DataTransfer();
    for (const [name, bytes] of files) data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
    return data;
  }, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
  await page.dispatchEvent('#start', 'drop', { dataTransfer: data });
}

test('a drop of mixed names is a show of one\'s own; an MP3 that does not decode is named', { timeout: 120000 }, async () => {
  const picture = (name, size) => {
    const file = path.join(work, name);
    execFileSync('convert', ['-size', size, 'xc:#3060c0', file]);
    return fs.readFileSync(file);
  };
  const page = await (await browser.newContext({ viewport: { width: 360, height: 800 }, isMobile: true, hasTouch: true })).newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const said = () => page.textContent('#replaced');
  const served_song = await page.evaluate(async () => {
    await fetched;
    return served.get('ulvo.mp3').length;
  });

  // An ID3 tag and then no sound: taken for an MP3 by its first bytes, refused by the decoder.
  const broken_song = Buffer.concat([Buffer.from('ID3\x04\0\0\0\0\0\0', 'latin1'), Buffer.alloc(4000, 0x55)]);
  const long_name = 'holiday_' + 'x'.repeat(80) + '.png';
  await drop(page, [[long_name, picture('holiday.png', '300x400')], ['05.JPG', picture('05.jpg', '400x300')],
    ['broken.mp3', broken_song]]);
  await until(page, 'the show of the drop made', () => document.getElementById('replaced').textContent.startsWith('Your show'),
    null, { timeout: 60000, seen: said });
  const text = await said();
  for (const line of ['29 pictures from 2 of yours, the title (05.JPG) and the show\u2019s own music',
    `in the order shown: 05.JPG, ${long_name}`, 'broken.mp3: cannot be decoded; the show keeps its own music'])
    assert.ok(text.includes(line), `the page says "${line}": ${text}`);
  assert.deepEqual(await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]),
    [360, 360], 'the page as wide as the phone');
  const state = () => page.evaluate(() => {
    const files = show_files();
    return { own: [...own.keys()].sort(), played: files.size, song: files.get('ulvo.mp3').length };
  });
  const made = await state();
  assert.equal(made.own.length, 30, 'the title and the 29 pictures are the page\'s own');
  assert.ok(!made.own.includes('ulvo.mp3'));
  assert.deepEqual([made.played, made.song], [31, served_song], 'the show\'s own music plays');

  // All named like the show's: only that file is replaced, the rest of the own show kept.
  const title = picture('ulvo.gif', '320x200');
  await drop(page, [['ulvo.gif', title]]);
  await until(page, 'the named file taken', () => document.getElementById('replaced').textContent.startsWith('Your files'),
    null, { seen: said });
  assert.deepEqual((await state()).own, made.own);
  assert.equal(await page.evaluate(() => own.get('ulvo.gif').length), title.length);
  await page.context().close();
});
