// Saving under node: a picked file that takes the writes (and reads their bytes only as each
// write goes on), makers that hand each file over as a worker does (its memory moved, not
// copied) and take back what the page gives them the same way, files made in parts, a folder.
// A zip too large for memory must be written whole, the progress must count each file's bytes
// as it goes, and a file the page keeps must stay as it was; a zip of at most 64 MiB is saved by
// a link; a save stopped makes nothing more and keeps nothing of the file it was at.
import test from 'node:test';
import assert from 'node:assert/strict';
import { resolveObjectURL } from 'node:buffer';

import { IN_MEMORY_MOST, PART_BYTES, saveFile, saveIntoFolder, saveZip, zipSize } from '../saving/saving.js';
import { crc32, readZip } from './zip_reader.js';

const MIB = 1024 * 1024;

// A file's bytes that differ from file to file and place to place.
function fileBytes(index, size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) {
    bytes[i] = (index * 31 + i / 4096) & 0xff;
  }
  return bytes;
}

// Moves bytes' memory away, as a worker's postMessage with a transfer does: bytes is then empty.
const moveAway = (bytes) => structuredClone(bytes.buffer, { transfer: [bytes.buffer] });

// Rows of files of these sizes, each at a path of its own.
const rowsOf = (sizes) => sizes.map((size, index) => ({
  file: { path: `P/G/S${index}.wav`, size, modified: new Date(2026, 0, 2), frame: index, samples: 0, rate: 0, coefficients: [] },
}));

// A writable that keeps what is written to it, read a moment after each write begins (as a
// browser's may), and says how it ended.
function keepingWritable(written = []) {
  const writable = {
    written, ended: null,
    write: async (bytes) => {
      await new Promise((resolve) => setImmediate(resolve));
      written.push(bytes.slice());
    },
    close: async () => {
      writable.ended = 'closed';
    },
    abort: async () => {
      writable.ended = 'aborted';
    },
  };
  return writable;
}

// The browser's file picker, where it has one: a file that takes the writes; how often it was asked.
function pickerWindow(t) {
  const picked = { asked: 0, writables: [] };
  globalThis.window = {
    showSaveFilePicker: async () => {
      picked.asked++;
      return {
        createWritable: async () => {
          picked.writables.push(keepingWritable());
          return picked.writables.at(-1);
        },
      };
    },
  };
  t.after(() => {
    delete globalThis.window;
  });
  return picked;
}

test('a large zip is written whole, its progress counts the bytes of every file as it is written, and a file kept stays as it was', async (t) => {
  // Files of a few MiB each, made whole, and together past what the page keeps in memory; one of
  // them larger than a piece of the zip's writes, which is not given back. Two the page keeps
  // (they were played), the first smaller than a piece, the other larger, with pieces' worth of
  // files after it.
  const sizes = [3 * MIB + 17, 5 * MIB, 1000, ...Array(14).fill(PART_BYTES - 44), 7 * MIB + 3, 6 * MIB, ...Array(6).fill(3 * MIB + 5), 1000];
  assert.ok(sizes.reduce((sum, size) => sum + size, 0) > IN_MEMORY_MOST);
  const rows = rowsOf(sizes);
  const picked = pickerWindow(t);
  const kept = new Map([0, 18].map((index) => [rows[index], fileBytes(index, sizes[index])]));
  const keptAsMade = new Map([...kept].map(([row, bytes]) => [row, bytes.slice()]));
  let givenBack = 0;
  const makers = {
    make: async (wave, want) => {
      assert.equal(want.bytes, true);
      assert.ok(!kept.has(rows[wave.frame]), 'a file kept is not made again');
      const bytes = fileBytes(wave.frame, rows[wave.frame].file.size);
      return { crc: crc32(bytes), bytes: new Uint8Array(moveAway(bytes)) };
    },
    spare: (bytes) => {
      givenBack++;
      moveAway(bytes);
    },
  };
  const told = [];
  const outcome = await saveZip(rows, 'big.zip', {
    files: { cached: (row) => kept.get(row) ?? null }, makers,
    told: (progress) => told.push({ files: progress.filesDone, bytes: progress.bytesDone }),
  });
  assert.equal(outcome, 'saved');
  const [{ written, ended }] = picked.writables;
  assert.equal(ended, 'closed');
  assert.ok(givenBack > 0, 'files were given back to the makers');
  for (const [row, bytes] of kept) {
    assert.ok(Buffer.from(bytes).equals(Buffer.from(keptAsMade.get(row))), `${row.file.path} is kept as it was made, for its next play`);
  }
  // Each file's bytes are counted once it is written: past every file before it.
  let before = 0;
  for (const [index, size] of sizes.entries()) {
    const state = told.find((each) => each.files === index + 1);
    before += size;
    assert.ok(state.bytes > before, `after ${index + 1} files: ${state.bytes} bytes said, ${before} written`);
  }
  const zip = Buffer.concat(written);
  assert.equal(told.at(-1).bytes, zip.length);
  const entries = readZip(zip);
  assert.deepEqual(entries.map((entry) => entry.name.toString()), rows.map((row) => row.file.path));
  for (const [index, entry] of entries.entries()) {
    assert.ok(entry.data.equals(fileBytes(index, sizes[index])), entry.name.toString());
  }
});

