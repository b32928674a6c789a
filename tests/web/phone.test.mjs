// The web show on a phone and offline, in headless Chromium driven by playwright-core: a phone's
// touch viewport without the Fullscreen API (as an iPhone's browser), in a persistent profile
// (the one where Chromium judges installability and keeps the worker's cache); a desktop page for
// the mouse and full screen; the worker's cache across visits and builds.
// Run from the repository root, once build/web/site is built: node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../web/serve.mjs';
import { launch_profile, poll, seen_of, until, until_shown } from '../support/js/chromium.mjs';
import { write_worker } from '../../web/cache-name.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.join(root, 'build/web/site');
const shots = path.join(root, 'build/web/screenshots');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ulvo-phone-'));
const title_sha = crypto.createHash('sha256')
  .update(execFileSync('convert', [path.join(root, 'data/ulvo.gif'), '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 24 }))
  .digest('hex');

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// Stands in for an iPhone's browser (no Fullscreen API) and an audio session, and records the
// page's wake lock requests and releases; `drop()` releases them as the browser does on hiding.
function phone_browser() {
  Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => false });
  delete Element.prototype.requestFullscreen;
  navigator.audioSession = { type: 'auto' };
  const locks = [];
  window.wake = { locks: locks, held: () => locks.filter((l) => !l.released).length,
    drop: () => Promise.all(locks.map((l) => l.released || l.release())) };
  const request = navigator.wakeLock.request.bind(navigator.wakeLock);
  navigator.wakeLock.request = async (type) => {
    const lock = await request(type);
    locks.push(lock);
    return lock;
  };
}

let server;
let folder = site; // the folder the server serves now
let fail_paths = new Set(); // paths answered 404 in the current test
const sockets = new Set();
const wire_bytes = () => [...sockets].reduce((sum, s) => sum + s.bytesWritten, 0);
let port = 0; // kept while the server is off, so that the page's origin stays the same
const address = () => `http://127.0.0.1:${port}/`;
const figures = {};

// The cache name of the built site's worker (build A).
const name_of_site = () => JSON.parse(/const site = (.*);/.exec(fs.readFileSync(path.join(site, 'sw.js'), 'utf8'))[1]).name;

async function start_server() {
  server = await serve(site, {
    port: port,
    answer: (p) => (fail_paths.has(p) ? { status: 404 } : { file: path.join(folder, p) }),
  });
  server.on('connection', (s) => sockets.add(s));
  port = server.address().port;
}

async function stop_server() {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'sw.js')), 'build the web show first (build/web/site)');
  fs.mkdirSync(shots, { recursive: true });
  await start_server();
});

after(async () => {
  await Promise.all([...contexts].map((c) => c.close().catch(() => {})));
  if (server.listening) await stop_server();
  fs.rmSync(work, { recursive: true, force: true });
  if (Object.keys(figures).length) console.log('web phone figures: ' + JSON.stringify(figures));
});

// A persistent profile of its own, as a phone or as a desktop; records every answer's status.
// A test that fails leaves its browser open: the last hook closes it.
const contexts = new Set();
async function open_profile(options, init = phone_browser) {
  const context = await launch_profile(fs.mkdtempSync(path.join(work, 'profile-')), options);
  contexts.add(context);
  context.on('close', () => contexts.delete(context));
  if (init) await context.addInitScript(init);
  context.statuses = [];
  context.on('response', (r) => context.statuses.push([r.status(), r.url()]));
  return context;
}

async function visit(context) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(address());
  return page;
}

// Waits for the title: the second frame flipped once the music runs (the first may have been
// composed just before), and compares it with the title picture.
async function title_shown(page) {
  await until(page, 'the title, two flips after the music started', () => {
    const m = window.ulvo.instance;
    if (!m || !m.audio || !m.audio.streams.length || !(m.audio.position(1) > 0)) return false;
    window.title_flip = window.title_flip || m.display.flips + 2;
    return m.display.flips >= window.title_flip;
  }, null, { timeout: 60000, seen: seen_of(page) });
  await page.evaluate(() => delete window.title_flip);
  const digest = await page.evaluate(async () => {
    const image = window.ulvo.instance.display.last_frame();
    const rgb = new Uint8Array(image.width * image.height * 3);
    for (let i = 0, j = 0; i < image.data.length; i += 4) rgb.set(image.data.subarray(i, i + 3), j), (j += 3);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
    return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
  });
  assert.equal(digest, title_sha, 'the title is shown');
}

