// The calm show on the web page, in headless Chromium: the start screen offers it on a computer
// and on a phone, chooses it already where the browser reports reduced motion (emulated here)
// and follows that setting until the viewer chooses; play passes --calm to the program, and
// the program then strobes without flashing. Run from the repository root: node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../web/serve.mjs';
import { launch_browser, until } from '../support/js/chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.join(root, 'build/web/site');
const shots = path.join(root, 'build/web/screenshots');

let browser;
let server;

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'ulvo.wasm')), 'build the web show first (build/web/site)');
  fs.mkdirSync(shots, { recursive: true });
  server = await serve(site);
  browser = await launch_browser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function open_page(options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  return page;
}

// What the page shows of the show's state, for a wait that fails.
function state_of(page) {
  return page.evaluate(() => {
    const m = window.ulvo.instance;
    const box = document.getElementById('box');
    return JSON.stringify({
      position: m && m.audio && m.audio.streams.length ? m.audio.position(1) / 44100 : null,
      flips: m && m.display ? m.display.flips : null,
      exit_code: window.ulvo.exit_code,
      message: box.open ? document.getElementById('box-text').textContent : null,
    });
  }).catch((e) => 'the page could not be read: ' + e.message);
}

// Waits for `fn` in the page, at most `timeout` ms; a wait that runs out names its step and the
// show's state as last seen.
function wait_for(page, step, fn, arg, timeout) {
  return until(page, step, fn, arg, { timeout: timeout, polling: 50, seen: () => state_of(page) });
}

// The choice as the start screen shows it.
function calm_choice(page) {
  return page.evaluate(() => {
    const box = document.getElementById('calm');
    const shown = (e) => !!(e.offsetWidth || e.offsetHeight) && getComputedStyle(e).visibility !== 'hidden';
    return {
      checked: box.checked,
      shown: shown(box) && shown(document.getElementById('calm-choice')),
      label: box.closest('label').textContent.trim(),
      warning: document.getElementById('warning').textContent.replace(/\s+/g, ' '),
    };
  });
}

async function play_to_title(page) {
  await wait_for(page, 'the music decoded ahead of play', () => window.ulvo.music_decoded, null, 60000);
  await page.click('#play');
  await wait_for(page, 'the title on screen', () => {
    const m = window.ulvo.instance;
    return m && m.audio && m.audio.streams.length && m.audio.position(1) > 0 && m.display.flips > 2;
  }, null, 30000);
}

test('reduced motion: the calm show is chosen, said in the warning, and played without flashing', { timeout: 240000 }, async () => {
  const page = await open_page({ viewport: { width: 1280, height: 720 }, reducedMotion: 'reduce' });
  const choice = await calm_choice(page);
  assert.deepEqual([choice.checked, choice.shown], [true, true], JSON.stringify(choice));
  assert.match(choice.warning, /calm show/i);
  assert.match(choice.label, /no flashing/i);
  await page.screenshot({ path: path.join(shots, 'calm-start.png') });

  await play_to_title(page);
  assert.deepEqual(await page.evaluate(() => window.ulvo.arguments), ['--calm']);

  // Into the strobe, where the show as it always was puts a new picture on every flip: the
  // calm show's frames move, but no flip changes a frame by more than a small step (a mean of
  // 20 of 255 a channel; its fades move at most 16 a flip). Only the changes from one flip to
  // the very next are measured: on a busy machine the page may see every other flip only.
  await wait_for(page, 'the strobe at 69 s', () => window.ulvo.instance.audio.position(1) / 44100 >= 69, null, 120000);
  const steps = await page.evaluate(() => new Promise((resolve) => {
    const display = window.ulvo.instance.display;
    const steps = [];
    const started = performance.now();
    let last = null;
    let flips = display.flips;
    const look = () => {
      if (display.flips !== flips) {
        const data = display.last_frame().data;
        if (last && display.flips === flips + 1) {
          let sum = 0;
          for (let i = 0; i < data.length; i += 4)
            sum += Math.abs(data[i] - last[i]) + Math.abs(data[i + 1] - last[i + 1]) + Math.abs(data[i + 2] - last[i + 2]);
          steps.push(sum / ((data.length / 4) * 3));
        }
        flips = display.flips;
        last = data.slice();
      }
      if (steps.length >= 60 || performance.now() - started > 10000) resolve(steps);
      else requestAnimationFrame(look);
    };
    look();
  }));
  await page.screenshot({ path: path.join(shots, 'calm-strobe.png') });
  assert.ok(steps.length >= 10, `in 10 s only ${steps.length} flips were seen right after the one before`);
  const largest = Math.max(...steps);
  assert.ok(largest < 20, `a flip changed the frame by a mean of ${largest.toFixed(1)} a channel: ${steps.map((s) => s.toFixed(1))}`);
  assert.ok(steps.some((s) => s > 0), 'the frames did not move at all');

  await page.keyboard.press('Escape');
  await wait_for(page, 'the end screen after Escape', () => window.ulvo.exit_code !== null, null, 10000);
  assert.equal(await page.evaluate(() => window.ulvo.exit_code), 0);
  await page.context().close();
});

test('a phone: the calm show offered, following the setting until the viewer chooses', { timeout: 120000 }, async () => {
  const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  const page = await open_page({ ...phone, reducedMotion: 'no-preference' });
  let choice = await calm_choice(page);
  assert.deepEqual([choice.checked, choice.shown], [false, true], JSON.stringify(choice));
  await page.screenshot({ path: path.join(shots, 'calm-phone-start.png') });

  // The setting changes while the page is open: the choice follows it.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await wait_for(page, 'the choice following reduced motion', () => document.getElementById('calm').checked, null, 5000);
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await wait_for(page, 'the choice following no preference', () => !document.getElementById('calm').checked, null, 5000);

  // Once the viewer has chosen, the setting no longer overrules them.
  await page.tap('#calm');
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  choice = await calm_choice(page);
  assert.equal(choice.checked, true);

  // And the viewer who leaves it unchosen plays the show as it always was.
  await page.tap('#calm');
  await play_to_title(page);
  assert.deepEqual(await page.evaluate(() => window.ulvo.arguments), []);
  await page.context().close();
});
