// A zip writer for the page's "Save as a show": the files stored as they are (JPEG, GIF and MP3
// do not shrink further), each with its CRC-32, so that any unzip tool unpacks the folder that
// ulvo plays.
'use strict';

var zip_of = (function () {
  const crc_table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc_table[n] = c >>> 0;
  }

  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = crc_table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // [[name, Uint8Array], ...] (names with '/' for folders, ASCII or UTF-8) -> a Blob of the
  // zip. Dated as the moment it is made, in local time as zip tools show it.
  return function zip_of(files, when = new Date()) {
    const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
    const date = ((Math.max(when.getFullYear(), 1980) - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
    const parts = [];
    const central = [];
    let offset = 0;
    const header = (size) => {
      const buffer = new ArrayBuffer(size);
      return [new DataView(buffer), new Uint8Array(buffer)];
    };
    for (const [name, bytes] of files) {
      const encoded = new TextEncoder().encode(name);
      const crc = crc32(bytes);
      // Bit 11: the name is UTF-8. Method 0: stored.
      const fields = (view, at) => {
        view.setUint16(at, 20, true); // version needed: 2.0
        view.setUint16(at + 2, 0x0800, true);
        view.setUint16(at + 4, 0, true);
        view.setUint16(at + 6, time, true);
        view.setUint16(at + 8, date, true);
        view.setUint32(at + 10, crc, true);
        view.setUint32(at + 14, bytes.length, true);
        view.setUint32(at + 18, bytes.length, true);
        view.setUint16(at + 22, encoded.length, true);
        view.setUint16(at + 24, 0, true); // no extra field
      };
      const [local, local_bytes] = header(30);
      local.setUint32(0, 0x04034b50, true);
      fields(local, 4);
      parts.push(local_bytes, encoded, bytes);
      const [entry, entry_bytes] = header(46);
      entry.setUint32(0, 0x02014b50, true);
      entry.setUint16(4, 0x0314, true); // made by: Unix, 2.0 (so the mode below counts)
      fields(entry, 6);
      entry.setUint16(32, 0, true); // no comment
      entry.setUint16(34, 0, true); // disk 0
      entry.setUint16(36, 0, true);
      entry.setUint32(38, (0o100644 << 16) >>> 0, true); // a plain file, rw-r--r--
      entry.setUint32(42, offset, true);
      central.push(entry_bytes, encoded);
      offset += 30 + encoded.length + bytes.length;
    }
    const central_size = central.reduce((n, part) => n + part.length, 0);
    const [end, end_bytes] = header(22);
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, files.length, true);
    end.setUint16(10, files.length, true);
    end.setUint32(12, central_size, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end_bytes], { type: 'application/zip' });
  };
})();
