// The show's worker: keeps the site's own files in one cache named by a hash of them, so that
// the page opens and plays offline after one visit, and a new build is a new cache that is
// used whole or not at all. Only the listed files are stored; nothing the viewer drops is.
'use strict';

// Filled in when the site is built (web/cache-name.mjs): the cache's name and the site's files.
const site = null;

const prefix = 'ulvo-';
const listed = new Set(site ? site.files : []);

// The same digest as web/cache-name.mjs: for each file in order, its name, its length and
// its bytes.
async function name_of(parts) {
  const text = new TextEncoder();
  const blob = new Blob(parts.flatMap(([name, bytes]) => [text.encode(name + '\n' + bytes.length + '\n'), bytes]));
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
  return prefix + [...digest.slice(0, 8)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// All files or none: a file missing, or files of another build (a folder half replaced while
// this one was fetched), fail the install, and the build in use stays. On a first visit the
// page hands over what it fetched (page.js, hand_over), so that nothing crosses the link twice;
// the files it did not fetch are asked again of the browser, whose HTTP cache has most of them.
// Should the handed files not make this build, they are all fetched anew.
const handed_name = prefix + 'handed';

async function collect(handed) {
  return Promise.all(
    site.files.map(async (name) => {
      let response = handed ? await handed.match(name) : undefined;
      if (!response) response = await fetch(new Request(name, { cache: 'no-cache' }));
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return [name, response, new Uint8Array(await response.clone().arrayBuffer())];
    }),
  );
}

async function store() {
  if (!site) throw new Error('a worker without its list of files');
  const handed = (await caches.has(handed_name)) ? await caches.open(handed_name) : null;
  let responses = await collect(handed);
  let name = await name_of(responses.map((r) => [r[0], r[2]]));
  if (name !== site.name && handed) {
    responses = await collect(null);
    name = await name_of(responses.map((r) => [r[0], r[2]]));
  }
  if (handed) await caches.delete(handed_name);
  if (name !== site.name) throw new Error('the files are not those of this build');
  const existed = await caches.has(site.name);
  const cache = await caches.open(site.name);
  try {
    await Promise.all(responses.map((r) => cache.put(r[0], r[1])));
  } catch (e) {
    if (!existed) await caches.delete(site.name);
    throw e;
  }
}

self.addEventListener('install', (event) => event.waitUntil(store()));

// Once this build is in use, the others' caches go.
self.addEventListener('activate', (event) =>
  event.waitUntil(
    caches.keys().then((names) =>
      Promise.all(names.filter((n) => n.startsWith(prefix) && n !== site.name).map((n) => caches.delete(n))),
    ),
  ),
);

// A page that has just opened on the old build asks the new one, fetched whole, to take over.
self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !site) return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  let name;
  try {
    name = decodeURIComponent(url.pathname.slice(scope.pathname.length)) || 'index.html';
  } catch (e) {
    return;
  }
  if (!listed.has(name)) return;
  event.respondWith(
    caches
      .open(site.name)
      .then((cache) => cache.match(name))
      .then((response) => response || fetch(request)),
  );
});