test('a zip of at most 64 MiB is saved by a link, a larger one where the browser has a picker to the file picked', async (t) => {
  const picked = pickerWindow(t);
  const saved = [];
  globalThis.document = {
    createElement: () => ({ click() { saved.push({ href: this.href, name: this.download }); }, remove() {} }),
    body: { append() {} },
  };
  // The link's address is given up a minute later: that wait does not hold node up.
  const setTimeoutAsIs = globalThis.setTimeout;
  globalThis.setTimeout = (...args) => setTimeoutAsIs(...args).unref();
  t.after(() => {
    delete globalThis.document;
    globalThis.setTimeout = setTimeoutAsIs;
  });
  const makers = {
    make: async (wave) => ({ crc: 0, bytes: new Uint8Array(rows[wave.frame].file.size) }),
    spare: () => {},
  };
  // Eight files made whole, of sizes that make the zip exactly 64 MiB, or a byte more.
  const headers = zipSize(rowsOf(Array(8).fill(0)));
  let rows;
  for (const [more, way] of [[0, 'link'], [1, 'picked']]) {
    const each = Math.floor((IN_MEMORY_MOST - headers) / 8);
    rows = rowsOf([...Array(7).fill(each), IN_MEMORY_MOST - headers - 7 * each + more]);
    assert.equal(zipSize(rows), IN_MEMORY_MOST + more);
    const [links, asked] = [saved.length, picked.asked];
    assert.equal(await saveZip(rows, 'exact.zip', { files: { cached: () => null }, makers, told: () => {} }), 'saved');
    assert.equal(way === 'link' ? saved.length - links : picked.asked - asked, 1, `${IN_MEMORY_MOST + more} bytes: ${way}`);
    assert.equal(way === 'link' ? picked.asked - asked : saved.length - links, 0, `${IN_MEMORY_MOST + more} bytes: only ${way}`);
    if (way === 'link') {
      assert.equal(resolveObjectURL(saved.at(-1).href).size, IN_MEMORY_MOST);
    }
  }
});

test('a save stopped while a file is made in parts makes no part after the stop, keeps nothing of that file and counts the files before it', async (t) => {
  const picked = pickerWindow(t);
  // A folder that takes files at any path, and how each of them ended.
  const folder = { files: new Map() };
  const folderAt = (at) => ({
    getDirectoryHandle: async (name) => folderAt(`${at}${name}/`),
    getFileHandle: async (name) => ({
      createWritable: async () => {
        folder.files.set(`${at}${name}`, keepingWritable());
        return folder.files.get(`${at}${name}`);
      },
    }),
  });
  const cases = [
    ['a file saved alone', (rows, context) => saveFile(rows[1], context), 0, () => picked.writables.at(-1).ended],
    ['a zip of it and a file before it', (rows, context) => saveZip(rows, 'big.zip', context), 1, () => picked.writables.at(-1).ended],
    ['into a folder, with a file before it', (rows, context) => saveIntoFolder(rows, folderAt(''), context), 1,
     () => [...folder.files].map(([path, writable]) => `${path} ${writable.ended}`).join(', ')],
  ];
  const ends = ['aborted', 'aborted', 'P/G/S0.wav closed, P/G/S1.wav aborted'];
  for (const [k, [name, save, filesBefore, end]] of cases.entries()) {
    // A small file, then one of 100 MiB made in parts of 8 MiB; the stop comes once the first
    // part is written.
    const rows = rowsOf([1000, 100 * MIB]);
    let progress = null;
    let parts = 0;
    let partsAfter = 0;
    const makers = {
      make: async (wave, want) => ({ crc: 0, bytes: want.bytes ? new Uint8Array(rows[wave.frame].file.size) : undefined }),
      spare: () => {},
      parts: (wave) => {
        let left = rows[wave.frame].file.size;
        return {
          next: async (length) => {
            parts++;
            partsAfter += progress?.stopped ? 1 : 0;
            const bytes = new Uint8Array(Math.min(left, length));
            left -= bytes.length;
            return { bytes, done: left === 0 };
          },
          close: () => {},
        };
      },
    };
    const told = (state) => {
      progress = state;
      if (parts > 0 && !state.stopped) {
        state.stop();
      }
    };
    const outcome = await save(rows, { files: { cached: () => null }, makers, told });
    assert.equal(outcome, 'stopped', name);
    assert.equal(partsAfter, 0, `${name}: parts made after the stop`);
    assert.equal(progress.filesDone, filesBefore, `${name}: files saved before the stop`);
    assert.equal(end(), ends[k], `${name}: what is kept`);
  }
});
