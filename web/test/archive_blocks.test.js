// The tool worker's block source under node, over a file in memory and a reader that counts
// what it is asked for: the bytes it serves against the file's own, how its blocks grow along a
// run of reads and how far, and what it keeps.
import test from 'node:test';
import assert from 'node:assert/strict';

import { archiveBlocks, ARCHIVE_BLOCK_LEAST, ARCHIVE_BLOCK_MOST, ARCHIVE_KEPT_BYTES, FETCH_PIECE_BYTES } from '../run/archive_blocks.js';

const MIB = 1024 * 1024;
// The tool reads through a window of 1 KiB.
const WINDOW = 1024;

// A slice's byte stream as a browser gives it: it fills the buffer a reader gives it, up to 64 KiB
// at a time.
function byteStream(bytes, streamed) {
  let at = 0;
  streamed.push(bytes.length);
  return new ReadableStream({
    type: 'bytes',
    pull(controller) {
      const view = controller.byobRequest.view;
      const count = Math.min(view.byteLength, 64 * 1024, bytes.length - at);
      if (count === 0) {
        controller.close();
        controller.byobRequest.respond(0);
        return;
      }
      view.set(bytes.subarray(at, at + count));
      at += count;
      controller.byobRequest.respond(count);
    },
  });
}

// A file of size bytes that differ from place to place, as the worker sees a picked file (slices
// read by a reader, or through their byte streams), with the lengths of the slices read, in
// order, and of those streamed.
function memoryFile(size, keptMost = undefined) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) {
    bytes[i] = (i * 2654435761) >>> 24;
  }
  const reads = [];
  const streamed = [];
  const file = {
    size,
    stream: () => byteStream(bytes, streamed),
    slice: (start, end) => ({ start, end, stream: () => byteStream(bytes.subarray(start, Math.min(end, size)), streamed) }),
  };
  const reader = {
    readAsArrayBuffer({ start, end }) {
      reads.push(end - start);
      return bytes.slice(start, end).buffer;
    },
  };
  return { bytes, reads, streamed, source: archiveBlocks(file, reader, keptMost) };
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

test('a stretch fetched is read in pieces through one stream, and serves the reads; a read that goes on past it starts small', async () => {
  const { bytes, reads, streamed, source } = memoryFile(16 * MIB);
  const start = 4 * MIB + 5000;
  const first = start - (start % FETCH_PIECE_BYTES);
  await source.fetch(start, 8 * MIB);
  assert.deepEqual(streamed, [8 * MIB - first], 'the pieces of the stretch in one stream');
  assert.ok(source.holds(first, 8 * MIB));
  assert.ok(!source.holds(first, 8 * MIB + 1));
  for (let position = start; position < 8 * MIB + 3 * WINDOW; position += WINDOW) {
    const { count, bytes: got } = readAt(source, position, WINDOW);
    assert.equal(count, WINDOW);
    assert.deepEqual(got, bytes.subarray(position, position + WINDOW), `window at ${position}`);
  }
  assert.deepEqual(reads, [ARCHIVE_BLOCK_LEAST], 'nothing read but the least past the stretch');
  // What is kept is not fetched again; only the pieces missing are, in one stream each run.
  await source.fetch(first, 8 * MIB);
  assert.equal(streamed.length, 1);
  await source.fetch(3 * MIB, 9 * MIB);
  assert.deepEqual(streamed.slice(1), [first - 3 * MIB, 9 * MIB - (8 * MIB + ARCHIVE_BLOCK_LEAST)]);
  // A stretch ends at the end of the file.
  await source.fetch(16 * MIB - 100, 20 * MIB);
  assert.equal(streamed.at(-1), FETCH_PIECE_BYTES);
  assert.deepEqual(readAt(source, 16 * MIB - 100, WINDOW).bytes, bytes.subarray(16 * MIB - 100));
  assert.equal(reads.length, 1);
});

test('pieces fetched are kept up to the total like any block', async () => {
  const kept = 2 * MIB;
  const { bytes, reads, source } = memoryFile(32 * MIB, kept);
  for (let k = 0; k < 40; k++) {
    const start = ((k * 7919) % 28) * MIB + 12345;
    await source.fetch(start, start + MIB);
    const { bytes: got } = readAt(source, start + 1000, WINDOW);
    assert.deepEqual(got, bytes.subarray(start + 1000, start + 1000 + WINDOW), `fetch ${k}`);
    assert.ok(source.holds(start, start + MIB), `fetch ${k} is kept`);
    let held = 0;
    for (let position = 0; position < 32 * MIB; position += FETCH_PIECE_BYTES) {
      held += source.holds(position, position + FETCH_PIECE_BYTES) ? FETCH_PIECE_BYTES : 0;
    }
    assert.ok(held <= kept, `fetch ${k}: ${held} bytes held`);
  }
  assert.equal(reads.length, 0);
});

