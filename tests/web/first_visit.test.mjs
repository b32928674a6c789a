// The web show's first visit: the music played as it arrives (the same samples as the whole
// file decoded at once), a show whose music runs out of bytes holding and going on without a
// jump, and the page judged by axe-core on each of its screens. The server holds the music's
// bytes where a case needs it (web/serve.mjs's link, unshaped).
// Run from the repository root, once build/web/site is built: node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import AxeBuilder from '@axe-core/playwright';
import { serve, shaped_link } from '../../web/serve.mjs';
import { launch_browser, poll, seen_of, until, until_shown } from '../support/js/chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.join(root, 'build/web/site');
const phone = { viewport: { width: 412, height: 823 }, deviceScaleFactor: 1.75, isMobile: true, hasTouch: true };

let browser;
let server;
const link = shaped_link();
let missing = new Set(); // paths answered 404 in the current test

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'ulvo.wasm')), 'build the web show first (build/web/site)');
  server = await serve(site, { link, answer: (p) => (missing.has(p) ? { status: 404 } : null) });
  browser = await launch_browser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function open_page(options = phone) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  return page;
}

// The music's position in sample frames, 0 before it plays.
const position = (page) => page.evaluate(() => {
  const m = window.ulvo.instance;
  return m && m.audio && m.audio.streams.length && m.audio.streams[0] ? m.audio.position(1) : 0;
});

test('the music played as it arrives: a stall holds the show and it goes on from there; the samples are the whole file\'s', { timeout: 180000 }, async () => {
  // The music's bytes stop about ten seconds in, until the test lets them go.
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const held_at = 256 * 1024;
  link.hold = (p) => (p === '/data/ulvo.mp3' ? { at: held_at, until: released } : null);
  try {
    const page = await open_page();
    await until(page, 'the music\'s first bytes in', () => document.getElementById('progress-text').textContent.startsWith('Ready'),
      null, { timeout: 30000, seen: () => page.textContent('#progress-text') });
    await page.tap('#play');
    await until(page, 'the music playing as it arrives', () => {
      const s = window.ulvo.instance && window.ulvo.instance.audio.streams[0];
      return s && s.length !== undefined && window.ulvo.instance.audio.position(1) > 0;
    }, null, { timeout: 30000, seen: seen_of(page) });

    // Held: the page says so, and the position stands still.
    await until_shown(page, 'the page saying it waits for the network', '#stage-note:not([hidden])', 30000);
    const held = await poll('the position held for a second', async () => [await position(page), performance.now()],
      () => true, { timeout: 5000 });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await position(page), held[0], 'the position holds while the bytes are held');
    // 256 KiB of this 192 kbit/s music last 10.9 s.
    assert.ok(held[0] > 0 && held[0] < 11 * 44100, `held at ${held[0] / 44100} s, where the held bytes' music ends`);

    // Let go: every frame from now records the position; it goes on from where it held.
    await page.evaluate(() => {
      window.after_stall = [];
      const look = () => {
        window.after_stall.push([performance.now(), window.ulvo.instance.audio.position(1)]);
        if (window.after_stall.length < 300) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    release();
    await until_shown(page, 'the note gone once the bytes come', '#stage-note[hidden]', 30000);
    await until(page, 'three seconds of positions after the stall', () => window.after_stall.length >= 300 ||
      (window.after_stall.length > 1 && window.after_stall.at(-1)[1] - window.after_stall[0][1] > 3 * 44100),
    null, { timeout: 30000, seen: seen_of(page) });
    const after_stall = await page.evaluate(() => window.after_stall);
    assert.ok(after_stall[0][1] >= held[0], 'no step back at the release');
    for (let i = 1; i < after_stall.length; i++) {
      const [t0, p0] = after_stall[i - 1];
      const [t1, p1] = after_stall[i];
      assert.ok(p1 >= p0, `no step back: ${p0} then ${p1}`);
      // At most the time between two reads, with 30 ms to spare: no jump forward.
      assert.ok(p1 - p0 <= ((t1 - t0) / 1000 + 0.03) * 44100, `no jump: ${p0} then ${p1} after ${t1 - t0} ms`);
    }
    assert.ok(after_stall.at(-1)[1] > held[0] + 44100, 'the music went on');

    // The whole stream decoded: its samples, against the program's decoding of the whole file
    // at once, with the numbers its layout gave the stream.
    await until(page, 'the stream decoded to its end', () => window.ulvo.instance.audio.streams[0].complete, null,
      { timeout: 60000, seen: seen_of(page) });
    const compared = await page.evaluate(async () => {
      const audio = window.ulvo.instance.audio;
      const s = audio.streams[0];
      const { start, rate, frames, frame_samples, delay, padding, window: gapless } = s.layout;
      const file = new Uint8Array(await (await fetch('data/ulvo.mp3')).arrayBuffer());
      const handle = await audio.decode(file.slice(start), rate, frames, frame_samples, delay, padding, gapless);
      const buffer = audio.streams[handle - 1].buffer;
      const differ = (a, b) => {
        for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
        return -1;
      };
      return { streamed: s.length, whole: buffer.length,
        left: differ(s.left.subarray(0, s.length), buffer.getChannelData(0)),
        right: differ(s.right.subarray(0, s.length), buffer.getChannelData(1)) };
    });
    assert.equal(compared.streamed, compared.whole, 'as many samples streamed as decoded whole');
    assert.equal(compared.left, -1, 'the left channel is the whole decode\'s, sample for sample');
    assert.equal(compared.right, -1, 'the right channel is the whole decode\'s, sample for sample');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  } finally {
    link.hold = null;
    release();
  }
});

test('tapped once ready: the program made ahead waits silent for the tap; a key or a new choice on the start screen does not reach it', { timeout: 240000 }, async () => {
  missing = new Set();
  const page = await open_page();
  // Made ahead, with its music's first half second decoded: no audio context until the tap, its
  // clock not started, and
  // not yet the page's instance.
  await until(page, 'the program made ahead', () => {
    const m = window.ulvo.ahead;
    return m && m.audio && m.audio.streams[0] && m.audio.streams[0].frames >= 22050;
  }, null, { timeout: 60000, seen: async () => ({ progress: await page.textContent('#progress-text'), ...await seen_of(page)() }) });
  const ahead = () => page.evaluate(() => {
    const m = window.ulvo.ahead;
    const s = m.audio.streams[0];
    return { context: m.audio.context, started: s.start !== null, position: m.audio.position(1),
      instance: window.ulvo.instance === null, decoded: s.frames };
  });
  // Given a second to go further, it has decoded no more than the music's first two seconds,
  // though the whole file is here: the start screen does not pay for a show not yet asked for.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const made = await ahead();
  assert.ok(made.decoded <= 2.05 * 44100, `decoded ahead of the tap: ${made.decoded / 44100} s`);
  delete made.decoded;
  assert.deepEqual(made, { context: null, started: false, position: 0, instance: true });
  // The calm show chosen now makes the program again; Escape on the start screen is not the show's.
  // (Nothing is returned: the instance would be copied out whole, tens of seconds of work.)
  await page.evaluate(() => {
    window.first_made = window.ulvo.ahead;
  });
  await page.check('#calm');
  await until(page, 'the program made again for the calm show', () => window.ulvo.ahead && window.ulvo.ahead !== window.first_made &&
    window.first_made.audio.streams[0] === null, null, { timeout: 60000 });
  assert.deepEqual(await page.evaluate(() => window.ulvo.ahead.arguments), ['--calm']);
  await page.keyboard.press('Escape');
  await page.evaluate(() => {
    window.made = window.ulvo.ahead;
  });
  await page.tap('#play');
  await until(page, 'the show playing', () => window.ulvo.instance && window.ulvo.instance.audio.position(1) > 0 &&
    window.ulvo.instance.display.flips > 0, null, { timeout: 30000, seen: seen_of(page) });
  assert.ok(await page.evaluate(() => window.ulvo.instance === window.made && window.ulvo.ahead === null),
    'the tap plays the program made ahead');
  // The show runs on: the Escape pressed before it was asked for did not end it.
  const at = await position(page);
  await until(page, 'the show going on', (at) => window.ulvo.instance.audio.position(1) > at + 44100, at, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), null);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the scripts after the page\'s in after the program\'s WebAssembly and the whole show: the show plays', { timeout: 120000 }, async () => {
  // The page waits for the program's script, which follows it, only once it has the program's
  // WebAssembly. Here the scripts after the page's are held until the page says it is ready:
  // the parser has not even reached the program's.
  let release;
  const released = new Promise((resolve) => (release = resolve));
  link.hold = (p) => (p === '/gif.js' || p === '/ulvo.js' ? { at: 0, until: released } : null);
  try {
    missing = new Set();
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    // (Not waiting for the page's load, which the held script holds back.)
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'commit' });
    await until(page, 'the page ready with its script held', () => document.getElementById('progress-text').textContent.startsWith('Ready'),
      null, { timeout: 60000, seen: () => page.textContent('#progress-text') });
    assert.equal(await page.evaluate(() => typeof createUlvo), 'undefined', 'the program\'s script is still held');
    release();
    await page.tap('#play');
    await until(page, 'the show playing', () => window.ulvo.instance && window.ulvo.instance.audio.position(1) > 0,
      null, { timeout: 30000, seen: seen_of(page) });
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    link.hold = null;
    release();
  }
});

