// The page's zip writer under node: its CRC-32 against an independent one, and the zips it
// writes read back by the tests' strict reader and by Info-ZIP's unzip, their files' data as
// bytes or as Blobs, and the Zip64 records for 65,535 entries.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { crc32, localHeader, zipBlob, zipEntry, zipParts, zipWriter } from '../saving/zip.js';
import { readZip, crc32 as referenceCrc32 } from './zip_reader.js';

// Bytes that differ from position to position and from seed to seed.
function noise(length, seed) {
  const bytes = new Uint8Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

// The zip's bytes, also written to a file that unzip then tests and lists.
async function written(blob) {
  const bytes = Buffer.from(await blob.arrayBuffer());
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-zip-'));
  const file = path.join(dir, 'test.zip');
  fs.writeFileSync(file, bytes);
  try {
    execFileSync('unzip', ['-tq', file], { stdio: 'pipe' });
    const listed = execFileSync('unzip', ['-Z1', file], { stdio: 'pipe' });
    return { bytes, listed: listed.length === 0 ? [] : listed.toString('utf8').trimEnd().split('\n') };
  } catch (error) {
    // An empty zip is what unzip warns about with status 1; anything else is a fault.
    if (error.status === 1 && /empty/.test(String(error.stderr) + String(error.stdout))) {
      return { bytes, listed: [] };
    }
    throw new Error(`unzip refused the zip: ${error.stdout}${error.stderr}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The files of a zip: names and sizes, their bytes made up, each file's data as its bytes or
// as a Blob of them.
function zipFiles(files, asBlobs = false) {
  return files.map(([name, size], k) => {
    const bytes = noise(size, k + 1);
    const entry = zipEntry(name, size, crc32(bytes), Date.UTC(2024, 5, 1, 12, 0, 0));
    return { name, bytes, entry, data: asBlobs ? new Blob([bytes]) : bytes };
  });
}

test('crc32 agrees with the definition at every length, alignment and in pieces', () => {
  const data = noise(4096 + 37, 7);
  const cases = [];
  for (let length = 0; length <= 70; length++) {
    for (const start of [0, 1, 2, 3]) {
      cases.push(data.subarray(start, start + length));
    }
  }
  cases.push(data, data.subarray(5), new Uint8Array(1000), new Uint8Array(1000).fill(0xff));
  for (const bytes of cases) {
    const expected = referenceCrc32(Buffer.from(bytes));
    assert.equal(crc32(bytes), expected, `${bytes.length} bytes at offset ${bytes.byteOffset}`);
    const cut = bytes.length >> 1;
    assert.equal(crc32(bytes.subarray(cut), crc32(bytes.subarray(0, cut))), expected,
                 `${bytes.length} bytes in two pieces`);
  }
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
});

// Files of a zip, as names and sizes.
const zipCases = [
  { what: 'no entries', files: [] },
  { what: 'one empty file', files: [['empty.wav', 0]] },
  {
    what: 'paths, UTF-8 names and sizes',
    files: [['P/G/a.wav', 1], ['P/G/b.wav', 100], ['Voix\u00e9/\u65e5\u672c/\u{1f3b5} note.wav', 3000],
            ['P/NOGROUPNAME/c.wav', 44]],
  },
  { what: 'files of some MiB', files: [['big1', 5 << 20], ['small', 10], ['big2', 7 << 20], ['big3', 3 << 20]] },
];

test('zips hold exactly their files, in order, their data as bytes or as Blobs, their length said ahead', async (t) => {
  for (const c of zipCases) {
    for (const asBlobs of [false, true]) {
      await t.test(`${c.what}${asBlobs ? ', as Blobs' : ''}`, async () => {
        const files = zipFiles(c.files, asBlobs);
        const { bytes, listed } = await written(zipBlob(files));
        assert.equal(bytes.length, zipParts(files).size, 'the length said ahead');
        const entries = readZip(bytes);
        assert.deepEqual(entries.map((entry) => entry.name.toString('utf8')), files.map((file) => file.name));
        assert.deepEqual(listed, files.map((file) => file.name));
        entries.forEach((entry, k) => assert.ok(entry.data.equals(Buffer.from(files[k].bytes)), files[k].name));
      });
    }
  }
});

test('a name longer than a zip holds is refused', () => {
  assert.throws(() => zipEntry('n'.repeat(0x10000), 0, 0, 0), /longer than a zip holds/);
  assert.doesNotThrow(() => zipEntry('n'.repeat(0xffff), 0, 0, 0));
});

test('65,535 entries, a count the classic end record cannot hold, take the Zip64 records', async () => {
  const count = 0xffff;
  const empty = new Uint8Array(0);
  const files = Array.from({ length: count }, (_, k) => ({ entry: zipEntry(`f${k}`, 0, 0, Date.UTC(2024, 0, 1)), data: empty }));
  const { bytes, listed } = await written(zipBlob(files));
  const entries = readZip(bytes);
  assert.equal(entries.length, count);
  assert.equal(listed.length, count);
  assert.equal(entries[count - 1].name.toString(), `f${count - 1}`);
  // The classic end record says that the Zip64 one holds the count.
  assert.equal(bytes.readUInt16LE(bytes.length - 22 + 10), 0xffff);
});

test('an entry whose local header starts at 0xFFFFFFFF or past it has its place in a Zip64 field; one before it does not', () => {
  // The central directory's headers, read back: each entry's name, its classic offset field and
  // the offset its Zip64 field gives (null without one).
  const central = (parts) => {
    const bytes = Buffer.concat(parts.map((part) => Buffer.from(part)));
    const found = [];
    for (let at = bytes.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02])); at >= 0 && bytes.readUInt32LE(at) === 0x02014b50;) {
      const nameLength = bytes.readUInt16LE(at + 28);
      const extraLength = bytes.readUInt16LE(at + 30);
      const extra = bytes.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength);
      const zip64 = extra.length >= 12 && extra.readUInt16LE(0) === 1 ? Number(extra.readBigUInt64LE(extra.length - 8)) : null;
      found.push([bytes.subarray(at + 46, at + 46 + nameLength).toString(), bytes.readUInt32LE(at + 42), zip64]);
      at += 46 + nameLength + extraLength;
    }
    return found;
  };
  for (const [second, expected] of [[0xfffffffe, [0xfffffffe, null]], [0xffffffff, [0xffffffff, 0xffffffff]], [0x100000000, [0xffffffff, 0x100000000]]]) {
    const writer = zipWriter();
    const first = zipEntry('first.wav', 0, 0, 0);
    // The first entry as long as puts the second's local header at second.
    first.size = second - localHeader(first).length;
    writer.entry(first);
    assert.equal(writer.offset, second);
    writer.entry(zipEntry('second.wav', 10, 0, 0));
    const [one, two] = central(writer.end());
    assert.deepEqual(one, ['first.wav', 0, null]);
    assert.deepEqual(two, ['second.wav', ...expected], `the second entry at ${second.toString(16)}`);
  }
});
