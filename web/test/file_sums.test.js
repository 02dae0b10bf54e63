// The sums a maker takes of each file as it makes it, under node, with the compiled sums
// (build-web/wavsift_sums.wasm, beside the page): the CRC-32 and a waveform's envelope, taken
// block by block, against those of the whole file worked out afresh (with the CRC-32 left out,
// and no columns); and the extrema of short and long runs of samples, the extreme at each place.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { columnEnvelope, wavSamples } from '../run/envelope.js';
import { addSums, beginSums, endSums } from '../run/file_sums.js';
import { crc32 } from '../saving/zip.js';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const pagePath = path.resolve(process.env.WAVSIFT_PAGE || path.join(repo, 'build-web', 'wavsift.html'));
const wasmPath = path.join(path.dirname(pagePath), 'wavsift_sums.wasm');
const HEADER_BYTES = 44;
const PAGE_BYTES = 65536;

// The compiled sums, with room in their memory for the bytes under test.
async function loadSums(room) {
  const { instance } = await WebAssembly.instantiate(fs.readFileSync(wasmPath));
  const { memory, wavsift_web_crc32: crc, wavsift_web_extrema: extrema } = instance.exports;
  const base = memory.buffer.byteLength;
  memory.grow(Math.ceil(room / PAGE_BYTES));
  return {
    base,
    put: (bytes) => new Uint8Array(memory.buffer, base, bytes.length).set(bytes),
    sum: { crc32: (c, pointer, length) => crc(c, pointer, length), extrema: (pointer, count) => extrema(pointer, count) },
  };
}

// A WAV file's bytes: a header of its own and samples that differ from place to place.
function wavFile(samples, seed) {
  const bytes = new Uint8Array(HEADER_BYTES + 2 * samples);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < bytes.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

// Write lengths that cover a file of length bytes: the header, then pieces of the given sizes in
// turn, the last one cut to what is left.
function writes(length, pieces) {
  const lengths = [Math.min(HEADER_BYTES, length)];
  for (let at = lengths[0], k = 0; at < length; k++) {
    const piece = Math.min(pieces[k % pieces.length], length - at);
    lengths.push(piece);
    at += piece;
  }
  return lengths;
}

test('the sums taken block by block are those of the whole file', async () => {
  const largest = HEADER_BYTES + 2 * 300000;
  const { base, put, sum } = await loadSums(largest);
  const cases = [
    // samples, columns, write sizes after the header
    [0, 144, [2]],
    [143, 144, [2]],
    [144, 144, [2]],
    [145, 144, [6, 2, 1000]],
    [1000, 144, [1 << 20]],
    [37449, 144, [524288]],
    [300000, 288, [524288, 2, 14, 262144]],
    [100003, 1, [4096]],
    [64, 7, [2, 4, 6, 8, 10]],
    [5000, 0, [4096]],
  ];
  for (const [samples, columns, pieces] of cases) {
    for (const crc of [true, false]) {
      const bytes = wavFile(samples, samples + columns);
      put(bytes);
      let sums = beginSums(bytes.length, columns, { crc });
      let at = 0;
      for (const length of writes(bytes.length, pieces)) {
        sums = addSums(sums, sum, base + at, length, at);
        assert.notEqual(sums, null, `${samples} samples: the sums hold at ${at}`);
        at += length;
      }
      const taken = endSums(sums, bytes.length);
      const label = `${samples} samples over ${columns} columns in writes of ${pieces}, ${crc ? 'with' : 'without'} the CRC-32`;
      assert.equal(taken.crc, crc ? crc32(bytes) : null, label);
      if (samples < columns || columns === 0) {
        assert.deepEqual([taken.low, taken.high], [null, null], label);
      } else {
        const { low, high } = columnEnvelope(wavSamples(bytes), columns);
        assert.deepEqual([[...taken.low], [...taken.high]], [[...low], [...high]], label);
      }
    }
  }
});

test('sums are given up where they would not hold', async () => {
  const { base, put, sum } = await loadSums(HEADER_BYTES + 2000);
  const bytes = wavFile(1000, 7);
  put(bytes);
  const header = () => addSums(beginSums(bytes.length, 144), sum, base, HEADER_BYTES, 0);
  // A write that does not go on where the last one ended, one at an odd place in the file or
  // in memory, and one past the announced length.
  assert.equal(addSums(header(), sum, base + 100, 100, 100), null);
  assert.equal(addSums(header(), sum, base + HEADER_BYTES + 1, 10, HEADER_BYTES + 1), null);
  assert.equal(addSums(header(), sum, base + HEADER_BYTES + 1, 10, HEADER_BYTES), null);
  assert.equal(addSums(header(), sum, base + HEADER_BYTES, bytes.length, HEADER_BYTES), null);
  // A file that ended short of its announced length.
  const short = addSums(header(), sum, base + HEADER_BYTES, 1000, HEADER_BYTES);
  assert.equal(endSums(short, HEADER_BYTES + 1000), null);
  assert.equal(endSums(null, bytes.length), null);
});

test('the extrema of a run of samples, the extreme at each place of it', async () => {
  const { base, put, sum } = await loadSums(2 * 64);
  // The run at an even place that is not a multiple of the vectors' 16 bytes.
  const at = base + 6;
  for (let count = 1; count <= 40; count++) {
    for (let place = 0; place < count; place++) {
      for (const [value, rest] of [[-32768, 5], [32767, -5], [300, 299], [-300, -299]]) {
        const samples = new Int16Array(3 + count).fill(rest);
        samples[3 + place] = value;
        put(new Uint8Array(samples.buffer));
        const extrema = sum.extrema(at, count);
        const expected = value < rest ? [value, rest] : [rest, value];
        if (count === 1) {
          expected[value < rest ? 1 : 0] = value;
        }
        assert.deepEqual([(extrema << 16) >> 16, extrema >> 16], expected, `${count} samples, ${value} at ${place}`);
      }
    }
  }
});