// The lit rectangle on the canvas (CSS pixels), the canvas's box, and the controls' box.
function geometry(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
    for (let y = 0; y < c.height; y += 2) {
      for (let x = 0; x < c.width; x += 2) {
        const i = (y * c.width + x) * 4;
        if (data[i] + data[i + 1] + data[i + 2] === 0) continue;
        x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
      }
    }
    const r = devicePixelRatio;
    const box = (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.left, y: b.top, w: b.width, h: b.height };
    };
    return { picture: { x: x0 / r, y: y0 / r, w: (x1 - x0 + 2) / r, h: (y1 - y0 + 2) / r },
      canvas: box(c), controls: box(document.getElementById('controls')),
      shown: getComputedStyle(document.getElementById('controls')).visibility === 'visible' };
  });
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 2, `${what}: ${a}, expected ${b}`);
const apart = (a, b) => a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;

async function tap_to_end(page) {
  await page.tap('#screen');
  await until_shown(page, 'the controls after a tap', '#controls.shown');
  await page.getByRole('button', { name: 'End the show' }).tap();
  await until_shown(page, 'the end screen after End', '#end:not([hidden])');
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 0);
}

test('on a phone: tap to start, the picture in both orientations, the screen kept on, tap to end', { timeout: 180000 }, async () => {
  folder = site;
  fail_paths = new Set();
  const context = await open_profile(phone);
  const page = await visit(context);
  // The texts and choices of a touch screen without full screen.
  assert.match(await page.textContent('#leave'), /tap it/);
  assert.doesNotMatch(await page.textContent('#leave'), /Escape/);
  assert.equal(await page.isVisible('#fullscreen-choice'), false);
  await page.screenshot({ path: path.join(shots, 'phone-start.png') });

  await page.tap('#play');
  await title_shown(page);
  assert.equal(await page.evaluate(() => navigator.audioSession.type), 'playback');
  assert.equal(await page.evaluate(() => window.wake.held()), 1, 'the screen is kept on');
  // The 4:3 picture fills the width in portrait and the height in landscape, centred, and the
  // control a tap brings up sits beside it, in the margin.
  for (const [name, size, expect] of [
    ['portrait', { width: 390, height: 844 }, { x: 0, y: (844 - 292.5) / 2, w: 390, h: 292.5 }],
    ['landscape', { width: 844, height: 390 }, { x: 162, y: 0, w: 520, h: 390 }],
  ]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    await page.tap('#screen', { position: { x: size.width / 2, y: size.height / 2 } });
    // Up after the tap (they fade out again by themselves a few seconds later, which a busy
    // machine's screenshot and reading of the canvas can outlast, so they are judged here).
    await until(page, `${name}: the control up after a tap`, () => {
      const style = getComputedStyle(document.getElementById('controls'));
      return style.opacity === '1' && style.visibility === 'visible';
    }, null, { seen: seen_of(page) });
    await page.screenshot({ path: path.join(shots, `phone-${name}.png`) });
    const g = await geometry(page);
    for (const k of ['x', 'y', 'w', 'h']) near(g.picture[k], expect[k], `${name} picture ${k}`);
    assert.ok(apart(g.controls, g.picture), `${name}: the control ${JSON.stringify(g.controls)} is off the picture`);
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
  }
  // It fades out again by itself.
  await until(page, 'the controls fade out by themselves',
    () => getComputedStyle(document.getElementById('controls')).visibility === 'hidden', null,
    { timeout: 6000, seen: seen_of(page) });

  // Hidden, the browser drops the lock; shown again, the page takes another.
  const set_hidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await set_hidden(true);
  await page.evaluate(() => window.wake.drop());
  await set_hidden(false);
  await until(page, 'a new wake lock once shown again', () => window.wake.held() === 1, null,
    { seen: () => page.evaluate(() => window.wake.locks.map((l) => l.released)) });
  assert.equal(await page.evaluate(() => window.wake.locks.length), 2);

  await tap_to_end(page);
  assert.equal(await page.evaluate(() => window.wake.held()), 0, 'released at the end');
  // Play again, by touch, and end it again.
  await page.tap('#again');
  await title_shown(page);
  assert.equal(await page.evaluate(() => window.wake.held()), 1);
  await tap_to_end(page);
  assert.equal(await page.evaluate(() => window.wake.held()), 0);

  // The manifest and its icons load, nothing was missing, and Chromium would install it.
  const icons = await page.evaluate(async () => {
    const manifest = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
    return Promise.all(manifest.icons.map((icon) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve([icon.sizes, icon.purpose, `${image.naturalWidth}x${image.naturalHeight}`]);
      image.onerror = () => resolve([icon.sizes, icon.purpose, 'no picture']);
      image.src = new URL(icon.src, document.baseURI);
    })));
  });
  assert.deepEqual(icons.map((i) => i[0]), icons.map((i) => i[2]), 'every icon has its size');
  assert.ok(icons.some((i) => i[1] === 'maskable' && i[0] === '512x512'));
  assert.ok(icons.some((i) => i[0] === '192x192'));
  const cdp = await context.newCDPSession(page);
  assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
  assert.deepEqual(context.statuses.filter((s) => s[0] >= 400), [], 'no request failed');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the show\'s own end, with a message, releases the screen too', { timeout: 60000 }, async () => {
  folder = site;
  fail_paths = new Set(['/data/17.jpg']);
  const context = await open_profile(phone);
  const page = await visit(context);
  await page.tap('#play');
  await until_shown(page, 'the message box for the missing picture', '#box[open]', 20000);
  await page.tap('#box-ok');
  await until_shown(page, 'the end screen after OK', '#end:not([hidden])');
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 1);
  assert.equal(await page.evaluate(() => window.wake.held()), 0);
  await context.close();
});

