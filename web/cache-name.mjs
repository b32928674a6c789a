// Names the worker's cache by a hash of the built site's files and writes the worker into the
// site with that name and the list of files (sw.js's `const site = null;` filled in). Run when
// the site is built, after all its other files are in place:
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

export function write_worker(folder, source) {
  const files = site_files(folder);
  const site = { name: cache_name(folder, files), files: files };
  const text = fs.readFileSync(source, 'utf8');
  const blank = 'const site = null;';
  if (!text.includes(blank)) throw new Error(source + ' has no `' + blank + '` to fill in');
  const worker = text.replace(blank, 'const site = ' + JSON.stringify(site) + ';');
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
  write_worker(process.argv[2], process.argv[3]);
}
