// The facts of the sound in full: the current row's names, the path of its file in the zip, its
// length to the millisecond, rate, samples, size and peak (in dBFS), its notes in plain words
// beside the tool's own, what went wrong when it was played, and the time it has played.

import { putName } from '../words/breaks.js';
import { peakOf } from '../run/envelope.js';
import { formatBytes, formatCount, plural } from '../words/format.js';
import { noteWords, whereText, withoutFile } from '../list/sound_rows.js';

// A 16-bit sample at full scale.
export const FULL_SCALE = 32768;

// What a row whose file a later sound replaced says.
const REPLACED_NOTE = 'its file was replaced by a later sound of the same name';

// How long a sound lasts, to the millisecond: "0.512 s", "1:02.345".
export function formatPrecise(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) {
    return '';
  }
  const ms = Math.round(seconds * 1000);
  if (ms < 60000) {
    return `${(ms / 1000).toFixed(3)} s`;
  }
  const minutes = Math.floor(ms / 60000);
  return `${minutes}:${((ms - minutes * 60000) / 1000).toFixed(3).padStart(6, '0')}`;
}

// The peak of a sound, as its large waveform's columns give it, in dBFS: "−34.2 dBFS", or
// "silent".
export function peakWords({ low, high }) {
  const peak = peakOf(low, high);
  if (peak === 0) {
    return 'silent';
  }
  const db = 20 * Math.log10(peak / FULL_SCALE);
  const rounded = Math.round(db * 10) / 10;
  return `${rounded < 0 ? '−' : ''}${Math.abs(rounded).toFixed(1)} dBFS`;
}

// Why a row's file cannot be played, in plain words.
export function tooLargeWords(row) {
  return `its file is ${formatBytes(row.file.size)}, too large for the page to make in memory and play: save it, and play it in another program`;
}

// The row's length in seconds (0 for a row without a file, or of a rate of 0).
export const lengthOf = (row) => (row.file !== null && row.file.rate > 0 ? row.file.samples / row.file.rate : 0);

// parts: the elements of the name, its place, the path, length, rate, samples, size, peak, the
// notes, the problem and the time.
export function createFacts({ name, where, path, length, rate, samples, size, peak, notes, problem, time }) {
  // The row whose facts are shown.
  let shown = null;

  // The names, notes and facts of row (nothing for null: the panel is hidden then).
  function show(row) {
    shown = row;
    if (row === null) {
      return;
    }
    const { record } = row;
    // The panel's names may break after any underscore or slash.
    putName(name, row.title, 0);
    putName(where, whereText(row), 0);
    const hasFile = row.file !== null;
    notes.textContent = '';
    for (const [plain, own] of noteWords(row)) {
      const item = document.createElement('li');
      if (plain !== null) {
        item.append(plain, ' ');
      }
      const tools = document.createElement('span');
      tools.className = 'tool-note';
      tools.textContent = own;
      item.append(tools);
      notes.append(item);
    }
    if (record.errors !== '') {
      const item = document.createElement('li');
      item.className = 'problem';
      item.textContent = record.errors.trimEnd();
      notes.append(item);
    }
    if (row.replaced) {
      notes.append(Object.assign(document.createElement('li'), { textContent: REPLACED_NOTE }));
    }
    if (!hasFile && !row.replaced && record.notes.length === 0 && record.errors === '') {
      const item = document.createElement('li');
      item.textContent = withoutFile(row);
      notes.append(item);
    }
    if (hasFile) {
      const { file } = row;
      putName(path, file.path, 0);
      length.textContent = formatPrecise(lengthOf(row));
      rate.textContent = `${formatCount(file.rate)} Hz`;
      samples.textContent = formatCount(file.samples);
      size.textContent = formatBytes(file.size);
      size.title = plural(file.size, 'byte', 'bytes');
      peak.textContent = '…';
    }
    problem.hidden = row.problem === undefined;
    problem.textContent = row.problem === undefined ? '' : `${row.title}: ${row.problem}`;
  }

  return {
    show,
    // The peak, once the large waveform's columns are at hand.
    showPeak(envelope) {
      peak.textContent = peakWords(envelope);
    },
    // What went wrong when row was played, shown while it is the row shown.
    showProblem(row, text) {
      row.problem = text;
      if (row === shown) {
        problem.textContent = `${row.title}: ${text}`;
        problem.hidden = false;
      }
    },
    // The time played of the shown row's total, both in seconds (none for a row without a file).
    showTime(at, total) {
      time.textContent = total === null ? '' : `${formatPrecise(at).replace(/ s$/, '')} / ${formatPrecise(total)}`;
    },
  };
}
