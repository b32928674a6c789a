// Serves the web show's folder of static files on 127.0.0.1, for a viewer (run as a program:
// `node serve.mjs FOLDER [PORT]` prints the address), for the browser tests, which may answer
// some paths themselves, and for the bench, which sends everything through one slow link.
// Text and WebAssembly go gzipped to a browser that takes it, as real hosts send them.
import crypto from 'node:crypto';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.gif': 'image/gif',
  '.jpg': 'image/jpeg',
  '.mp3': 'audio/mpeg',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
};
const compressed = new Set(['.html', '.js', '.css', '.wasm', '.txt', '.webmanifest']);

// One link that every connection shares, as a phone's: `bits_per_second` down, shared fairly
// among the answers being sent (turn by turn, a packet each), and `round_trip_ms` before an
// answer's first byte (twice on a new connection, which first shakes hands). `down` set: every
// request is dropped, as with no connection at all. `hold(pathname)`, where given, may return a
// promise that an answer's body waits for, at the byte `at` it names ({ at, until }).
export function shaped_link({ bits_per_second = 0, round_trip_ms = 0 } = {}) {
  const link = { bits_per_second, round_trip_ms, down: false, hold: null, sent: [] };
  const senders = [];
  let last = 0;
  let timer = null;
  const packet = 1460;
  const tick = () => {
    const now = performance.now();
    let budget = link.bits_per_second > 0 ? ((now - last) * link.bits_per_second) / 8000 : Infinity;
    last = now;
    while (budget >= 1 && senders.length) {
      const s = senders.shift();
      const n = Math.min(packet, s.limit - s.at, Math.floor(budget));
      if (n > 0) {
        s.response.write(s.bytes.subarray(s.at, s.at + n));
        s.at += n;
        budget -= n;
      }
      if (s.at >= s.bytes.length) {
        s.response.end();
        s.done();
      } else if (s.at >= s.limit) {
        s.paused = true;
      } else {
        senders.push(s);
      }
    }
    if (!senders.length) {
      clearInterval(timer);
      timer = null;
    }
  };
  link.send = (response, bytes, pathname) =>
    new Promise((resolve) => {
      const s = { response, bytes, at: 0, limit: bytes.length, done: resolve, paused: false };
      const held = link.hold ? link.hold(pathname) : null;
      if (held) {
        s.limit = Math.min(held.at, bytes.length);
        held.until.then(() => {
          s.limit = bytes.length;
          if (s.paused) {
            s.paused = false;
            senders.push(s);
            start();
          }
        });
      }
      response.on('close', () => {
        const i = senders.indexOf(s);
        if (i >= 0) senders.splice(i, 1);
        resolve();
      });
      senders.push(s);
      start();
    });
  const start = () => {
    if (timer) return;
    last = performance.now();
    timer = setInterval(tick, 5);
  };
  return link;
}

const gzipped = new Map(); // tag -> bytes, so that each file is compressed once

// `answer(pathname)`, where given, may return { status } or { file } to answer a path itself.
// `link`, where given (shaped_link()), carries every answer and logs it in link.sent.
export function serve(folder, { port = 0, answer = null, link = null } = {}) {
  const root = path.resolve(folder);
  const server = http.createServer(async (request, response) => {
    if (link && link.down) {
      request.socket.destroy();
      return;
    }
    if (link && link.round_trip_ms) {
      const first = !request.socket.ulvo_seen;
      request.socket.ulvo_seen = true;
      await new Promise((resolve) => setTimeout(resolve, link.round_trip_ms * (first ? 2 : 1)));
    }
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch (e) {
      response.writeHead(400).end();
      return;
    }
    if (pathname.endsWith('/')) pathname += 'index.html';
    const own = answer ? answer(pathname) : null;
    if (own && own.status) {
      response.writeHead(own.status).end();
      return;
    }
    const file = own && own.file ? own.file : path.join(root, pathname);
    // Nothing outside the folder, whatever the request says.
    if (!(own && own.file) && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      // Every use asks again, and an unchanged file costs no more than its headers.
      let tag = '"' + crypto.createHash('sha256').update(bytes).digest('base64url').slice(0, 22) + '"';
      const headers = { 'content-type': types[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-cache' };
      if (compressed.has(path.extname(file)) && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
        tag = tag.slice(0, -1) + '-gz"';
        if (!gzipped.has(tag)) gzipped.set(tag, zlib.gzipSync(bytes, { level: 9 }));
        bytes = gzipped.get(tag);
        headers['content-encoding'] = 'gzip';
        headers.vary = 'accept-encoding';
      }
      headers.etag = tag;
      if (request.headers['if-none-match'] === tag) {
        response.writeHead(304, headers).end();
        if (link) link.sent.push({ path: pathname, status: 304, bytes: 0, at: performance.now() });
        return;
      }
      headers['content-length'] = bytes.length;
      response.writeHead(200, headers);
      if (!link) {
        response.end(bytes);
        return;
      }
      const entry = { path: pathname, status: 200, bytes: bytes.length, at: performance.now(), done: null };
      link.sent.push(entry);
      link.send(response, bytes, pathname).then(() => (entry.done = performance.now()));
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder || !fs.existsSync(path.join(folder, 'index.html'))) {
    console.error('usage: node serve.mjs FOLDER [PORT]   (FOLDER holds index.html)');
    process.exit(2);
  }
  const server = await serve(folder, { port: Number(process.argv[3] || 8080) });
  console.log(`The web show is at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops it)`);
}
