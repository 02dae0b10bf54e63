// The rows of a run's list as data, apart from the document: one for each sound the walk
// visited, in the report's order, with its names and notes, the words the filter looks in, the
// value it is ordered by, the file it wrote (the facts the makers make it from: its path,
// length, rate, samples, frames and coefficients) and whether a later sound of the same path
// replaced it; and which rows are chosen. A row gets its file from the walk's record of its
// sound (the file the tool wrote while it was at that sound), never from its name.

import { formatBytes, formatCount, formatLength } from '../words/format.js';
import { LINE_EXTERNAL, LINE_PLACED, LINE_UNPLACED } from './lines.js';
import { groupOf, orderValue } from './order.js';
import { initialsOf, searchable } from './search.js';
import { plainNote } from '../words/words.js';

// What a row's line says of where its sound is.
export function whereOf(record) {
  if (record.kind === LINE_EXTERNAL) {
    return `${record.player} · kept in the file ${record.external}`;
  }
  if (record.kind === LINE_UNPLACED) {
    return `${record.player} · in no group`;
  }
  if (record.kind === LINE_PLACED) {
    return `${record.player} / ${record.group}`;
  }
  return 'the line was not finished';
}

// The sound's title as buttons and boxes name it: its name, or the line when it has none.
export function titleOf(record) {
  return record.name !== null && record.name !== '' ? record.name : record.line;
}

// Why a row has no file, in a user's words.
function withoutFileOf(record) {
  if (record.kind === LINE_EXTERNAL) {
    return 'kept in a file of its own, outside the archive';
  }
  return record.kind === LINE_UNPLACED ? 'placed in no group: the archive holds no file for it' : 'no file was written for it';
}

// The group objects of a run, one for each group (rows of a group share theirs).
function groupCache() {
  const groups = new Map();
  return (record) => {
    const group = groupOf(record);
    const kept = groups.get(group.key);
    if (kept !== undefined) {
      return kept;
    }
    groups.set(group.key, group);
    return group;
  };
}

// A row of one sound record of the walk. What is worked out from the record (where the sound is,
// its notes in plain words, the words the filter looks in) is worked out when it is first
// wanted: a list of tens of thousands of rows is made at the walk's pace, and most rows are
// never shown.
function makeRow(record, order, group) {
  const row = {
    index: record.index, record, title: titleOf(record), group, file: record.file, replaced: false,
    value: orderValue(record, order), envelope: null, words: null, initials: 0,
    // The name the file was saved under, where it differs from what the names give: a name
    // mended on its way to a file name (a byte that is not UTF-8, a slash, dots).
    savedAs: null,
  };
  if (row.file !== null && record.kind === LINE_PLACED && row.file.path !== `${record.player}/${record.group}/${record.name}.wav`) {
    row.savedAs = row.file.path;
  }
  return row;
}

// What the row's line says of where its sound is.
export const whereText = (row) => whereOf(row.record);

// The tool's notes of the row, each with its plain words (null for a note the page does not know).
export const noteWords = (row) => row.record.notes.map((note) => [plainNote(note), note]);

// The row's notes in plain words.
export const plainWords = (row) => row.record.notes.map(plainNote).filter((said) => said !== null);

// Why a row has no file, in a user's words.
export const withoutFile = (row) => withoutFileOf(row.record);

// A file's length, rate and size as a row shows them: "0.25 s · 32,000 Hz · 15.7 KiB".
export function factsOf(file) {
  return `${file.rate > 0 ? `${formatLength(file.samples / file.rate)} · ` : ''}${formatCount(file.rate)} Hz · ${formatBytes(file.size)}`;
}

// The words the filter looks in for row: its line, names, notes in both words, messages, the
// path of its file, its length, rate and size, and whether a later sound replaced it.
export function searchText(row) {
  if (row.words === null) {
    const { record } = row;
    const parts = [record.line, row.title, whereOf(record), ...record.notes, ...plainWords(row), record.errors];
    if (record.file !== null) {
      parts.push(record.file.path, factsOf(record.file));
    }
    if (row.replaced) {
      parts.push('replaced');
    }
    row.words = searchable(parts.join('\n'));
    row.initials = initialsOf(row.words);
  }
  return row.words;
}

// The initials of the words the filter looks in for row (see search.js).
export function searchInitials(row) {
  searchText(row);
  return row.initials;
}

// The name a row's file is saved under: the last part of its path.
export function saveName(row) {
  return row.file.path.slice(row.file.path.lastIndexOf('/') + 1);
}

// The facts a maker makes a row's file from.
export function waveOf(row) {
  const { frame, samples, rate, coefficients } = row.file;
  return { frame, samples, rate, coefficients };
}

export function createSoundRows() {
  let rows = [];
  let byIndex = [];
  // The row of each path a sound opened to write, for a later sound that writes it again.
  let rowOfPath = new Map();
  let chosen = new Set();
  let order = 'report';
  let groupFor = groupCache();

  // The row lost its file: a later sound of the same path replaced it.
  function loseFile(row) {
    chosen.delete(row);
    row.file = null;
    row.envelope = null;
    row.value = orderValue({ ...row.record, file: null }, order);
  }

  const api = {
    // The rows for records of sounds whose part of the report is over, in the report's order:
    // the rows made, and the earlier rows whose file a later sound of the same path replaced.
    add(records) {
      const added = [];
      const replaced = [];
      for (const record of records) {
        const row = makeRow(record, order, groupFor(record));
        const earlier = record.opened === null ? undefined : rowOfPath.get(record.opened);
        if (earlier !== undefined && earlier.file !== null) {
          earlier.replaced = true;
          earlier.words = null;
          loseFile(earlier);
          replaced.push(earlier);
        }
        if (record.opened !== null) {
          rowOfPath.set(record.opened, row);
        }
        rows.push(row);
        byIndex[row.index] = row;
        added.push(row);
      }
      return { added, replaced };
    },
    // The rows are ordered by order (see order.js) from now on.
    setOrder(next) {
      order = next;
      for (const row of rows) {
        row.value = orderValue(row.file === null ? { ...row.record, file: null } : row.record, order);
      }
    },
    // Chooses the row for the zip of chosen files, or not (a row without a file is never chosen).
    choose(row, on) {
      if (on && row.file !== null) {
        chosen.add(row);
      } else {
        chosen.delete(row);
      }
    },
    isChosen: (row) => chosen.has(row),
    get chosenCount() {
      return chosen.size;
    },
    // The chosen rows, in the report's order.
    chosenRows: () => rows.filter((row) => chosen.has(row)),
    // The rows, in the report's order.
    get all() {
      return rows;
    },
    // The row of sound index, if any.
    row: (index) => byIndex[index],
    // The rows with a file, in the report's order: what the zip of all the files holds.
    withFiles: () => rows.filter((row) => row.file !== null),
    get fileCount() {
      return rows.reduce((count, row) => count + (row.file !== null ? 1 : 0), 0);
    },
    // The records of the rows, in the report's order, as the walk sent them (a row whose file
    // was replaced keeps its record's file: its sound wrote it).
    get records() {
      return rows.map((row) => row.record);
    },
    // A new run: no rows.
    reset() {
      rows = [];
      byIndex = [];
      rowOfPath = new Map();
      chosen = new Set();
      groupFor = groupCache();
    },
  };
  return api;
}
