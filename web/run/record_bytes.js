// The walker's records of the sounds it visited, as bytes: the walker packs each message's
// records into a buffer that it hands over, and the page reads them back and hands the buffer to
// the walker again. Records sent as objects left their serialized form behind in the page until
// its garbage was next collected (in Chromium, 14 MiB for the 28,571 sounds of the 1 GiB bench
// archive, still there seconds after the run); a buffer handed back goes with the walker.
//
// A record: { index, kind, line, player, group, name, external, notes, errors, opened, file },
// where file is null or { path, size, rate, samples, frame, coefficients, modified }. Text is
// packed as its UTF-16 code units, so that it reads back exactly as it was, whatever it holds.

// A text's tag: its length times two, plus one when its code units do not all fit in a byte;
// or one of these.
const NULL_TEXT = 0xffffffff;
// A file's path that is the path the sound opened to write.
const AS_OPENED = 0xfffffffe;
const WIDE = 1;
const BYTE_MAX = 0xff;
// Code units read back in one call at most (a call takes only so many arguments).
const READ_UNITS = 8192;
// The first buffer's length; each next one is twice as long as it must be.
const FIRST_BYTES = 64 * 1024;

// Packs records into bytes, message by message.
export function createRecordPacker() {
  let bytes = new Uint8Array(FIRST_BYTES);
  let view = new DataView(bytes.buffer);
  let used = 0;
  let count = 0;

  // Room for count more bytes.
  function room(more) {
    if (used + more <= bytes.length) {
      return;
    }
    let length = bytes.length * 2;
    while (length < used + more) {
      length *= 2;
    }
    const larger = new Uint8Array(length);
    larger.set(bytes.subarray(0, used));
    bytes = larger;
    view = new DataView(bytes.buffer);
  }

  function u32(value) {
    room(4);
    view.setUint32(used, value, true);
    used += 4;
  }

  function f64(value) {
    room(8);
    view.setFloat64(used, value, true);
    used += 8;
  }

  // A text, or null; its code units start on an even byte.
  function text(value) {
    if (value === null) {
      u32(NULL_TEXT);
      return;
    }
    const length = value.length;
    // A byte for each code unit, until one does not fit in a byte.
    room(4 + length + 1);
    const at = used + 4;
    let k = 0;
    for (let unit; k < length && (unit = value.charCodeAt(k)) <= BYTE_MAX; k++) {
      bytes[at + k] = unit;
    }
    if (k === length) {
      view.setUint32(used, 2 * length, true);
      used = at + length + (length & 1);
      return;
    }
    u32(2 * length + WIDE);
    room(2 * length);
    for (k = 0; k < length; k++) {
      view.setUint16(used + 2 * k, value.charCodeAt(k), true);
    }
    used += 2 * length;
  }

  return {
    // Packs one record.
    add(record) {
      count++;
      u32(record.index);
      u32(record.kind);
      text(record.line);
      text(record.player);
      text(record.group);
      text(record.name);
      text(record.external);
      u32(record.notes.length);
      record.notes.forEach(text);
      text(record.errors);
      text(record.opened);
      const { file } = record;
      if (file === null) {
        u32(NULL_TEXT);
        return;
      }
      if (file.path === record.opened) {
        u32(AS_OPENED);
      } else {
        text(file.path);
      }
      f64(file.size);
      f64(file.rate);
      f64(file.samples);
      f64(file.frame);
      f64(file.modified);
      u32(file.coefficients.length);
      for (const value of file.coefficients) {
        u32(value);
      }
    },
    // The records packed since the last take, as bytes of a buffer of their own (null for none):
    // a count, then the records.
    take() {
      if (count === 0) {
        return null;
      }
      const taken = new Uint8Array(used + 4);
      new DataView(taken.buffer).setUint32(0, count, true);
      taken.set(bytes.subarray(0, used), 4);
      used = 0;
      count = 0;
      return taken;
    },
  };
}

// The records packed in bytes (from a packer's take), in order. Texts that come again (the
// players' and groups' names) are made once: seen maps a text to the one made first.
export function readRecords(bytes, seen = new Map()) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;

  const u32 = () => {
    at += 4;
    return view.getUint32(at - 4, true);
  };
  const i32 = () => {
    at += 4;
    return view.getInt32(at - 4, true);
  };
  const f64 = () => {
    at += 8;
    return view.getFloat64(at - 8, true);
  };

  // The text whose tag was just read.
  function textOf(tag) {
    if (tag === NULL_TEXT) {
      return null;
    }
    const length = tag >>> 1;
    const units = (tag & WIDE) === WIDE
      ? new Uint16Array(bytes.buffer, bytes.byteOffset + at, length)
      : bytes.subarray(at, at + length);
    at += (tag & WIDE) === WIDE ? 2 * length : length + (length & 1);
    if (length <= READ_UNITS) {
      return String.fromCharCode.apply(null, units);
    }
    const parts = [];
    for (let from = 0; from < length; from += READ_UNITS) {
      parts.push(String.fromCharCode.apply(null, units.subarray(from, from + READ_UNITS)));
    }
    return parts.join('');
  }
  const text = () => textOf(u32());
  const shared = () => {
    const made = text();
    const kept = seen.get(made);
    if (kept !== undefined) {
      return kept;
    }
    seen.set(made, made);
    return made;
  };

  const records = [];
  const count = u32();
  for (let k = 0; k < count; k++) {
    const index = u32();
    const kind = i32();
    const line = text();
    const player = shared();
    const group = shared();
    const name = text();
    const external = text();
    const notes = Array.from({ length: u32() }, text);
    const errors = text();
    const opened = text();
    let file = null;
    const pathTag = u32();
    if (pathTag !== NULL_TEXT) {
      const path = pathTag === AS_OPENED ? opened : textOf(pathTag);
      const size = f64();
      const rate = f64();
      const samples = f64();
      const frame = f64();
      const modified = f64();
      const coefficients = Array.from({ length: u32() }, i32);
      file = { path, size, rate, samples, frame, coefficients, modified };
    }
    records.push({ index, kind, line, player, group, name, external, notes, errors, opened, file });
  }
  return records;
}
