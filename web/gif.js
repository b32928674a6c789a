// A GIF writer for the page's show of one's own: its title, 320x200 in 256 colours chosen by
// median cut (each box of colours split at its median along its longest side, as the
// quantisers of GIF tools do), then compressed by GIF's own LZW. No dithering: the title is
// drawn art or a photo at 320x200, and the show's own titles are plain GIFs too.
'use strict';

var gif_of = (function () {
  // Median cut over the picture's colours at 5 bits a channel: returns the palette (up to 256
  // [r, g, b]) and each 15-bit colour's index in it.
  function median_cut(rgba) {
    const counts = new Uint32Array(32768);
    const sums = new Float64Array(32768 * 3);
    for (let i = 0; i < rgba.length; i += 4) {
      const c = ((rgba[i] >> 3) << 10) | ((rgba[i + 1] >> 3) << 5) | (rgba[i + 2] >> 3);
      counts[c]++;
      sums[c * 3] += rgba[i];
      sums[c * 3 + 1] += rgba[i + 1];
      sums[c * 3 + 2] += rgba[i + 2];
    }
    const used = [];
    for (let c = 0; c < 32768; c++) if (counts[c]) used.push(c);
    const channel = (c, k) => (c >> (10 - 5 * k)) & 31;
    const box_of = (colours) => {
      const low = [31, 31, 31];
      const high = [0, 0, 0];
      let pixels = 0;
      for (const c of colours) {
        pixels += counts[c];
        for (let k = 0; k < 3; k++) {
          low[k] = Math.min(low[k], channel(c, k));
          high[k] = Math.max(high[k], channel(c, k));
        }
      }
      let side = 0;
      for (let k = 1; k < 3; k++) if (high[k] - low[k] > high[side] - low[side]) side = k;
      return { colours: colours, pixels: pixels, side: side, length: high[side] - low[side] };
    };
    const boxes = [box_of(used)];
    while (boxes.length < 256) {
      // The box with the longest side, of those with the most pixels: the largest error first.
      let pick = -1;
      for (let i = 0; i < boxes.length; i++) {
        const box = boxes[i];
        if (box.length === 0) continue;
        if (pick < 0 || box.length > boxes[pick].length || (box.length === boxes[pick].length && box.pixels > boxes[pick].pixels)) pick = i;
      }
      if (pick < 0) break;
      const box = boxes[pick];
      const colours = box.colours.slice().sort((a, b) => channel(a, box.side) - channel(b, box.side));
      // Split where half the box's pixels lie on either side, keeping both halves non-empty.
      let at = 0;
      for (let seen = 0; at < colours.length - 2; at++) {
        seen += counts[colours[at]];
        if (seen * 2 >= box.pixels) break;
      }
      boxes.splice(pick, 1, box_of(colours.slice(0, at + 1)), box_of(colours.slice(at + 1)));
    }
    const palette = [];
    const index = new Uint8Array(32768);
    boxes.forEach((box, i) => {
      const sum = [0, 0, 0];
      for (const c of box.colours) {
        index[c] = i;
        for (let k = 0; k < 3; k++) sum[k] += sums[c * 3 + k];
      }
      palette.push(sum.map((s) => Math.round(s / box.pixels)));
    });
    return { palette: palette, index: index };
  }

  // GIF's LZW over 8-bit indices: codes from 9 bits up to 12, packed from the low bit up; a
  // clear code starts the table afresh once it is full.
  function lzw(indices) {
    const out = [];
    let bits = 0;
    let held = 0;
    let size = 9;
    const clear = 256;
    const end = 257;
    const emit = (code) => {
      held |= code << bits;
      bits += size;
      while (bits >= 8) {
        out.push(held & 0xff);
        held >>>= 8;
        bits -= 8;
      }
    };
    let table = new Map();
    let next = 258;
    emit(clear);
    let prefix = indices[0];
    for (let i = 1; i < indices.length; i++) {
      const k = indices[i];
      const key = prefix * 256 + k;
      const found = table.get(key);
      if (found !== undefined) {
        prefix = found;
        continue;
      }
      emit(prefix);
      if (next === 4096) {
        emit(clear);
        table = new Map();
        next = 258;
        size = 9;
      } else {
        table.set(key, next);
        // A reader adds the same code one step later and widens its codes as it does.
        if (next === 1 << size) size++;
        next++;
      }
      prefix = k;
    }
    emit(prefix);
    if (next === 1 << size && size < 12) size++;
    emit(end);
    if (bits > 0) out.push(held & 0xff);
    return out;
  }

  // The GIF of a width x height RGBA picture (alpha ignored), as bytes.
  return function gif_of(rgba, width, height) {
    const { palette, index } = median_cut(rgba);
    const indices = new Uint8Array(width * height);
    for (let i = 0, p = 0; i < rgba.length; i += 4, p++)
      indices[p] = index[((rgba[i] >> 3) << 10) | ((rgba[i + 1] >> 3) << 5) | (rgba[i + 2] >> 3)];
    const data = lzw(indices);
    const bytes = [];
    const text = (s) => {
      for (let i = 0; i < s.length; i++) bytes.push(s.charCodeAt(i));
    };
    const le16 = (v) => bytes.push(v & 0xff, v >> 8);
    text('GIF89a');
    le16(width);
    le16(height);
    bytes.push(0xf7, 0, 0); // a global table of 256 colours at 8 bits; background 0; square pixels
    for (let i = 0; i < 256; i++) bytes.push(...(palette[i] || [0, 0, 0]));
    bytes.push(0x2c);
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    bytes.push(0, 8); // no local table, not interlaced; codes start at 8 bits
    for (let at = 0; at < data.length; at += 255) {
      const block = data.slice(at, at + 255);
      bytes.push(block.length, ...block);
    }
    bytes.push(0, 0x3b);
    return new Uint8Array(bytes);
  };
})();
