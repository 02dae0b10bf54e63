// A store-only zip writer: every entry kept as it is (method 0, no compression), names in
// UTF-8, and the Zip64 records wherever a count, size or offset passes what the classic fields
// hold. A zip is written entry by entry as its files are made, each local header before its
// file's bytes and the central directory at the end, or put together at once from its entries
// and their files' bytes, as the list of its parts (headers and the files' own bytes, not
// copied).

// Record signatures and sizes.
const ZIP_LOCAL_HEADER = 0x04034b50;
const ZIP_LOCAL_HEADER_SIZE = 30;
const ZIP_CENTRAL_HEADER = 0x02014b50;
const ZIP_CENTRAL_HEADER_SIZE = 46;
const ZIP_END = 0x06054b50;
const ZIP_END_SIZE = 22;
const ZIP64_END = 0x06064b50;
const ZIP64_END_SIZE = 56;
const ZIP64_END_FIXED_PART = 12;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_LOCATOR_SIZE = 20;
const ZIP64_EXTRA_ID = 0x0001;

// Field values: version 1.0 for stored entries and 4.5 for Zip64, made by Unix (so that the
// external attributes carry a file mode), names in UTF-8 (general purpose bit 11).
const ZIP_VERSION_STORED = 10;
const ZIP_VERSION_ZIP64 = 45;
const ZIP_MADE_BY_UNIX = 3 << 8;
const ZIP_FLAG_UTF8 = 0x0800;
const ZIP_METHOD_STORED = 0;
const ZIP_FILE_MODE = 0o100644;

// The largest values the classic 16- and 32-bit fields hold; a field at its largest value
// says that the Zip64 record holds the real one.
const ZIP_MAX16 = 0xffff;
const ZIP_MAX32 = 0xffffffff;

// DOS dates count years from 1980.
const DOS_FIRST_YEAR = 1980;

