// The tool worker's block source under node, over a file in memory and a reader that counts
// what it is asked for: the bytes it serves against the file's own, how its blocks grow along a
// run of reads and how far, and what it keeps.
import test from 'node:test';
import assert from 'node:assert/strict';

import { archiveBlocks, ARCHIVE_BLOCK_LEAST, ARCHIVE_BLOCK_MOST, ARCHIVE_KEPT_BYTES } from '../archive_blocks.js';

const MIB = 1024 * 1024;
// The tool reads through a window of 1 KiB.
const WINDOW = 1024;

// A file of size bytes that differ from place to place, as the worker sees a picked file (slices
// read by a reader), with the lengths of the slices read, in order.
function memoryFile(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) {
    bytes[i] = (i * 2654435761) >>> 24;
  }
  const reads = [];
  const file = { size, slice: (start, end) => ({ start, end }) };
  const reader = {
    readAsArrayBuffer({ start, end }) {
      reads.push(end - start);
      return bytes.slice(start, end).buffer;
    },
  };
  return { bytes, reads, source: archiveBlocks(file, reader) };
}

// Reads length bytes at position through the source, as the tool's file system does.
function readAt(source, position, length) {
  const target = new Uint8Array(length + 8);
  const count = source.read(target, 8, position, length);
  return { count, bytes: target.subarray(8, 8 + Math.max(count, 0)) };
}

test("reads give the file's bytes wherever they start and end, across blocks and at the end", () => {
  const size = 3 * ARCHIVE_BLOCK_LEAST + 123;
  const { bytes, source } = memoryFile(size);
  const cases = [
    [0, 1], [0, WINDOW], [ARCHIVE_BLOCK_LEAST - 1, 2], [ARCHIVE_BLOCK_LEAST, WINDOW],
    [ARCHIVE_BLOCK_LEAST - 100, ARCHIVE_BLOCK_LEAST + 200], [size - 10, WINDOW], [size, WINDOW], [size + 5, 1],
  ];
  // Random reads after the fixed ones, so that blocks already kept serve some of them.
  let x = 12345;
  for (let k = 0; k < 300; k++) {
    x = (x * 1103515245 + 12345) >>> 0;
    cases.push([x % size, 1 + (x >>> 20) % (2 * WINDOW)]);
  }
  for (const [position, length] of cases) {
    const { count, bytes: got } = readAt(source, position, length);
    const expected = bytes.subarray(Math.min(position, size), Math.min(position + length, size));
    assert.equal(count, expected.length, `${length} bytes at ${position}: count`);
    assert.deepEqual(got, expected, `${length} bytes at ${position}`);
  }
});

test('a run of reads goes on in blocks four times as long each time, up to 4 MiB', () => {
  const size = 32 * MIB + 1000;
  const { bytes, reads, source } = memoryFile(size);
  // The tool's windows one after the other, each starting where the last one ended.
  for (let position = 0; position < size; position += WINDOW) {
    const { count, bytes: got } = readAt(source, position, WINDOW);
    assert.equal(count, Math.min(WINDOW, size - position), `window at ${position}`);
    if (position % MIB === 0) {
      assert.deepEqual(got, bytes.subarray(position, position + count), `window at ${position}`);
    }
  }
  const first = ARCHIVE_BLOCK_LEAST;
  const second = 4 * ARCHIVE_BLOCK_LEAST;
  const rest = size - first - second;
  const expected = [first, second, ...Array(Math.floor(rest / ARCHIVE_BLOCK_MOST)).fill(ARCHIVE_BLOCK_MOST), rest % ARCHIVE_BLOCK_MOST];
  assert.deepEqual(reads, expected);
  assert.equal(source.reads, expected.length);
  assert.equal(source.largest, ARCHIVE_BLOCK_MOST);
});

test('a read elsewhere starts again at the smallest block, at a boundary of the smallest', () => {
  const { reads, source } = memoryFile(8 * MIB);
  readAt(source, 5 * MIB + 12345, WINDOW);
  readAt(source, 100, WINDOW);
  assert.deepEqual(reads, [ARCHIVE_BLOCK_LEAST, ARCHIVE_BLOCK_LEAST]);
  // Read again, both are kept.
  readAt(source, 5 * MIB + 20000, WINDOW);
  readAt(source, 2000, WINDOW);
  assert.equal(source.reads, 2);
});

test('a stretch said to come is read whole from its first read; a read that goes on past it starts small', () => {
  const { bytes, reads, source } = memoryFile(16 * MIB);
  const start = 4 * MIB + 5000;
  source.expect(start, 8 * MIB);
  for (let position = start; position < 8 * MIB + 3 * WINDOW; position += WINDOW) {
    const { count, bytes: got } = readAt(source, position, WINDOW);
    assert.equal(count, WINDOW);
    if (position === start) {
      assert.deepEqual(got, bytes.subarray(position, position + WINDOW));
    }
  }
  assert.deepEqual(reads, [8 * MIB - start, ARCHIVE_BLOCK_LEAST], 'the stretch in one read, then the least');
  // A stretch is read whole up to the largest block, and not past the end of the file.
  source.expect(9 * MIB, 30 * MIB);
  readAt(source, 9 * MIB, WINDOW);
  assert.equal(reads[reads.length - 1], ARCHIVE_BLOCK_MOST);
  source.expect(16 * MIB - 100, 20 * MIB);
  assert.equal(readAt(source, 16 * MIB - 100, WINDOW).count, 100);
  assert.equal(reads[reads.length - 1], 100);
});

test('blocks are kept up to their total, the blocks a run went on from given up first', () => {
  const size = ARCHIVE_KEPT_BYTES + 24 * MIB;
  const { source } = memoryFile(size);
  // A table at the start, then a run of wave data longer than all that is kept, as the walk
  // reads an archive: the table is read again and again, the run only once.
  const table = 1000;
  const runStart = 2 * MIB;
  readAt(source, table, WINDOW);
  const starts = [];
  for (let position = runStart; position < size; position += WINDOW) {
    const before = source.reads;
    readAt(source, position, WINDOW);
    if (source.reads > before) {
      starts.push(position);
    }
  }
  const before = source.reads;
  readAt(source, table, WINDOW);
  readAt(source, size - WINDOW, WINDOW);
  assert.equal(source.reads, before, 'the table and the block read last are kept');
  readAt(source, starts[starts.length - 3], WINDOW);
  assert.equal(source.reads, before + 1, 'a block the run went on from was given up');
});

test('a file that cannot be read any more fails the read, and says why', () => {
  const file = { size: 4 * MIB, slice: () => ({}) };
  const reader = {
    readAsArrayBuffer() {
      throw Object.assign(new Error('the file changed'), { name: 'NotReadableError' });
    },
  };
  const source = archiveBlocks(file, reader);
  assert.equal(source.read(new Uint8Array(10), 0, 0, 10), -1);
  assert.equal(source.failure, 'NotReadableError: the file changed');
});
