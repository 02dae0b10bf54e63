// The sums of a WAV file taken as its bytes are written, in the tool worker that writes it: its
// CRC-32 and its thumbnail's envelope (the lowest and highest sample of each column), so that no
// one worker goes over every file's bytes again. The sums themselves are the compiled module's
// (`sum.crc32(crc, pointer, length)`, `sum.extrema(pointer, count)` over its memory), called on
// each write while its bytes are still there.

import { WAV_BYTES_PER_SAMPLE, WAV_HEADER_BYTES, columnEnd, packEnvelope } from './envelope.js';

// The sums of a file whose whole length is to be whole bytes: its CRC-32 so far, the lowest and
// highest sample of each of columns columns, the column the samples have come to, and where the
// next write must start for the sums to hold.
export function beginSums(whole, columns) {
  const samples = Math.max(0, Math.floor((whole - WAV_HEADER_BYTES) / WAV_BYTES_PER_SAMPLE));
  // A sound shorter than the thumbnail has columns without samples of their own: its envelope
  // is worked out from the whole file at the end.
  const spread = samples >= columns;
  return {
    whole, columns, samples, crc: 0, next: 0, column: 0, started: false,
    low: spread ? new Int16Array(columns) : null, high: spread ? new Int16Array(columns) : null,
  };
}

// Takes the sums of a write of length bytes at pointer, in the module's memory, to position in
// the file. A write elsewhere than where the last one ended, or of samples out of their place,
// gives the sums up (null).
export function addSums(sums, sum, pointer, length, position) {
  if (position !== sums.next || (position & 1) !== 0 || (pointer & 1) !== 0 || position + length > sums.whole) {
    return null;
  }
  sums.crc = sum.crc32(sums.crc, pointer, length) >>> 0;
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

// The file's CRC-32 and packed envelope when the sums hold for a file of length bytes (the
// envelope null for a sound shorter than the thumbnail); null when they do not.
export function endSums(sums, length) {
  if (sums === null || sums.next !== length || length !== sums.whole) {
    return null;
  }
  return { crc: sums.crc, envelope: sums.low === null ? null : packEnvelope(sums.low, sums.high) };
}
