// How the page writes sizes, times and counts: sizes in KiB, MiB and GiB (counted in 1024s, and
// named so), times in milliseconds, seconds or minutes, counts with the reader's separators.

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

// Sizes are rounded first and then given the unit the rounded value calls for: 1,048,575 bytes
// are 1.0 MiB, not 1024.0 KiB.
export function formatBytes(bytes) {
  if (bytes < KIB) {
    return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  }
  if (Math.round((bytes / KIB) * 10) / 10 < KIB) {
    return `${(bytes / KIB).toFixed(1)} KiB`;
  }
  if (Math.round((bytes / MIB) * 10) / 10 < KIB) {
    return `${(bytes / MIB).toFixed(1)} MiB`;
  }
  return `${(bytes / GIB).toFixed(2)} GiB`;
}

// How long a run took.
export function formatDuration(ms) {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`;
}

// How long a sound lasts: hundredths under ten seconds, tenths under a minute, then m:ss; rounded
// first, so that 9.996 s is 10.0 s and 59.96 s is 1:00.
export function formatLength(seconds) {
  if (Math.round(seconds * 100) / 100 < 10) {
    return `${seconds.toFixed(2)} s`;
  }
  if (Math.round(seconds * 10) / 10 < 60) {
    return `${seconds.toFixed(1)} s`;
  }
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// One formatter for every count: making one is far slower than using it.
const COUNT_FORMAT = new Intl.NumberFormat();

export function formatCount(count) {
  return COUNT_FORMAT.format(count);
}

// "1 WAV file", "2 WAV files".
export function plural(count, one, many) {
  return `${formatCount(count)} ${count === 1 ? one : many}`;
}