// axe-core's rules on what the viewer meets: none may fail.
async function no_violations(page, what) {
  const result = await new AxeBuilder({ page }).analyze();
  const found = result.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
  assert.deepEqual(found, [], `${what}: axe finds ${found.join('; ')}`);
}

test('axe finds nothing on the start screen, the playing show with its controls, the end screen and a message box', { timeout: 120000 }, async () => {
  missing = new Set();
  const page = await open_page();
  await until(page, 'the whole show in', () => document.getElementById('progress-text').textContent.startsWith('Ready: the whole'),
    null, { timeout: 30000, seen: () => page.textContent('#progress-text') });
  await no_violations(page, 'the start screen');
  await page.tap('#play');
  await until(page, 'the show playing', () => window.ulvo.instance && window.ulvo.instance.audio.position(1) > 0, null,
    { timeout: 30000, seen: seen_of(page) });
  await page.tap('#screen');
  await until_shown(page, 'the controls after a tap', '#controls.shown');
  await no_violations(page, 'the playing show with its controls');
  await page.getByRole('button', { name: 'End the show' }).tap();
  await until_shown(page, 'the end screen', '#end:not([hidden])');
  await no_violations(page, 'the end screen');
  await page.context().close();

  missing = new Set(['/data/17.jpg']);
  const broken = await open_page();
  await broken.tap('#play');
  await until_shown(broken, 'the message box for a missing picture', '#box[open]', 30000);
  await no_violations(broken, 'a message box');
  await broken.context().close();
  missing = new Set();
});
