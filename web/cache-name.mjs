// Names the worker's cache by a hash of the built site's files and writes the worker into the
// site with that name and the list of files (sw.js's `const site = null;` filled in); first it
// gives the page the sizes of the files it fetches (page.js's `const site_sizes = null;`), for
// its progress. Run when the site is built, after all its other files are in place:
//   node cache-name.mjs SITE_FOLDER WORKER_SOURCE
// The same digest as the worker's own check: for each file in order, its name, its length and
// its bytes; the cache is `ulvo-` and the first 16 hex digits of the SHA-256.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export function site_files(folder) {
  const files = [];
  const walk = (relative) => {
    for (const entry of fs.readdirSync(path.join(folder, relative), { withFileTypes: true })) {
      const name = relative ? relative + '/' + entry.name : entry.name;
      if (entry.isDirectory()) walk(name);
      else if (entry.isFile() && name !== 'sw.js') files.push(name);
    }
  };
  walk('');
  // Sorted by code unit, as the worker sees the list: the same on every machine.
  return files.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function cache_name(folder, files) {
  const hash = crypto.createHash('sha256');
  for (const name of files) {
    const bytes = fs.readFileSync(path.join(folder, name));
    hash.update(name + '\n' + bytes.length + '\n');
    hash.update(bytes);
  }
  return 'ulvo-' + hash.digest('hex').slice(0, 16);
}

function fill_in(text, blank, value, what) {
  if (!text.includes(blank)) throw new Error(what + ' has no `' + blank + '` to fill in');
  return text.replace(blank, blank.replace('null', JSON.stringify(value)));
}

// The site's page.js, with the sizes of the site's files.
export function write_sizes(folder) {
  const page = path.join(folder, 'page.js');
  if (!fs.existsSync(page)) return;
  const sizes = {};
  for (const name of site_files(folder)) sizes[name] = fs.statSync(path.join(folder, name)).size;
  const text = fs.readFileSync(page, 'utf8');
  if (!text.includes('const site_sizes = null;')) return; // filled in already
  fs.writeFileSync(page, fill_in(text, 'const site_sizes = null;', sizes, page));
}

export function write_worker(folder, source) {
  const files = site_files(folder);
  const site = { name: cache_name(folder, files), files: files };
  const text = fs.readFileSync(source, 'utf8');
  const worker = fill_in(text, 'const site = null;', site, source);
  const target = path.join(folder, 'sw.js');
  // Rewritten only when it changes, so that an unchanged build leaves the browser nothing new.
  if (!fs.existsSync(target) || fs.readFileSync(target, 'utf8') !== worker) fs.writeFileSync(target, worker);
  return site;
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  if (process.argv.length !== 4) {
    console.error('usage: node cache-name.mjs SITE_FOLDER WORKER_SOURCE');
    process.exit(2);
  }
  write_sizes(process.argv[2]);
  write_worker(process.argv[2], process.argv[3]);
}