test('a file without byte streams, or whose stream fails, is left to the reads, which say why', async () => {
  const size = 4 * MIB;
  const failing = {
    size,
    stream: () => null,
    slice: () => ({
      stream: () => new ReadableStream({ type: 'bytes', pull: (controller) => controller.error(new Error('gone')) }),
    }),
  };
  const unreadable = {
    readAsArrayBuffer() {
      throw Object.assign(new Error('the file changed'), { name: 'NotReadableError' });
    },
  };
  const source = archiveBlocks(failing, unreadable);
  await source.fetch(0, MIB);
  assert.ok(!source.holds(0, 1));
  assert.equal(source.read(new Uint8Array(10), 0, 0, 10), -1);
  assert.equal(source.failure, 'NotReadableError: the file changed');
  // No streams at all: a fetch does nothing, and the reads go on as ever.
  const { bytes } = memoryFile(size);
  const reads = [];
  const streamless = archiveBlocks({ size, slice: (start, end) => ({ start, end }) }, {
    readAsArrayBuffer({ start, end }) {
      reads.push(end - start);
      return bytes.slice(start, end).buffer;
    },
  });
  await streamless.fetch(0, MIB);
  assert.ok(!streamless.holds(0, 1));
  assert.deepEqual(readAt(streamless, 100, WINDOW).bytes, bytes.subarray(100, 100 + WINDOW));
  assert.deepEqual(reads, [ARCHIVE_BLOCK_LEAST]);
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

// The file of memoryFile read through the page instead (see page_reads.js): every stretch the
// page was asked for, and the source that reads through it.
function pageReadFile(size, failAt = Infinity) {
  const whole = memoryFile(size).bytes;
  const asked = [];
  const pageReads = async (start, end) => {
    asked.push([start, end]);
    return end > failAt ? { failure: 'NotReadableError: the file changed' } : { bytes: whole.slice(start, Math.min(end, size)) };
  };
  const unreadable = { size, slice: () => assert.fail('the worker reads nothing itself') };
  return { bytes: whole, asked, source: archiveBlocks(unreadable, null, ARCHIVE_KEPT_BYTES, pageReads) };
}

// A read as the walker that waits makes it: each block missing is read through the page first,
// then the read is served from what is kept.
async function waitingRead(source, position, length) {
  let waits = 0;
  for (let wanted = source.missing(position, length); wanted !== null; wanted = source.missing(position, length)) {
    assert.ok(++waits <= 4, `a read of ${length} bytes at ${position} waits again and again`);
    await source.readFor(wanted);
  }
  return readAt(source, position, length);
}

test('read through the page, a read waits for the blocks it lacks, which grow along a run as ever', async () => {
  const size = 16 * MIB + 321;
  const { bytes, asked, source } = pageReadFile(size);
  const cases = [[0, WINDOW], [ARCHIVE_BLOCK_LEAST - 10, 20], [9 * MIB, 3 * MIB], [size - 10, WINDOW], [size + 1, 4], [5000, 64 * 1024]];
  for (const [position, length] of cases) {
    const { count, bytes: got } = await waitingRead(source, position, length);
    const expected = bytes.subarray(Math.min(position, size), Math.min(position + length, size));
    assert.equal(count, expected.length, `${length} bytes at ${position}: count`);
    assert.deepEqual(got, expected, `${length} bytes at ${position}`);
  }
  // Along a run, each block read through the page is four times as long as the last.
  const run = asked.filter(([start]) => start >= 9 * MIB - (9 * MIB) % ARCHIVE_BLOCK_LEAST && start < 12 * MIB + ARCHIVE_BLOCK_MOST);
  assert.deepEqual(run.map(([start, end]) => end - start), [ARCHIVE_BLOCK_LEAST, 4 * ARCHIVE_BLOCK_LEAST, ARCHIVE_BLOCK_MOST]);
  assert.equal(source.failure, null);
});

test('read through the page, a stretch fetched serves the reads; nothing is read without being asked for first', async () => {
  const { bytes, asked, source } = pageReadFile(16 * MIB);
  await source.fetch(4 * MIB + 5000, 8 * MIB);
  assert.deepEqual(asked, [[4 * MIB, 8 * MIB]]);
  assert.deepEqual(readAt(source, 4 * MIB + 6000, WINDOW).bytes, bytes.subarray(4 * MIB + 6000, 4 * MIB + 6000 + WINDOW));
  // A read of what was not read ahead fails, and says so, rather than block.
  assert.equal(source.read(new Uint8Array(10), 0, 12 * MIB, 10), -1);
  assert.match(source.failure, /not read this part of the file ahead/);
});

test('read through the page, a stretch the page cannot read fails the read that needs it, with the reason', async () => {
  const { source } = pageReadFile(8 * MIB, 2 * MIB);
  const { count } = await waitingRead(source, 100, WINDOW);
  assert.equal(count, WINDOW);
  const failed = await waitingRead(source, 3 * MIB, WINDOW);
  assert.equal(failed.count, -1);
  assert.equal(source.failure, 'NotReadableError: the file changed');
  // Once it failed, no read waits again: it fails at once.
  assert.equal(source.missing(5 * MIB, WINDOW), null);
  const fetched = pageReadFile(8 * MIB, 2 * MIB);
  await fetched.source.fetch(3 * MIB, 4 * MIB);
  assert.equal(fetched.source.failure, 'NotReadableError: the file changed');
});
