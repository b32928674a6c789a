// Processor use of the web show in headless Chromium next to a bare page (bench/web_bare.html:
// a 320x200 frame scaled to the same rectangle at every animation frame, the same MP3 through
// Web Audio) as its baseline. The two run in turns in one Chromium at 1280x720 and device pixel
// ratio 1; each turn reads the CPU time of all of Chromium's processes from /proc over the same
// span after the same warm-up. A third kind, the show with its canvas drawing left out, tells
// what the drawing costs. Prints each kind's median % of one core and the ratios.
//   node bench/web_cpu.mjs [SITE_FOLDER [turns [seconds [warm-up]]]]
//   (defaults: build/web/site, 5, 10, 5; needs `npm ci` in tests/web)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch_browser, until } from '../tests/support/js/chromium.mjs';
import { serve } from '../web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../build/web/site'));
const turns = Number(process.argv[3] || 5);
const span = Number(process.argv[4] || 10) * 1000;
const warmup = Number(process.argv[5] || 5) * 1000;
const hz = 100; // USER_HZ, the unit of /proc's times on Linux

// utime + stime of every process descended from this one (Chromium and its helpers).
function chromium_ticks() {
  const parent = new Map();
  const ticks = new Map();
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch (e) {
      continue; // gone meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(pid), Number(fields[1]));
    ticks.set(Number(pid), Number(fields[11]) + Number(fields[12]));
  }
  const ours = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === process.pid) return true;
    return false;
  };
  return new Map([...ticks].filter(([pid]) => ours(pid)));
}

// Processes that started within the span count from nothing; those that ended are lost, so
// each turn's page stays open until the span has been read.
function used(before, after) {
  let sum = 0;
  for (const [pid, t] of after) sum += t - (before.get(pid) || 0);
  return sum;
}

const server = await serve(site, {
  answer: (p) => (p === '/bare.html' ? { file: path.join(here, 'web_bare.html') } : null),
});
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch_browser();

const kinds = {
  show: async (page) => {
    await page.goto(address);
    await until(page, 'the show: the music decoded', () => window.ulvo.music_decoded, null, { timeout: 60000 });
    await page.uncheck('#fullscreen'); // the page's 1280x720 either way; no full-screen change
    await page.click('#play');
    await until(page, 'the show: ten flips', () => window.ulvo.instance && window.ulvo.instance.display.flips > 10);
  },
  'show, not drawn': async (page) => {
    await kinds.show(page);
    // Each flip only counted: no copy, no canvas work.
    await page.evaluate(() => {
      const display = window.ulvo.instance.display;
      display.frame = function () {
        this.flips++;
      };
    });
  },
  bare: async (page) => {
    await page.goto(address + 'bare.html');
    await page.click('#screen');
    await until(page, 'the bare page playing', () => window.playing, null, { timeout: 60000 });
  },
};

const results = Object.fromEntries(Object.keys(kinds).map((k) => [k, []]));
for (let turn = 0; turn < turns; turn++) {
  for (const [kind, start] of Object.entries(kinds)) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await start(page);
    await page.waitForTimeout(warmup);
    const before = chromium_ticks();
    const t0 = performance.now();
    await page.waitForTimeout(span);
    const after = chromium_ticks();
    const seconds = (performance.now() - t0) / 1000;
    results[kind].push((used(before, after) * 100) / hz / seconds);
    await context.close();
  }
}
await browser.close();
server.close();

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const bare = median(results.bare);
console.log(`${os.cpus().length} cores; ${turns} turns of ${span / 1000} s after ${warmup / 1000} s; % of one core`);
for (const [kind, list] of Object.entries(results))
  console.log(`${kind.padEnd(16)} median ${median(list).toFixed(1)}%  ratio ${(median(list) / bare).toFixed(2)}  turns ${list.map((v) => v.toFixed(1)).join(' ')}`);
