// Reads a zip as the tests need it, strictly: every entry stored (method 0) with its name in
// UTF-8, local and central headers agreeing, each CRC-32 right (worked out on its own), and no
// byte of the file outside the entries, the central directory and the end records.
import zlib from 'node:zlib';

const LOCAL_HEADER = 0x04034b50;
const CENTRAL_HEADER = 0x02014b50;
const END = 0x06054b50;
const ZIP64_END = 0x06064b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EXTRA_ID = 0x0001;
const FLAG_UTF8 = 0x0800;
const MAX16 = 0xffff;
const MAX32 = 0xffffffff;
const END_SIZE = 22;
const ZIP64_LOCATOR_SIZE = 20;
const ZIP64_END_SIZE = 56;

// zlib's CRC-32 where node has it (20.15 on), else the plain bit-by-bit definition.
const crc32 = zlib.crc32 ?? ((data) => {
  let c = 0xffffffff;
  for (const byte of data) {
    c ^= byte;
    for (let k = 0; k < 8; k++) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
  }
  return (c ^ 0xffffffff) >>> 0;
});

function fail(message) {
  throw new Error(`bad zip: ${message}`);
}

// The 64-bit values of a Zip64 extra field, for the fields that hold MAX32 (or MAX16).
function zip64Values(extra) {
  for (let at = 0; at + 4 <= extra.length;) {
    const id = extra.readUInt16LE(at);
    const size = extra.readUInt16LE(at + 2);
    if (id === ZIP64_EXTRA_ID) {
      const values = [];
      for (let k = 0; k + 8 <= size; k += 8) {
        values.push(Number(extra.readBigUInt64LE(at + 4 + k)));
      }
      return values;
    }
    at += 4 + size;
  }
  return [];
}

// The entries of the zip in bytes (a Buffer), in the central directory's order: each
// { name (Buffer), data (Buffer), crc, flags }.
function readZip(bytes) {
  const endAt = bytes.length - END_SIZE;
  if (endAt < 0 || bytes.readUInt32LE(endAt) !== END) {
    fail('no end record at the end (a comment is not expected)');
  }
  let count = bytes.readUInt16LE(endAt + 10);
  let centralSize = bytes.readUInt32LE(endAt + 12);
  let centralStart = bytes.readUInt32LE(endAt + 16);
  let centralEnd = endAt;
  if (count === MAX16 || centralSize === MAX32 || centralStart === MAX32) {
    const locatorAt = endAt - ZIP64_LOCATOR_SIZE;
    if (bytes.readUInt32LE(locatorAt) !== ZIP64_LOCATOR) {
      fail('classic fields at their largest but no Zip64 locator');
    }
    const end64At = Number(bytes.readBigUInt64LE(locatorAt + 8));
    if (end64At !== locatorAt - ZIP64_END_SIZE || bytes.readUInt32LE(end64At) !== ZIP64_END) {
      fail('the Zip64 locator does not point at the Zip64 end record before it');
    }
    count = Number(bytes.readBigUInt64LE(end64At + 32));
    centralSize = Number(bytes.readBigUInt64LE(end64At + 40));
    centralStart = Number(bytes.readBigUInt64LE(end64At + 48));
    centralEnd = end64At;
  }
  if (centralStart + centralSize !== centralEnd) {
    fail(`the central directory (${centralStart} + ${centralSize}) does not end where the end records start (${centralEnd})`);
  }

  const entries = [];
  let at = centralStart;
  let localEnd = 0;
  for (let k = 0; k < count; k++) {
    if (bytes.readUInt32LE(at) !== CENTRAL_HEADER) {
      fail(`central header ${k} missing`);
    }
    const flags = bytes.readUInt16LE(at + 8);
    const method = bytes.readUInt16LE(at + 10);
    const crc = bytes.readUInt32LE(at + 16);
    let size = bytes.readUInt32LE(at + 24);
    let compressed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    let offset = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength);
    const values = zip64Values(bytes.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength));
    if (size === MAX32) size = values.shift();
    if (compressed === MAX32) compressed = values.shift();
    if (offset === MAX32) offset = values.shift();
    at += 46 + nameLength + extraLength + commentLength;
    if (method !== 0 || compressed !== size) {
      fail(`${name} is not stored`);
    }
    if ((flags & FLAG_UTF8) === 0) {
      fail(`${name} does not say its name is UTF-8`);
    }
    if (offset !== localEnd) {
      fail(`${name} starts at ${offset}, not where the entry before it ends (${localEnd})`);
    }
    if (bytes.readUInt32LE(offset) !== LOCAL_HEADER) {
      fail(`${name} has no local header`);
    }
    const localNameLength = bytes.readUInt16LE(offset + 26);
    const localExtraLength = bytes.readUInt16LE(offset + 28);
    const localName = bytes.subarray(offset + 30, offset + 30 + localNameLength);
    if (!localName.equals(name) || bytes.readUInt32LE(offset + 14) !== crc ||
        bytes.readUInt16LE(offset + 6) !== flags || bytes.readUInt16LE(offset + 8) !== method) {
      fail(`the local header of ${name} does not match its central header`);
    }
    const dataAt = offset + 30 + localNameLength + localExtraLength;
    const data = bytes.subarray(dataAt, dataAt + size);
    if (data.length !== size) {
      fail(`${name} runs past the end`);
    }
    if (crc32(data) !== crc) {
      fail(`${name} has a wrong CRC-32`);
    }
    localEnd = dataAt + size;
    entries.push({ name: Buffer.from(name), data: Buffer.from(data), crc, flags });
  }
  if (at !== centralEnd) {
    fail('the central directory holds more than its entries');
  }
  if (localEnd !== centralStart) {
    fail(`${centralStart - localEnd} bytes between the last entry and the central directory`);
  }
  return entries;
}

export { readZip, crc32 };