test('on a computer: Escape in the text, the mouse brings up the controls, full screen toggles', { timeout: 60000 }, async () => {
  folder = site;
  fail_paths = new Set();
  const context = await open_profile({ viewport: { width: 1280, height: 720 } }, null);
  const page = await visit(context);
  assert.match(await page.textContent('#leave'), /Escape/);
  assert.doesNotMatch(await page.textContent('#leave'), /tap/);
  assert.equal(await page.isVisible('#fullscreen-choice'), true);
  await page.uncheck('#fullscreen');
  await page.click('#play');
  await title_shown(page);
  await page.mouse.move(600, 300);
  await page.mouse.move(640, 360);
  await until_shown(page, 'the controls after the mouse moved', '#controls.shown');
  const g = await geometry(page);
  assert.ok(apart(g.controls, g.picture), 'the controls are beside the picture');
  const toggle = page.getByRole('button', { name: 'Full screen' });
  await toggle.click();
  await until(page, 'full screen after the toggle', () => document.fullscreenElement !== null, null, { seen: seen_of(page) });
  // Leaving full screen by the control leaves the show playing, unlike Escape.
  await page.getByRole('button', { name: 'Leave full screen' }).click();
  await until(page, 'out of full screen after the toggle', () => document.fullscreenElement === null, null, { seen: seen_of(page) });
  await page.waitForTimeout(500);
  assert.equal(await page.isVisible('#stage'), true, 'still playing');
  await page.getByRole('button', { name: 'End the show' }).click();
  await until_shown(page, 'the end screen after End', '#end:not([hidden])');
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 0);
  await context.close();
});

// What a visit runs: the caches there are, whether the page is build B's (its page.css), and
// the page's registration (null without one).
function visit_state(page) {
  return page.evaluate(async () => {
    const r = await navigator.serviceWorker.getRegistration();
    const state = (w) => (w ? w.state : 'none');
    return { caches: (await caches.keys()).sort(),
      css_b: [...document.styleSheets].some((s) => [...s.cssRules].some((r) => r.selectorText === '#build-b')),
      controlled: !!navigator.serviceWorker.controller,
      registration: r ? { installing: state(r.installing), waiting: state(r.waiting), active: state(r.active) } : null };
  });
}

// Until the page's workers are at rest (one active, none installing or activating) and the
// visit is one of `outcomes` ({ caches, css_b, loads, waiting }), held for three reads in a
// row; up to `timeout`, and then fails naming the step and what it last saw. The update check
// a visit makes is made again first (at most 10 s): the browser's own comes a little later.
async function until_visit(page, step, outcomes, loads, timeout = 20000) {
  await page.evaluate(async () => {
    const r = await navigator.serviceWorker.getRegistration();
    if (r) await Promise.race([r.update().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 10000))]);
  });
  const outcome = (v) => ({ caches: v.caches, css_b: v.css_b, loads: loads(), waiting: v.registration.waiting !== 'none' });
  const at_rest = (v) => !!v.registration && v.registration.active === 'activated' &&
    v.registration.installing === 'none' && v.registration.waiting !== 'activating';
  const v = await poll(`${step}: ${outcomes.map((o) => JSON.stringify(o)).join(' or ')}`,
    async () => ({ ...(await visit_state(page)), loads: loads() }),
    (v) => at_rest(v) && outcomes.some((o) => JSON.stringify(o) === JSON.stringify(outcome(v))),
    { timeout: timeout, settle: 3 });
  return outcome(v);
}

