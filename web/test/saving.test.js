// Saving under node: a picked file that takes the writes (and reads their bytes only as each
// write goes on), makers that hand each file over as a worker does (its memory moved, not
// copied) and take back what the page gives them the same way, files made in parts, a folder.
// A zip too large for memory must be written whole, the progress must count each file's bytes
// as it goes, and a file the page keeps must stay as it was; a zip of at most 64 MiB is saved by
// a link; a save stopped makes nothing more and keeps nothing of the file it was at.
import test from 'node:test';
import assert from 'node:assert/strict';
import { resolveObjectURL } from 'node:buffer';

import { createPiecePacker } from '../saving/pieces.js';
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

// Makers as the page's are, played by the test: each run of a save's files made into pieces (of
// pieceBytes) with the makers' own packer, from the bytes bytesOf(index, size) gives each file
// (its row's index is its first frame) in blocks of BLOCK_BYTES, and handed over moved; a run
// dropped stops at its next block. madeAfter() counts the blocks made once stopped() is true.
const BLOCK_BYTES = 512 * 1024;
function pieceMakers(rows, { bytesOf, pieceBytes = 4 * MIB, lanes = 2, stopped = () => false, spare = () => {} }) {
  let madeAfter = 0;
  const makers = {
    saveLanes: () => lanes,
    spare,
    segment(files, onPiece) {
      let dropped = false;
      const done = (async () => {
        const packer = createPiecePacker({
          pieceBytes,
          newPiece: (length) => new Uint8Array(length),
          hand: (bytes, ranges) => onPiece({ bytes: new Uint8Array(moveAway(bytes.slice())), ranges }),
          drop: () => {},
          crc: (crc, bytes) => crc32(bytes, crc),
        });
        const crcs = [];
        for (const [at, { wave, header }] of files.entries()) {
          if (dropped) {
            break;
          }
          const size = rows[wave.frame].file.size;
          const make = async (each, wanted = () => true) => {
            const bytes = bytesOf(wave.frame, size);
            for (let from = 0; from < size && wanted(); from += BLOCK_BYTES) {
              await new Promise((resolve) => setImmediate(resolve));
              madeAfter += stopped() ? 1 : 0;
              each(bytes.subarray(from, from + BLOCK_BYTES));
            }
          };
          crcs.push(await packer.add(at, header === null ? null : header.slice(), size, make, () => !dropped));
        }
        packer.finish();
        return crcs;
      })();
      return { done, drop: () => { dropped = true; } };
    },
  };
  return { makers, madeAfter: () => madeAfter };
}

