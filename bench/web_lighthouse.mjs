// Lighthouse's judgement of the web show's page in its mobile profile (its default: a phone's
// screen, a slow link and a processor 4x slower, simulated), with the page served as a host
// serves it (web/serve.mjs: gzip for text and WebAssembly). Prints the four scores and every
// audit that keeps one of them from 100.
//   node bench/web_lighthouse.mjs [SITE_FOLDER [runs]]
//   (defaults: build/web/site, 3; needs `npm ci` in bench/ for lighthouse 12.2.3)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as chrome_launcher from 'chrome-launcher';
import lighthouse from 'lighthouse';
import { chromium_flags, chromium_path } from '../tests/support/js/chromium.mjs';
import { serve } from '../web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../build/web/site'));
const runs = Number(process.argv[3] || 3);

const server = await serve(site);
const address = `http://127.0.0.1:${server.address().port}/`;
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
for (let run = 1; run <= runs; run++) {
  // A fresh profile each run: a first visit, without the worker's cache.
  const chrome = await chrome_launcher.launch({ chromePath: chromium_path,
    chromeFlags: ['--headless=new', ...chromium_flags] });
  try {
    const result = await lighthouse(address, { port: chrome.port, output: 'json', logLevel: 'error',
      onlyCategories: categories });
    const lhr = result.lhr;
    const scores = categories.map((c) => `${c} ${Math.round(lhr.categories[c].score * 100)}`);
    const metrics = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time',
      'cumulative-layout-shift', 'speed-index']
      .map((id) => `${id} ${lhr.audits[id].displayValue}`);
    console.log(`run ${run}: ${scores.join(', ')}`);
    console.log(`  ${metrics.join(', ')}`);
    for (const c of categories) {
      for (const ref of lhr.categories[c].auditRefs) {
        const audit = lhr.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 1)
          console.log(`  ${c}: ${ref.id} ${audit.score} ${audit.displayValue || ''}`.trimEnd());
      }
    }
  } finally {
    await chrome.kill();
  }
}
server.close();