// CRC-32 (the zip polynomial, reflected) by slicing 16 bytes at a time: table k gives the
// CRC of a byte followed by k zero bytes.
const CRC32_TABLES = (() => {
  const tables = new Int32Array(16 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    tables[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    let c = tables[n];
    for (let t = 1; t < 16; t++) {
      c = tables[c & 0xff] ^ (c >>> 8);
      tables[t * 256 + n] = c;
    }
  }
  return tables;
})();

// Whether 32-bit words read from bytes come low byte first, as the word-wise CRC needs.
const WORDS_LOW_BYTE_FIRST = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// The CRC-32 of bytes (a Uint8Array), going on from crc, the CRC of what came before.
export function crc32(bytes, crc = 0) {
  const t = CRC32_TABLES;
  const n = bytes.length;
  let c = ~crc;
  let i = 0;
  // Byte by byte up to a word boundary, then 16 bytes (four words) at a time.
  while (i < n && (bytes.byteOffset + i) % 4 !== 0) {
    c = t[(c ^ bytes[i++]) & 0xff] ^ (c >>> 8);
  }
  if (WORDS_LOW_BYTE_FIRST && n - i >= 16) {
    const words = new Int32Array(bytes.buffer, bytes.byteOffset + i, (n - i) >>> 2);
    const end = words.length & ~3;
    for (let w = 0; w < end; w += 4) {
      const a = words[w] ^ c;
      const b = words[w + 1];
      const d = words[w + 2];
      const e = words[w + 3];
      c = t[3840 + (a & 0xff)] ^ t[3584 + ((a >>> 8) & 0xff)] ^ t[3328 + ((a >>> 16) & 0xff)] ^ t[3072 + (a >>> 24)] ^
          t[2816 + (b & 0xff)] ^ t[2560 + ((b >>> 8) & 0xff)] ^ t[2304 + ((b >>> 16) & 0xff)] ^ t[2048 + (b >>> 24)] ^
          t[1792 + (d & 0xff)] ^ t[1536 + ((d >>> 8) & 0xff)] ^ t[1280 + ((d >>> 16) & 0xff)] ^ t[1024 + (d >>> 24)] ^
          t[768 + (e & 0xff)] ^ t[512 + ((e >>> 8) & 0xff)] ^ t[256 + ((e >>> 16) & 0xff)] ^ t[e >>> 24];
    }
    i += end * 4;
  }
  while (i < n) {
    c = t[(c ^ bytes[i++]) & 0xff] ^ (c >>> 8);
  }
  return ~c >>> 0;
}

// DOS time and date fields of a moment, in local time as zip readers show them.
function dosDateTime(moment) {
  const date = new Date(moment);
  const year = Math.max(date.getFullYear(), DOS_FIRST_YEAR);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - DOS_FIRST_YEAR) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// A Zip64 extended information field holding the given 64-bit values in order.
function zip64Extra(values) {
  const extra = new DataView(new ArrayBuffer(4 + 8 * values.length));
  extra.setUint16(0, ZIP64_EXTRA_ID, true);
  extra.setUint16(2, 8 * values.length, true);
  values.forEach((value, k) => extra.setBigUint64(4 + 8 * k, BigInt(value), true));
  return new Uint8Array(extra.buffer);
}

const encoder = new TextEncoder();

// An entry of a zip: name a string (a relative path, '/' between its parts), size its file's
// length in bytes, crc the file's CRC-32, modified a time in milliseconds.
export function zipEntry(name, size, crc, modified) {
  const nameBytes = encoder.encode(name);
  if (nameBytes.length > ZIP_MAX16) {
    throw new Error(`a name of ${nameBytes.length} bytes is longer than a zip holds`);
  }
  return { name: nameBytes, size, crc, ...dosDateTime(modified) };
}

// The local header of an entry, with a Zip64 field holding both sizes when the size does not fit.
export function localHeader(entry) {
  const { name, size, crc, time, date } = entry;
  const bigSize = size >= ZIP_MAX32;
  const extra = bigSize ? zip64Extra([size, size]) : new Uint8Array(0);
  const header = new DataView(new ArrayBuffer(ZIP_LOCAL_HEADER_SIZE + name.length + extra.length));
  header.setUint32(0, ZIP_LOCAL_HEADER, true);
  header.setUint16(4, bigSize ? ZIP_VERSION_ZIP64 : ZIP_VERSION_STORED, true);
  header.setUint16(6, ZIP_FLAG_UTF8, true);
  header.setUint16(8, ZIP_METHOD_STORED, true);
  header.setUint16(10, time, true);
  header.setUint16(12, date, true);
  header.setUint32(14, crc, true);
  header.setUint32(18, bigSize ? ZIP_MAX32 : size, true);
  header.setUint32(22, bigSize ? ZIP_MAX32 : size, true);
  header.setUint16(26, name.length, true);
  header.setUint16(28, extra.length, true);
  const bytes = new Uint8Array(header.buffer);
  bytes.set(name, ZIP_LOCAL_HEADER_SIZE);
  bytes.set(extra, ZIP_LOCAL_HEADER_SIZE + name.length);
  return bytes;
}

// The central directory header of an entry whose local header starts at offset.
function centralHeader(entry, offset) {
  const bigSize = entry.size >= ZIP_MAX32;
  const bigOffset = offset >= ZIP_MAX32;
  const values = bigSize ? [entry.size, entry.size] : [];
  if (bigOffset) {
    values.push(offset);
  }
  const extra = values.length > 0 ? zip64Extra(values) : new Uint8Array(0);
  const version = bigSize || bigOffset ? ZIP_VERSION_ZIP64 : ZIP_VERSION_STORED;
  const header = new DataView(new ArrayBuffer(ZIP_CENTRAL_HEADER_SIZE + entry.name.length + extra.length));
  header.setUint32(0, ZIP_CENTRAL_HEADER, true);
  header.setUint16(4, ZIP_MADE_BY_UNIX | version, true);
  header.setUint16(6, version, true);
  header.setUint16(8, ZIP_FLAG_UTF8, true);
  header.setUint16(10, ZIP_METHOD_STORED, true);
  header.setUint16(12, entry.time, true);
  header.setUint16(14, entry.date, true);
  header.setUint32(16, entry.crc, true);
  header.setUint32(20, bigSize ? ZIP_MAX32 : entry.size, true);
  header.setUint32(24, bigSize ? ZIP_MAX32 : entry.size, true);
  header.setUint16(28, entry.name.length, true);
  header.setUint16(30, extra.length, true);
  header.setUint32(38, ZIP_FILE_MODE * 0x10000, true);
  header.setUint32(42, bigOffset ? ZIP_MAX32 : offset, true);
  const bytes = new Uint8Array(header.buffer);
  bytes.set(entry.name, ZIP_CENTRAL_HEADER_SIZE);
  bytes.set(extra, ZIP_CENTRAL_HEADER_SIZE + entry.name.length);
  return bytes;
}

// The end records: Zip64's end and locator where needed, then the classic end.
function endRecords(count, centralStart, centralSize) {
  const parts = [];
  if (count >= ZIP_MAX16 || centralStart >= ZIP_MAX32 || centralSize >= ZIP_MAX32) {
    const end64 = new DataView(new ArrayBuffer(ZIP64_END_SIZE));
    end64.setUint32(0, ZIP64_END, true);
    end64.setBigUint64(4, BigInt(ZIP64_END_SIZE - ZIP64_END_FIXED_PART), true);
    end64.setUint16(12, ZIP_MADE_BY_UNIX | ZIP_VERSION_ZIP64, true);
    end64.setUint16(14, ZIP_VERSION_ZIP64, true);
    end64.setBigUint64(24, BigInt(count), true);
    end64.setBigUint64(32, BigInt(count), true);
    end64.setBigUint64(40, BigInt(centralSize), true);
    end64.setBigUint64(48, BigInt(centralStart), true);
    const locator = new DataView(new ArrayBuffer(ZIP64_LOCATOR_SIZE));
    locator.setUint32(0, ZIP64_LOCATOR, true);
    locator.setBigUint64(8, BigInt(centralStart + centralSize), true);
    locator.setUint32(16, 1, true);
    parts.push(new Uint8Array(end64.buffer), new Uint8Array(locator.buffer));
  }
  const end = new DataView(new ArrayBuffer(ZIP_END_SIZE));
  end.setUint32(0, ZIP_END, true);
  end.setUint16(8, Math.min(count, ZIP_MAX16), true);
  end.setUint16(10, Math.min(count, ZIP_MAX16), true);
  end.setUint32(12, Math.min(centralSize, ZIP_MAX32), true);
  end.setUint32(16, Math.min(centralStart, ZIP_MAX32), true);
  parts.push(new Uint8Array(end.buffer));
  return parts;
}

// A zip written entry by entry, as its files come: entry(entry) gives the local header to write
// before the entry's own entry.size bytes (its CRC-32 set by then), end() the central directory
// and the end records after the last one.
export function zipWriter() {
  const central = [];
  let offset = 0;
  return {
    entry(entry) {
      const header = localHeader(entry);
      central.push(centralHeader(entry, offset));
      offset += header.length + entry.size;
      return header;
    },
    end() {
      const centralSize = central.reduce((sum, part) => sum + part.length, 0);
      return [...central, ...endRecords(central.length, offset, centralSize)];
    },
    // Bytes written so far, or to be once the entries given have their bytes.
    get offset() {
      return offset;
    },
  };
}

// The parts of a zip of files ({ entry, data }: an entry and its file's bytes, a Uint8Array or a
// Blob of entry.size bytes), in the order given: each local header and its file's bytes, then
// the central directory and the end records; and the zip's length.
export function zipParts(files) {
  const writer = zipWriter();
  const parts = [];
  for (const { entry, data } of files) {
    parts.push(writer.entry(entry), data);
  }
  parts.push(...writer.end());
  const size = writer.offset + parts.slice(2 * files.length).reduce((sum, part) => sum + part.length, 0);
  return { parts, size };
}

// The length of a zip of entries, before any of their files is made (a CRC-32 changes no length).
export function zipLength(entries) {
  return zipParts(entries.map((entry) => ({ entry, data: null }))).size;
}

// A zip of files (as for zipParts) as one Blob.
export function zipBlob(files) {
  return new Blob(zipParts(files).parts, { type: 'application/zip' });
}
