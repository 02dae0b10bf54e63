// The outline a waveform thumbnail draws: the lowest and highest sample of each column.

// Where a WAV file of the tool's keeps its samples, and their size: 16-bit little-endian, one
// channel.
export const WAV_HEADER_BYTES = 44;
export const WAV_BYTES_PER_SAMPLE = 2;
// A thumbnail's envelope keeps each sample as a share of the peak in 8 bits: far finer than its
// pixels.
export const ENVELOPE_SCALE = 127;
// Whether this host keeps a 16-bit value low byte first, as WAV files do.
const ENVELOPE_HOST_LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The lowest and highest of samples (16-bit values) in each of columns columns spread evenly
// over them: sample i falls in column floor(i * columns / n). A sound shorter than the
// thumbnail still fills it: a column that no sample falls in shows the sample under its left
// edge. No samples give no columns.
export function columnEnvelope(samples, columns) {
  const n = samples.length;
  const count = n === 0 ? 0 : columns;
  const low = new Int16Array(count);
  const high = new Int16Array(count);
  for (let c = 0; c < count; c++) {
    // The first sample at or past the column's left edge, and the first past its right edge.
    let start = c === 0 ? 0 : columnEnd(c - 1, n, columns);
    let end = columnEnd(c, n, columns);
    if (start >= end) {
      start = Math.floor((c * n) / columns);
      end = start + 1;
    }
    let least = samples[start];
    let most = least;
    for (let i = start + 1; i < end; i++) {
      const sample = samples[i];
      if (sample < least) {
        least = sample;
      } else if (sample > most) {
        most = sample;
      }
    }
    low[c] = least;
    high[c] = most;
  }
  return { low, high };
}

// The samples of a WAV file's bytes (a Uint8Array) as 16-bit values, without a copy where the
// host keeps them as the file does.
export function wavSamples(bytes) {
  const count = Math.max(0, (bytes.length - WAV_HEADER_BYTES) >> 1);
  const at = bytes.byteOffset + WAV_HEADER_BYTES;
  if (ENVELOPE_HOST_LITTLE_ENDIAN && at % 2 === 0) {
    return new Int16Array(bytes.buffer, at, count);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const samples = new Int16Array(count);
  for (let i = 0; i < count; i++) {
    samples[i] = view.getInt16(WAV_HEADER_BYTES + 2 * i, true);
  }
  return samples;
}

// The highest magnitude of the samples an envelope's columns span (0 to 32768): its peak.
export function peakOf(low, high) {
  let peak = 0;
  for (let c = 0; c < low.length; c++) {
    peak = Math.max(peak, -low[c], high[c]);
  }
  return peak;
}

// An envelope as a thumbnail keeps it, drawn to its own peak (a quiet sound as large as a loud
// one): the lowest of each column, then the highest, each as a share of the peak in 8 bits
// (-127 to 127), and the peak.
export function packEnvelope(low, high) {
  const peak = peakOf(low, high);
  const values = new Int8Array(low.length + high.length);
  if (peak > 0) {
    for (let c = 0; c < low.length; c++) {
      values[c] = Math.round((low[c] * ENVELOPE_SCALE) / peak);
      values[low.length + c] = Math.round((high[c] * ENVELOPE_SCALE) / peak);
    }
  }
  return { values, peak };
}

// A WAV file's envelope as a thumbnail keeps it.
export function wavEnvelope(bytes, columns) {
  const { low, high } = columnEnvelope(wavSamples(bytes), columns);
  return packEnvelope(low, high);
}

// The columns of a sound of count samples spread over columns columns, for sums taken as its
// samples come: the first sample at or past column c's left edge, and the first past its right
// edge, as columnEnvelope takes them (every column holds a sample when count >= columns).
export function columnEnd(c, count, columns) {
  return Math.floor(((c + 1) * count + columns - 1) / columns);
}
