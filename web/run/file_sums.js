// The sums of a WAV file taken as a maker makes it, a block at a time: its CRC-32 and the lowest
// and highest sample of each column of a waveform, so that the file's bytes need not be kept or
// gone over again. The sums themselves are the compiled module's (`sum.crc32(crc, pointer,
// length)`, `sum.extrema(pointer, count)` over its memory), called on each block while its bytes
// are still there.

import { WAV_BYTES_PER_SAMPLE, WAV_HEADER_BYTES, columnEnd } from './envelope.js';

// The sums of a file whose whole length is to be whole bytes: its CRC-32 so far (unless crc is
// false), the lowest and highest sample of each of columns columns (none for 0), the column the
// samples have come to, and where the next block must start for the sums to hold.
export function beginSums(whole, columns, { crc = true } = {}) {
  const samples = Math.max(0, Math.floor((whole - WAV_HEADER_BYTES) / WAV_BYTES_PER_SAMPLE));
  // A sound shorter than its columns has columns without samples of their own: its envelope
  // is worked out from the whole file at the end.
  const spread = columns > 0 && samples >= columns;
  return {
    whole, columns, samples, crc: crc ? 0 : null, next: 0, column: 0, started: false,
    low: spread ? new Int16Array(columns) : null, high: spread ? new Int16Array(columns) : null,
  };
}

// Takes the sums of a block of length bytes at pointer, in the module's memory, at position in
// the file. A block elsewhere than where the last one ended, or of samples out of their place,
// gives the sums up (null).
export function addSums(sums, sum, pointer, length, position) {
  if (position !== sums.next || (position & 1) !== 0 || (pointer & 1) !== 0 || position + length > sums.whole) {
    return null;
  }
  if (sums.crc !== null) {
    sums.crc = sum.crc32(sums.crc, pointer, length) >>> 0;
  }
  sums.next = position + length;
  if (sums.low === null || sums.next <= WAV_HEADER_BYTES) {
    return sums;
  }
  const from = Math.max(position, WAV_HEADER_BYTES);
  let sample = (from - WAV_HEADER_BYTES) / WAV_BYTES_PER_SAMPLE;
  const last = Math.min(sums.samples, Math.floor((sums.next - WAV_HEADER_BYTES) / WAV_BYTES_PER_SAMPLE));
  let at = pointer + (from - position);
  while (sample < last) {
    const end = columnEnd(sums.column, sums.samples, sums.columns);
    const count = Math.min(end, last) - sample;
    const extrema = sum.extrema(at, count);
    const least = (extrema << 16) >> 16;
    const most = extrema >> 16;
    const c = sums.column;
    if (!sums.started) {
      sums.low[c] = least;
      sums.high[c] = most;
      sums.started = true;
    } else {
      sums.low[c] = Math.min(sums.low[c], least);
      sums.high[c] = Math.max(sums.high[c], most);
    }
    sample += count;
    at += count * WAV_BYTES_PER_SAMPLE;
    if (sample === end) {
      sums.column++;
      sums.started = false;
    }
  }
  return sums;
}

// The file's CRC-32 (null when not taken) and the lowest and highest sample of each column (null
// for a sound shorter than its columns) when the sums hold for a file of length bytes; null when
// they do not.
export function endSums(sums, length) {
  if (sums === null || sums.next !== length || length !== sums.whole) {
    return null;
  }
  return { crc: sums.crc, low: sums.low, high: sums.high };
}
