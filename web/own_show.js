// A show of one's own, made in the page from pictures and an MP3 of any names, by the same
// rules as ulvo-make (tests/make_rules.txt holds them as cases): which picture each of the 29
// slots holds, the natural order of names, each picture upright, laid over black and scaled
// with a real filter to look right at 4:3, written as a 320x200 JPEG, and the title as a GIF.
// Everything stays in the page: the bytes made here are the ones it plays and saves.
'use strict';

var own_show = (function () {
  const show_slots = Number('@ULVO_PICTURE_COUNT@'); // the pictures 00.jpg on, as show.h counts them
  const first_shown_slot = 15; // the fade opens at 15 s on the picture 15 s mod 29
  const frame_width = 320;
  const frame_height = 200;
  // The show's decoders' limits (decode.js has them from the build): a picture larger than
  // this is refused before it is decoded.
  const picture_max_side = ulvo_picture_max_side;
  const picture_max_bytes = ulvo_picture_max_bytes; // as 32-bit pixels
  const jpeg_quality = 0.92; // as make-data and ulvo-make write them

  // For each slot 0..28, which of `count` pictures (0 is the first) it holds: the first in the
  // slot the fade shows first, the rest after it round the slots. Fewer than 29 repeat in
  // order; of more, 29 are chosen evenly, the first and the last among them (halves up).
  function slot_pictures(count) {
    if (count <= 0) return [];
    const slots = new Array(show_slots);
    for (let shown = 0; shown < show_slots; shown++) {
      const picture = count <= show_slots
        ? shown % count
        : Math.floor((shown * (count - 1) * 2 + (show_slots - 1)) / (2 * (show_slots - 1)));
      slots[(first_shown_slot + shown) % show_slots] = picture;
    }
    return slots;
  }

  // Natural name order: runs of digits by their value (IMG_2 before IMG_10), other letters
  // without regard to case; names equal so far in the order of their bytes, so none tie.
  const is_digit = (c) => c >= 48 && c <= 57;
  const lower = (c) => (c >= 65 && c <= 90 ? c + 32 : c);

  function natural_compare(a_name, b_name) {
    const a = new TextEncoder().encode(a_name);
    const b = new TextEncoder().encode(b_name);
    let i = 0;
    let j = 0;
    while (i < a.length && j < b.length) {
      if (is_digit(a[i]) && is_digit(b[j])) {
        while (i < a.length && a[i] === 48) i++;
        while (j < b.length && b[j] === 48) j++;
        const a_start = i;
        const b_start = j;
        while (i < a.length && is_digit(a[i])) i++;
        while (j < b.length && is_digit(b[j])) j++;
        // Without leading zeros the longer number is the larger; of equal length, the first
        // digit that differs tells.
        if (i - a_start !== j - b_start) return i - a_start < j - b_start ? -1 : 1;
        for (let k = 0; k < i - a_start; k++)
          if (a[a_start + k] !== b[b_start + k]) return a[a_start + k] < b[b_start + k] ? -1 : 1;
        continue;
      }
      const ca = lower(a[i]);
      const cb = lower(b[j]);
      if (ca !== cb) return ca < cb ? -1 : 1;
      i++;
      j++;
    }
    if (i < a.length !== j < b.length) return j < b.length ? -1 : 1;
    for (let k = 0; k < Math.min(a.length, b.length); k++) if (a[k] !== b[k]) return a[k] < b[k] ? -1 : 1;
    return a.length - b.length;
  }

  // A pixel 0xAARRGGBB laid over black: 0xRRGGBB, each colour times its alpha, rounded. The
  // canvas does this when it draws a picture onto black; this is the rule it is held to.
  function over_black(argb) {
    const alpha = argb >>> 24;
    let out = 0;
    for (let shift = 0; shift <= 16; shift += 8) out |= Math.floor((((argb >>> shift) & 0xff) * alpha + 127) / 255) << shift;
    return out >>> 0;
  }

  // Where a picture of width x height square pixels lies in the frame, which is seen at 4:3
  // (320 units wide and 240 tall: a row is 1.2 units), and which part of it is shown there.
  // Fitted: whole and centred on black, the side that does not meet the frame's rounded to
  // whole pixels (halves up, at least one). Filled: the middle part that is 4:3 when seen.
  function place_picture(width, height, fill) {
    const wide = width * 3 >= height * 4;
    const p = { x: 0, y: 0, width: frame_width, height: frame_height, src_x: 0, src_y: 0, src_width: width, src_height: height };
    if (fill) {
      if (wide) {
        p.src_width = (height * 4) / 3;
        p.src_x = (width - p.src_width) / 2;
      } else {
        p.src_height = (width * 3) / 4;
        p.src_y = (height - p.src_height) / 2;
      }
      return p;
    }
    if (wide) {
      p.height = Math.max(1, Math.floor((1600 * height + 3 * width) / (6 * width)));
      p.y = Math.floor((frame_height - p.height) / 2);
    } else {
      p.width = Math.max(1, Math.floor((480 * width + height) / (2 * height)));
      p.x = Math.floor((frame_width - p.width) / 2);
    }
    return p;
  }

  // What the first bytes say a file is, for what the browser cannot tell by decoding: a song,
  // or a HEIF picture (which Chromium does not read).
  function starts(bytes, text, at = 0) {
    for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
    return bytes.length >= at + text.length;
  }

  const heif_brands = ['heic', 'heix', 'hevc', 'hevx', 'heim', 'heis', 'hevm', 'hevs', 'mif1', 'msf1'];
  const m4a_brands = ['M4A ', 'M4B ', 'M4P ', 'f4a ', 'F4A '];

  function file_kind(bytes) {
    if (starts(bytes, 'ID3')) return 'MP3';
    // An MPEG audio frame's sync; layer bits 01 are Layer III (a JPEG's FF D8 is no sync).
    if (bytes.length >= 2 && bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0 && (bytes[1] & 0x06) === 0x02) return 'MP3';
    if (starts(bytes, 'fLaC')) return 'FLAC';
    if (starts(bytes, 'OggS')) return 'Ogg';
    if (starts(bytes, 'RIFF') && starts(bytes, 'WAVE', 8)) return 'WAV';
    if (starts(bytes, 'ftyp', 4)) {
      const brand = String.fromCharCode(...bytes.subarray(8, 12));
      if (heif_brands.includes(brand)) return 'HEIF';
      if (m4a_brands.includes(brand)) return 'AAC';
      if (brand === 'avif' || brand === 'avis') return 'AVIF';
    }
    // Pictures, only to name what the browser would not read.
    if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'JPEG';
    if (starts(bytes, '\x89PNG')) return 'PNG';
    if (starts(bytes, 'GIF8')) return 'GIF';
    if (starts(bytes, 'BM')) return 'BMP';
    if (starts(bytes, 'RIFF') && starts(bytes, 'WEBP', 8)) return 'WebP';
    return '';
  }

  // A picture's size as its header states it, read by the browser without decoding its
  // pixels: an image element that is never shown has its size once it has loaded, and decodes
  // only when painted or asked to. Null where the browser cannot read it as a picture.
  function header_size(blob) {
    return new Promise((resolve) => {
      const url = URL.createObjectURL(blob);
      const image = new Image();
      const done = (size) => {
        URL.revokeObjectURL(url);
        image.onload = image.onerror = null;
        image.removeAttribute('src');
        resolve(size);
      };
      image.onload = () => done([image.naturalWidth, image.naturalHeight]);
      image.onerror = () => done(null);
      image.src = url;
    });
  }

  const within_limits = ulvo_picture_size_allowed;
  const limits_text = `beyond the ${picture_max_side} pixels a side and ${picture_max_bytes / (1024 * 1024)} MiB that a picture may have`;

  // One picture made into the show's 320x200 frame: { rgba (320x200x4), width, height (upright) },
  // or { why } where it cannot be: the same words as ulvo-make's where they apply.
  async function make_frame(blob, fill) {
    const bytes = new Uint8Array(await blob.slice(0, 16).arrayBuffer());
    if (blob.size === 0) return { why: 'an empty file' };
    const size = await header_size(blob);
    const kind = file_kind(bytes);
    if (!size || !size[0] || !size[1]) {
      if (kind === 'HEIF') return { why: 'a HEIC (HEIF) picture, which this browser cannot read: ulvo-make reads it' };
      // The browser refuses a header beyond its own limits as it refuses a damaged one.
      if (kind) return { why: `a damaged ${kind}, or one ${limits_text}` };
      return { why: 'not a picture that this browser reads' };
    }
    if (!within_limits(size[0], size[1])) return { why: `${size[0]}x${size[1]} pixels, ${limits_text}` };
    let bitmap;
    try {
      // Upright as the camera meant (the EXIF orientation), the colours as stored, as the
      // show's own decoders give them.
      bitmap = await createImageBitmap(blob, { imageOrientation: 'from-image', colorSpaceConversion: 'none', premultiplyAlpha: 'default' });
    } catch (e) {
      return { why: `a damaged or cut-short ${kind || 'picture'}` };
    }
    const width = bitmap.width;
    const height = bitmap.height;
    if (!within_limits(width, height)) {
      bitmap.close();
      return { why: `${width}x${height} pixels, ${limits_text}` };
    }
    const canvas = new OffscreenCanvas(frame_width, frame_height);
    const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
    context.fillStyle = '#000';
    context.fillRect(0, 0, frame_width, frame_height);
    // Drawn over black (transparency becomes black), scaled with the browser's best filter
    // (mipmaps and a cubic: an average over what each pixel covers), never the nearest pixel.
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    const p = place_picture(width, height, fill);
    context.drawImage(bitmap, p.src_x, p.src_y, p.src_width, p.src_height, p.x, p.y, p.width, p.height);
    bitmap.close();
    return { rgba: context.getImageData(0, 0, frame_width, frame_height).data, width: width, height: height };
  }

  function canvas_of(rgba) {
    const canvas = new OffscreenCanvas(frame_width, frame_height);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), frame_width, frame_height), 0, 0);
    return canvas;
  }

  async function jpeg_of(rgba) {
    const blob = await canvas_of(rgba).convertToBlob({ type: 'image/jpeg', quality: jpeg_quality });
    return new Uint8Array(await blob.arrayBuffer());
  }

  // What of the show a song of `seconds` reaches, in ulvo-make's words.
  function song_phases(seconds) {
    if (seconds >= 68) return 'it reaches the strobe (from 68 s)';
    const shorter = 'a song shorter than 68 s ends before the strobe: this one ends ';
    if (seconds >= 55) return shorter + 'in the stronger noise (55 to 68 s)';
    if (seconds >= 15) return shorter + 'in the fade (15 to 55 s), before the stronger noise (55 s)';
    return shorter + 'during the title (0 to 15 s), before the pictures (15 s)';
  }

  const minutes = (seconds) => {
    const whole = Math.floor(seconds + 0.5);
    return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
  };

  // The show made from `files` (File objects of any names): the pictures in natural name
  // order, the first MP3 as the music, the title `title` (a file's name) or the first
  // picture. `decode_audio(bytes)` gives the song's AudioBuffer. Returns { files: Map of the
  // show's names to their bytes (no ulvo.mp3 without a song), summary: [text...], messages:
  // [the files left out, and why] }; files is null where no picture could be read.
  async function make_show(files, { fill = false, title = null, decode_audio } = {}) {
    const messages = [];
    const summary = [];
    const skipped = (name, why) => messages.push(`${name}: skipped: ${why}`);
    const pictures = [];
    let song = null;
    for (const file of files) {
      const kind = file_kind(new Uint8Array(await file.slice(0, 16).arrayBuffer()));
      if (kind === 'MP3') {
        if (song) skipped(file.name, 'a second song; the show plays one');
        else song = file;
      } else if (kind === 'FLAC' || kind === 'Ogg' || kind === 'WAV' || kind === 'AAC' || (!kind && file.type.startsWith('audio/'))) {
        skipped(file.name, `${kind ? 'a ' + kind + ' song' : 'a song'}, not an MP3: the page plays MP3 only; ulvo-make makes the show from it (ulvo-make --music SONG PICTURES... -o FOLDER)`);
      } else {
        pictures.push(file);
      }
    }
    pictures.sort((a, b) => natural_compare(a.name, b.name));

    // The 29 slots over the pictures; one that cannot be made is named and left out, and the
    // slots chosen again over the rest, as ulvo-make does.
    const made = new Map(); // file -> frame
    let candidates = pictures.slice();
    let slots = [];
    for (;;) {
      slots = slot_pictures(candidates.length);
      const bad = [];
      for (const i of new Set(slots)) {
        const file = candidates[i];
        if (made.has(file)) continue;
        const frame = await make_frame(file, fill);
        if (frame.why) {
          skipped(file.name, frame.why);
          bad.push(file);
        } else {
          made.set(file, frame);
        }
      }
      if (!bad.length) break;
      candidates = candidates.filter((f) => !bad.includes(f));
    }
    if (!candidates.length) {
      summary.push('no picture could be read; the show keeps its own files');
      return { files: null, summary: summary, messages: messages };
    }

    const out = new Map();
    let title_file = candidates[0];
    if (title) {
      const chosen = candidates.find((f) => f.name === title);
      if (chosen) title_file = chosen;
    }
    if (!made.has(title_file)) {
      const frame = await make_frame(title_file, fill);
      if (frame.why) {
        messages.push(`${title_file.name}: not the title: ${frame.why}`);
        title_file = candidates[0];
      } else {
        made.set(title_file, frame);
      }
    }
    const title_frame = made.get(title_file);
    out.set('ulvo.gif', gif_of(title_frame.rgba, frame_width, frame_height));
    const jpegs = new Map();
    for (let slot = 0; slot < show_slots; slot++) {
      const file = candidates[slots[slot]];
      if (!jpegs.has(file)) jpegs.set(file, await jpeg_of(made.get(file).rgba));
      out.set(String(slot).padStart(2, '0') + '.jpg', jpegs.get(file));
    }
    const used = jpegs.size;
    const order = [];
    for (let shown = 0; shown < Math.min(show_slots, candidates.length); shown++)
      order.push(candidates[slots[(first_shown_slot + shown) % show_slots]].name);
    let music = null;
    if (song) {
      const bytes = new Uint8Array(await song.arrayBuffer());
      let seconds = null;
      try {
        seconds = (await decode_audio(bytes)).duration;
      } catch (e) {
        // Named below; the show keeps its own music.
      }
      if (seconds === null) {
        messages.push(`${song.name}: cannot be decoded; the show keeps its own music`);
      } else {
        out.set('ulvo.mp3', bytes);
        music = `the music lasts ${seconds.toFixed(1)} s (${minutes(seconds)}); ${song_phases(seconds)}`;
      }
    }
    summary.push(`29 pictures from ${used} of yours, the title (${title_file.name}) and ${music ? 'your music' : 'the show\u2019s own music'}`);
    summary.push('in the order shown: ' + order.join(', '));
    if (music) summary.push(music);
    return { files: out, summary: summary, messages: messages };
  }

  return {
    show_slots, first_shown_slot, frame_width, frame_height, picture_max_side, picture_max_bytes,
    slot_pictures, natural_compare, over_black, place_picture, file_kind, header_size, make_frame, jpeg_of,
    song_phases, make_show,
  };
})();