test('after one visit the page opens and plays offline', { timeout: 120000 }, async () => {
  folder = site;
  fail_paths = new Set();
  const context = await open_profile(phone);
  let bytes = wire_bytes();
  const first = await visit(context);
  await until_visit(first, 'first visit', [{ caches: [name_of_site()], css_b: false, loads: 1, waiting: false }], () => 1);
  figures.first_visit_bytes = wire_bytes() - bytes;
  await first.close();
  bytes = wire_bytes();
  const second = await visit(context);
  await until(second, 'second visit: the music decoded', () => window.ulvo.music_decoded, null,
    { timeout: 60000, seen: seen_of(second) });
  figures.second_visit_bytes = wire_bytes() - bytes;
  assert.ok(figures.second_visit_bytes < 2000, `the second visit fetched ${figures.second_visit_bytes} bytes`);
  await second.close();

  await stop_server();
  try {
    const page = await visit(context);
    await page.tap('#play');
    await title_shown(page);
    assert.deepEqual(page.errors, []);
    await tap_to_end(page);
  } finally {
    await start_server();
  }
  await context.close();
});

test('a new build: every visit runs one build whole, the new one from the visit after it is fetched', { timeout: 240000 }, async () => {
  // Build B: one file changed, its worker named anew.
  const b = path.join(work, 'b');
  fs.cpSync(site, b, { recursive: true });
  fs.appendFileSync(path.join(b, 'page.css'), '#build-b { color: inherit; }\n');
  const name_a = name_of_site();
  const name_b = write_worker(b, path.join(root, 'web/sw.js')).name;
  assert.notEqual(name_a, name_b);
  // Half deployed: B's worker over A's files, which it refuses whole.
  const half = path.join(work, 'half');
  fs.cpSync(site, half, { recursive: true });
  fs.copyFileSync(path.join(b, 'sw.js'), path.join(half, 'sw.js'));

  const a_runs = { caches: [name_a], css_b: false, loads: 1, waiting: false };
  const b_waits = { caches: [name_a, name_b].sort(), css_b: false, loads: 1, waiting: true };
  const b_taken_over = { caches: [name_b], css_b: true, loads: 2, waiting: false };
  const b_runs = { caches: [name_b], css_b: true, loads: 1, waiting: false };
  folder = site;
  fail_paths = new Set();
  const context = await open_profile(phone);
  let previous = null;
  let third = null;
  for (const [n, served, outcomes] of [
    [1, site, () => [a_runs]],
    [2, half, () => [a_runs]], // B's worker fails to install
    // A runs while B is fetched, and B waits for A's pages to go; or the browser lets B in at
    // once (Chromium has been seen to, on a busy machine), and the page, not yet playing,
    // reloads on it.
    [3, b, () => [b_waits, b_taken_over]],
    // B waited: this page asks it to take over, and reloads on it.
    [4, b, () => (third.waiting ? [b_taken_over] : [b_runs])],
    [5, b, () => [b_runs]],
  ]) {
    // The page before stays open until this one is checked, as another tab would: while the
    // old build has a page, the new one waits, and the page that opens hands over to it.
    folder = served;
    let loads = 0;
    const page = await context.newPage();
    page.on('load', () => loads++);
    await page.goto(address());
    const step = `visit ${n}`;
    // Through the reload of a page that hands over to a new build.
    await until(page, `${step}: the page settled on a build`, () => window.ulvo && window.ulvo.build === 'settled',
      null, { timeout: 30000, seen: async () => ({ page: await seen_of(page)(), loads: loads,
        visit: await visit_state(page) }) });
    await page.waitForLoadState('load', { timeout: 10000 });
    const outcome = await until_visit(page, step, outcomes(), () => loads);
    if (n === 3) third = outcome;
    if (n > 1) assert.ok((await visit_state(page)).controlled, `${step} is the worker's`);
    // The other tab, still on its start screen, does not stay on A's files under B's worker:
    // it reloads on B too.
    if (n === 4 && third.waiting) {
      await poll(`${step}: the tab of visit 3 reloaded on build B`, () => visit_state(previous),
        (v) => v.css_b && v.controlled, { timeout: 20000 });
    }
    if (previous) await previous.close();
    previous = page;
  }
  await context.close();
});

test('a folder without manifest, icons or worker, and a refused wake lock: the show plays as ever', { timeout: 60000 }, async () => {
  const bare = path.join(work, 'bare');
  fs.cpSync(site, bare, { recursive: true });
  for (const name of ['manifest.webmanifest', 'icons', 'sw.js']) fs.rmSync(path.join(bare, name), { recursive: true });
  folder = bare;
  fail_paths = new Set();
  const context = await open_profile(phone, () => {
    navigator.wakeLock.request = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
  });
  const page = await visit(context);
  await page.tap('#play');
  await title_shown(page);
  await tap_to_end(page);
  assert.deepEqual(page.errors, []);
  await context.close();
});
