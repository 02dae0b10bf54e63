// The outline a waveform thumbnail draws: the lowest and highest sample of each column.
'use strict';

// The lowest and highest of samples (16-bit values) in each of columns columns spread evenly
// over them: sample i falls in column floor(i * columns / n). A sound shorter than the
// thumbnail still fills it: a column that no sample falls in shows the sample under its left
// edge. No samples give no columns.
function columnEnvelope(samples, columns) {
  const n = samples.length;
  const count = n === 0 ? 0 : columns;
  const low = new Int16Array(count);
  const high = new Int16Array(count);
  for (let c = 0; c < count; c++) {
    // The first sample at or past the column's left edge, and the first past its right edge.
    let start = Math.floor((c * n + columns - 1) / columns);
    let end = Math.floor(((c + 1) * n + columns - 1) / columns);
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

// Under node (its unit test), the function is a module.
if (typeof module === 'object' && module.exports) {
  module.exports = { columnEnvelope };
}
