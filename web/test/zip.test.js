// The page's zip writer under node: its CRC-32 against an independent one, and the zips it
// writes read back by the tests' strict reader and by Info-ZIP's unzip, with dropped entries
// left out, entries spread over several batches, and the Zip64 records for 65,535 entries.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { crc32, zipBegin, zipAdd, zipDrop, zipEnd, zipOfEntries } = require('../zip.js');
const { readZip, crc32: referenceCrc32 } = require('./zip_reader.js');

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
async function written(zip) {
  const bytes = Buffer.from(await zipEnd(zip).arrayBuffer());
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

// Files to add, and which of them to drop again (by index) before the end.
const zipCases = [
  { what: 'no entries', files: [], drop: [] },
  { what: 'one empty file', files: [['empty.wav', 0]], drop: [] },
  {
    what: 'paths, UTF-8 names and sizes',
    files: [['P/G/a.wav', 1], ['P/G/b.wav', 100], ['Voix\u00e9/\u65e5\u672c/\u{1f3b5} note.wav', 3000],
            ['P/NOGROUPNAME/c.wav', 44]],
    drop: [],
  },
  { what: 'the first dropped', files: [['a', 10], ['b', 20], ['c', 30]], drop: [0] },
  { what: 'the middle dropped', files: [['a', 10], ['b', 20], ['c', 30]], drop: [1] },
  { what: 'the last dropped', files: [['a', 10], ['b', 20], ['c', 30]], drop: [2] },
  { what: 'all dropped', files: [['a', 10], ['b', 20]], drop: [0, 1] },
  {
    what: 'several batches, one dropped in each of two',
    files: [['big1', 5 << 20], ['big2', 5 << 20], ['small', 10], ['big3', 7 << 20], ['big4', 3 << 20]],
    drop: [1, 3],
  },
];

test('written zips hold exactly the files kept, in order', async (t) => {
  for (const c of zipCases) {
    await t.test(c.what, async () => {
      const zip = zipBegin();
      const added = c.files.map(([name, size], k) => {
        const bytes = noise(size, k + 1);
        return { name, bytes, entry: zipAdd(zip, name, bytes, crc32(bytes), Date.UTC(2024, 5, 1, 12, 0, 0)) };
      });
      for (const k of c.drop) {
        zipDrop(zip, added[k].entry);
      }
      const kept = added.filter((file, k) => !c.drop.includes(k));
      const { bytes, listed } = await written(zip);
      const entries = readZip(bytes);
      assert.deepEqual(entries.map((entry) => entry.name.toString('utf8')), kept.map((file) => file.name));
      assert.deepEqual(listed, kept.map((file) => file.name));
      entries.forEach((entry, k) => assert.ok(entry.data.equals(Buffer.from(kept[k].bytes)), kept[k].name));
    });
  }
});

test('each batch is handed on with its entries whole, the entry that filled it too', async () => {
  const batches = [];
  const zip = zipBegin((blob, entries) => batches.push({ blob, entries: entries.map((entry) => ({ ...entry })) }));
  const sizes = [3 << 20, 6 << 20, 10, 9 << 20, 100];
  const added = sizes.map((size, k) => {
    const bytes = noise(size, k + 11);
    return { bytes, entry: zipAdd(zip, `f${k}`, bytes, crc32(bytes), Date.UTC(2024, 0, 1), { id: 100 + k, tag: `t${k}` }) };
  });
  zipEnd(zip);
  assert.deepEqual(batches.map((batch) => batch.entries.map((entry) => entry.id)), [[100, 101], [102, 103], [104]]);
  for (const batch of batches) {
    for (const entry of batch.entries) {
      const k = entry.id - 100;
      assert.equal(entry.tag, `t${k}`, "the caller's fields are in the entry when its batch is handed on");
      const data = Buffer.from(await batch.blob.slice(entry.dataStart, entry.dataStart + entry.size).arrayBuffer());
      assert.ok(data.equals(Buffer.from(added[k].bytes)), `f${k}'s bytes lie where its entry says`);
    }
  }
});

test('a zip of some entries, each with its own bytes, in the order chosen', async () => {
  const batches = [];
  const zip = zipBegin((blob, entries) => batches.push(...entries.map((entry) => ({ entry: { ...entry }, blob }))));
  const files = [['P/G/a.wav', 10], ['P/G/b.wav', 5 << 20], ['Voix\u00e9/\u65e5\u672c/c.wav', 4 << 20], ['P/G/d.wav', 0]];
  const added = files.map(([name, size], k) => ({ name, bytes: noise(size, k + 31) }));
  for (const { name, bytes } of added) {
    zipAdd(zip, name, bytes, crc32(bytes), Date.UTC(2024, 5, 1, 12, 0, 0));
  }
  zipEnd(zip);
  const chosen = [3, 0, 2].map((k) => {
    const { entry, blob } = batches[k];
    return { entry, data: blob.slice(entry.dataStart, entry.dataStart + entry.size) };
  });
  const bytes = Buffer.from(await zipOfEntries(chosen).arrayBuffer());
  const names = [3, 0, 2].map((k) => added[k].name);
  assert.deepEqual(readZip(bytes).map((entry) => entry.name.toString('utf8')), names);
  readZip(bytes).forEach((entry, k) => assert.ok(entry.data.equals(Buffer.from(added[[3, 0, 2][k]].bytes)), names[k]));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-zip-'));
  try {
    fs.writeFileSync(path.join(dir, 'chosen.zip'), bytes);
    execFileSync('unzip', ['-tq', path.join(dir, 'chosen.zip')], { stdio: 'pipe' });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('65,535 entries, a count the classic end record cannot hold, take the Zip64 records', async () => {
  const zip = zipBegin();
  const count = 0xffff;
  const empty = new Uint8Array(0);
  for (let k = 0; k < count; k++) {
    zipAdd(zip, `f${k}`, empty, 0, Date.UTC(2024, 0, 1));
  }
  const { bytes, listed } = await written(zip);
  const entries = readZip(bytes);
  assert.equal(entries.length, count);
  assert.equal(listed.length, count);
  assert.equal(entries[count - 1].name.toString(), `f${count - 1}`);
  // The classic end record says that the Zip64 one holds the count.
  assert.equal(bytes.readUInt16LE(bytes.length - 22 + 10), 0xffff);
});