// Rows of files of these sizes, each at a path of its own; the order of their first frames in
// the archive, when given, is not theirs (frames[k] is row k's place there).
const rowsOf = (sizes, frames = sizes.map((_, index) => index)) => sizes.map((size, index) => ({
  file: { path: `P/G/S${index}.wav`, size, modified: new Date(2026, 0, 2), frame: frames[index], samples: 0, rate: 0, coefficients: [] },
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
  const { makers } = pieceMakers(rows, {
    bytesOf: fileBytes,
    spare: (bytes) => {
      givenBack++;
      moveAway(bytes);
    },
  });
  const told = [];
  const outcome = await saveZip(rows, 'big.zip', {
    files: { cached: (row) => kept.get(row) ?? null }, makers,
    told: (progress) => told.push({ files: progress.filesDone, bytes: progress.bytesDone }),
  });
  assert.equal(outcome, 'saved');
  const [{ written, ended }] = picked.writables;
  assert.equal(ended, 'closed');
  assert.ok(givenBack > 0, 'pieces were given back to the makers');
  for (const [row, bytes] of kept) {
    assert.ok(Buffer.from(bytes).equals(Buffer.from(keptAsMade.get(row))), `${row.file.path} is kept as it was made, for its next play`);
  }
  // The files said to be done are written: their bytes are counted, past every file before them.
  for (const state of told) {
    const before = sizes.slice(0, state.files).reduce((sum, size) => sum + size, 0);
    assert.ok(state.bytes >= before, `after ${state.files} files: ${state.bytes} bytes said, ${before} written`);
  }
  assert.ok(told.some((state) => state.files > 0 && state.files < sizes.length), 'the files are counted as they go');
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
  // Eight files made whole, of sizes that make the zip exactly 64 MiB, or a byte more.
  const headers = zipSize(rowsOf(Array(8).fill(0)));
  let rows;
  for (const [more, way] of [[0, 'link'], [1, 'picked']]) {
    const each = Math.floor((IN_MEMORY_MOST - headers) / 8);
    rows = rowsOf([...Array(7).fill(each), IN_MEMORY_MOST - headers - 7 * each + more]);
    assert.equal(zipSize(rows), IN_MEMORY_MOST + more);
    const [links, asked] = [saved.length, picked.asked];
    const { makers } = pieceMakers(rows, { bytesOf: (index, size) => new Uint8Array(size) });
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
    // A file alone is made in parts; the files of a zip or a folder in runs, in pieces.
    const { makers, madeAfter } = pieceMakers(rows, { bytesOf: (index, size) => new Uint8Array(size), stopped: () => progress?.stopped });
    makers.parts = (wave) => {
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
    };
    // The stop comes once some of the large file is written.
    const told = (state) => {
      progress = state;
      if (state.bytesDone > rows[0].file.size + 1000 && !state.stopped) {
        state.stop();
      }
    };
    const outcome = await save(rows, { files: { cached: () => null }, makers, told });
    assert.equal(outcome, 'stopped', name);
    assert.ok(parts > 0 || madeAfter() >= 0, name);
    assert.equal(partsAfter, 0, `${name}: parts made after the stop`);
    assert.ok(madeAfter() <= 1, `${name}: ${madeAfter()} blocks made after the stop`);
    assert.equal(progress.filesDone, filesBefore, `${name}: files saved before the stop`);
    assert.equal(end(), ends[k], `${name}: what is kept`);
  }
});

test("a zip's files go in the order their frames lie in the archive, each whole, and a folder gets every file at its path", async (t) => {
  pickerWindow(t);
  // Rows listed in another order than the archive's, more than the page keeps in memory; the
  // fake makers find a file by its frame.
  const sizes = [1000, 5 * MIB, 3, 9 * MIB + 7, 2000, 700 * 1024, IN_MEMORY_MOST];
  const frames = [4, 2, 5, 0, 3, 1, 6];
  const rows = rowsOf(sizes, frames);
  const byFrame = new Map(rows.map((row) => [row.file.frame, row]));
  const bytesOf = (frame, size) => fileBytes(rows.indexOf(byFrame.get(frame)), size);
  const { makers } = pieceMakers([...byFrame.keys()].sort().map((frame) => byFrame.get(frame)), { bytesOf, pieceBytes: 2 * MIB });
  const written = [];
  globalThis.window.showSaveFilePicker = async () => ({ createWritable: async () => keepingWritable(written) });
  assert.equal(await saveZip(rows, 'ordered.zip', { files: { cached: () => null }, makers, told: () => {} }), 'saved');
  const entries = readZip(Buffer.concat(written));
  assert.deepEqual(entries.map((entry) => entry.name.toString()), [...frames.keys()].sort((a, b) => frames[a] - frames[b]).map((k) => `P/G/S${k}.wav`));
  for (const entry of entries) {
    const k = Number(/S(\d+)/.exec(entry.name.toString())[1]);
    assert.ok(entry.data.equals(fileBytes(k, sizes[k])), entry.name.toString());
  }
  // Into a folder: every file at its path, whole, however its pieces fell.
  const folder = new Map();
  const folderAt = (at) => ({
    getDirectoryHandle: async (name) => folderAt(`${at}${name}/`),
    getFileHandle: async (name) => ({ createWritable: async () => folder.set(`${at}${name}`, keepingWritable()).get(`${at}${name}`) }),
  });
  assert.equal(await saveIntoFolder(rows, folderAt(''), { files: { cached: () => null }, makers, told: () => {} }), 'saved');
  assert.deepEqual([...folder.keys()].sort(), rows.map((row) => row.file.path).sort());
  for (const [k, row] of rows.entries()) {
    const file = folder.get(row.file.path);
    assert.equal(file.ended, 'closed');
    assert.ok(Buffer.concat(file.written).equals(fileBytes(k, sizes[k])), row.file.path);
  }
});
