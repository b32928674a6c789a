// The browser's decoding of a picture file's bytes: its pixels as the file holds them (no
// colour conversion, no premultiplication), as RGBA, or null where the browser cannot decode
// them. Used by browser.cpp inside the module (--pre-js), and by the page, which decodes the
// show's pictures ahead of play with the same function and without the program's checks
// first: so the size the file's header states is checked here, before the browser decodes
// anything. The limits are the decoders' own (decoders.h), written in by the build.
var ulvo_picture_max_side = Number('@ULVO_PICTURE_MAX_SIDE@');
var ulvo_picture_max_bytes = Number('@ULVO_PICTURE_MAX_BYTES@'); // as 32-bit pixels

// Whether a picture of this size is within the decoders' limits.
var ulvo_picture_size_allowed = function (width, height) {
  return width > 0 && height > 0 && width <= ulvo_picture_max_side && height <= ulvo_picture_max_side &&
    width * height * 4 <= ulvo_picture_max_bytes;
};

// The size a JPEG, GIF or BMP file's header states, read as the program's own checks read it
// (picture_file.cpp): [width, height], or null for another kind of file or a header that
// ends early.
var ulvo_picture_size = function (bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const n = b.length;
  const le16 = (at) => b[at] | (b[at + 1] << 8);
  const be16 = (at) => (b[at] << 8) | b[at + 1];
  const le32 = (at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >> 0;
  const text = (at, s) => n >= at + s.length && [...s].every((c, i) => b[at + i] === c.charCodeAt(0));

  if (n >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) {
    // The first start-of-frame marker; before it, marker segments with their lengths, or
    // markers without one.
    let at = 2;
    for (;;) {
      if (at >= n || b[at] !== 0xff) return null;
      while (at < n && b[at] === 0xff) at++; // fill bytes before a marker
      if (at >= n) return null;
      const marker = b[at++];
      if (marker === 0x00) return null;
      if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
      if (marker === 0xd9 || marker === 0xda) return null;
      if (n - at < 2) return null;
      const length = be16(at);
      if (length < 2 || n - at < length) return null;
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
        return length < 7 ? null : [be16(at + 5), be16(at + 3)];
      at += length;
    }
  }

  if (text(0, 'GIF87a') || text(0, 'GIF89a')) {
    // The logical screen; where a writer left it empty, the first image.
    if (n < 13) return null;
    let at = 13;
    if (b[10] & 0x80) at += 3 << ((b[10] & 7) + 1);
    if (at > n) return null;
    if (le16(6) > 0 && le16(8) > 0) return [le16(6), le16(8)];
    while (at < n) {
      if (b[at] === 0x2c) return n - at < 10 ? null : [le16(at + 1) + le16(at + 5), le16(at + 3) + le16(at + 7)];
      if (b[at] !== 0x21) return null;
      at += 2;
      for (;;) {
        if (at >= n) return null;
        const length = b[at];
        at += 1 + length;
        if (length === 0) break;
      }
    }
    return null;
  }

  if (text(0, 'BM')) {
    // The file header, then the oldest 12-byte header or one of 40 bytes or more; a negative
    // height is a picture stored top row first.
    if (n < 18) return null;
    const info = le32(14) >>> 0;
    if (info > n - 14) return null;
    if (info === 12) return [le16(18), le16(20)];
    if (info >= 40) return [le32(18), Math.abs(le32(22))];
    return null;
  }
  return null;
};

var ulvo_decode_picture = async function (bytes) {
  const size = ulvo_picture_size(bytes);
  if (!size || !ulvo_picture_size_allowed(size[0], size[1])) return null;
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (e) {
    return null;
  }
  // What the browser made of it is held to the same limits, whatever the header said.
  if (!ulvo_picture_size_allowed(bitmap.width, bitmap.height)) {
    bitmap.close();
    return null;
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return context.getImageData(0, 0, canvas.width, canvas.height);
};
