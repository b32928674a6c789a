// Chromium for the browser tests and the bench: one list of flags, one way to start it, and
// waits that end at a bound of their own and say which step stopped and what it last saw.
// playwright-core comes from tests/web's lock file (`npm ci` in tests/web).
import fs from 'node:fs';
import { chromium } from '../../web/node_modules/playwright-core/index.mjs';

// Debian's Chromium, headless, as root (no sandbox), with no connections of its own: this
// machine's network is closed, and Chromium's background fetches fail there many at a time.
// The show starts its music without a gesture when the test presses no key first.
export const chromium_path = '/usr/bin/chromium';
export const chromium_flags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required'];

function refused(what, e) {
  return new Error(`${what}: Chromium did not start (${chromium_path}): ${e.message.split('\n')[0]}`);
}

// A browser with fresh contexts. Fails at once, saying so, where Chromium does not start.
export async function launch_browser(options = {}) {
  if (!fs.existsSync(chromium_path)) throw new Error(`no ${chromium_path}: tools/install-deps web installs it`);
  try {
    return await chromium.launch({ executablePath: chromium_path, headless: true, args: chromium_flags, ...options });
  } catch (e) {
    throw refused('launch', e);
  }
}

// A persistent profile in `dir` (where Chromium keeps a worker's cache and judges
// installability); `options` are a context's (viewport, touch...).
export async function launch_profile(dir, options = {}) {
  if (!fs.existsSync(chromium_path)) throw new Error(`no ${chromium_path}: tools/install-deps web installs it`);
  try {
    return await chromium.launchPersistentContext(dir, {
      executablePath: chromium_path, headless: true, args: chromium_flags, ...options });
  } catch (e) {
    throw refused('a profile', e);
  }
}

const first_line = (e) => String(e && e.message ? e.message : e).split('\n')[0];

// What `seen()` reads, as text for a failure's message; never throws.
async function last_seen(seen) {
  if (!seen) return '';
  try {
    const value = await seen();
    return ': last seen ' + (typeof value === 'string' ? value : JSON.stringify(value));
  } catch (e) {
    return `: nothing could be read (${first_line(e)})`;
  }
}

// Waits in the page until `predicate(arg)` is true, for at most `timeout` ms; otherwise fails
// as "STEP: not after N s: last seen ..." with what `seen()` (in node) reads then.
export async function until(page, step, predicate, arg, { timeout = 20000, polling = 'raf', seen } = {}) {
  try {
    return await page.waitForFunction(predicate, arg, { timeout: timeout, polling: polling });
  } catch (e) {
    const why = e.name === 'TimeoutError' ? `not after ${timeout / 1000} s` : first_line(e);
    throw new Error(`${step}: ${why}${await last_seen(seen)}`);
  }
}

// Calls `read()` (in node, typically a page.evaluate) every `interval` ms until `done(value)`
// holds `settle` times in a row, for at most `timeout` ms; a read that throws (a page that is
// reloading) counts as not done. Returns the last value, or fails as "STEP: not after N s:
// last seen ...".
export async function poll(step, read, done, { timeout = 20000, interval = 100, settle = 1 } = {}) {
  const end = performance.now() + timeout;
  let value;
  let error = null;
  for (let held = 0; ; ) {
    try {
      value = await read();
      error = null;
      held = done(value) ? held + 1 : 0;
    } catch (e) {
      error = e;
      held = 0;
    }
    if (held >= settle) return value;
    if (performance.now() >= end) break;
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
  const last = error ? `nothing could be read (${first_line(error)})` : JSON.stringify(value);
  throw new Error(`${step}: not after ${timeout / 1000} s: last seen ${last}`);
}

// What the show's page shows, for a wait's failure: the build it settled on, the music decoded,
// the show's flips and position, a message box, the start and end screens, the controls, the
// focus.
export const seen_of = (page) => async () => with_errors(page, await page.evaluate(() => {
  const u = window.ulvo;
  const m = u && u.instance;
  const box = document.getElementById('box');
  const controls = document.getElementById('controls');
  return { build: u && u.build, decoded: u && u.music_decoded, flips: m && m.display ? m.display.flips : null,
    position: m && m.audio && m.audio.streams.length ? m.audio.position(1) : null,
    box: box && box.open ? document.getElementById('box-text').textContent : null,
    start: !document.getElementById('start').hidden, end: !document.getElementById('end').hidden, exit_code: u && u.exit_code,
    controls: controls && getComputedStyle(controls).visibility,
    focus: document.activeElement && document.activeElement.id,
    // How far the program's run has come: made ahead of the tap or the page's, and the page's
    // marks (the show's files in and written, the program's main begun).
    instance: !!m, ahead: u && u.ahead ? u.ahead.audio.streams.map((s) => s && s.frames) : null, marks: performance.getEntriesByType('mark').map((e) => e.name).join(' ') };
}));

// What was seen, with the page's uncaught errors where the test keeps them (page.errors).
const with_errors = (page, seen) => (page.errors && page.errors.length ? { ...seen, errors: page.errors } : seen);

// Waits for `selector` in the show's page, as until() does.
export const until_shown = (page, step, selector, timeout = 10000) =>
  until(page, step, (selector) => document.querySelector(selector) !== null, selector,
    { timeout: timeout, seen: seen_of(page) });
