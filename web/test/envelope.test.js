// The waveform thumbnail's outline and the page's sizes and lengths, under node: each column's
// lowest and highest sample against a plain count of the samples it covers, and a WAV file's
// envelope as a tool worker keeps it.
import test from 'node:test';
import assert from 'node:assert/strict';

import { columnEnvelope, wavEnvelope } from '../run/envelope.js';
import { formatBytes, formatLength, plural } from '../words/format.js';

// Samples that differ from position to position and from seed to seed, over the whole range.
function noise(length, seed) {
  const samples = new Int16Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    samples[i] = x & 0xffff;
  }
  return samples;
}

test('each column holds the lowest and highest of the samples it covers, and every sample is covered once', () => {
  for (const [length, columns] of [[1, 1], [7, 7], [100, 7], [1000, 144], [1001, 144], [144 * 3 - 1, 144], [65536, 288]]) {
    const samples = noise(length, length + columns);
    const { low, high } = columnEnvelope(samples, columns);
    assert.equal(low.length, columns);
    let covered = 0;
    for (let c = 0; c < columns; c++) {
      // The samples of column c, as its share of the whole: from c/columns up to (c+1)/columns.
      const part = [...samples].filter((sample, i) => Math.floor((i * columns) / length) === c);
      covered += part.length;
      assert.equal(low[c], Math.min(...part), `${length} samples in ${columns} columns: column ${c}, lowest`);
      assert.equal(high[c], Math.max(...part), `${length} samples in ${columns} columns: column ${c}, highest`);
    }
    assert.equal(covered, length);
  }
});

test('a sound shorter than the thumbnail fills it, a sample to several columns; no samples give no columns', () => {
  const samples = Int16Array.from([-5, 7, -32768, 32767]);
  const { low, high } = columnEnvelope(samples, 10);
  // Samples 0 to 3 fall in columns 0, 2, 5 and 7; each column between shows the sample under its left edge.
  assert.deepEqual([...low], [-5, -5, 7, 7, 7, -32768, -32768, 32767, 32767, 32767]);
  assert.deepEqual([...high], [...low]);
  assert.deepEqual(columnEnvelope(new Int16Array(0), 10), { low: new Int16Array(0), high: new Int16Array(0) });
});

test("a WAV file's envelope keeps each column's lowest and highest sample to 8 bits of its peak, wherever its bytes lie", () => {
  for (const shift of [0, 11]) {
    // Noise over the whole range, and the same 34 dB down, which a thumbnail draws as large.
    const samples = noise(5000, 3).map((sample) => sample >> shift);
    const file = new Uint8Array(44 + 2 * samples.length);
    const view = new DataView(file.buffer);
    samples.forEach((sample, i) => view.setInt16(44 + 2 * i, sample, true));
    const { low, high } = columnEnvelope(samples, 144);
    const peak = Math.max(...[...low].map((value) => -value), ...high);
    const expected = [...low, ...high].map((value) => Math.round((value * 127) / peak));
    const made = wavEnvelope(file, 144);
    assert.equal(made.peak, peak, `the peak, samples shifted by ${shift}`);
    assert.deepEqual([...made.values], expected);
    assert.ok(Math.max(...made.values) >= 120 || Math.min(...made.values) <= -120, 'drawn to its own peak');
    // The same bytes one place further on in a buffer, where 16-bit values cannot be read in place.
    const shifted = new Uint8Array(file.length + 1);
    shifted.set(file, 1);
    assert.deepEqual([...wavEnvelope(shifted.subarray(1), 144).values], expected);
  }
  const silence = new Uint8Array(44 + 2 * 300);
  assert.deepEqual(wavEnvelope(silence, 144), { values: new Int8Array(288), peak: 0 }, 'silence has no peak');
  assert.equal(wavEnvelope(silence.subarray(0, 44), 144).values.length, 0, 'a file of no samples');
});

test('sizes are named by their units of 1024 and lengths in seconds or minutes, rounded before the unit is chosen', () => {
  const cases = [
    [formatBytes(0), '0 bytes'], [formatBytes(1), '1 byte'], [formatBytes(1023), '1023 bytes'],
    [formatBytes(1024), '1.0 KiB'], [formatBytes(272067840), '259.5 MiB'], [formatBytes(4.5 * 2 ** 30), '4.50 GiB'],
    [formatLength(0.25), '0.25 s'], [formatLength(12.34), '12.3 s'], [formatLength(61), '1:01'], [formatLength(3599.6), '60:00'],
    // At the bounds of each unit.
    [formatBytes(1024 * 1024), '1.0 MiB'], [formatBytes(2 ** 30), '1.00 GiB'], [formatLength(10), '10.0 s'],
    [formatLength(60), '1:00'], [plural(0, 'sound', 'sounds'), '0 sounds'], [plural(1, 'sound', 'sounds'), '1 sound'],
    [plural(2, 'sound', 'sounds'), '2 sounds'],
    // Rounded first, then given their unit: just below a bound, a value that rounds to it.
    [formatLength(59.96), '1:00'], [formatLength(59.94), '59.9 s'], [formatLength(9.996), '10.0 s'], [formatLength(9.994), '9.99 s'],
    [formatBytes(1048575), '1.0 MiB'], [formatBytes(2 ** 30 - 1), '1.00 GiB'], [formatBytes(1024 * 1023.94), '1023.9 KiB'],
  ];
  for (const [made, expected] of cases) {
    assert.equal(made, expected);
  }
});
