// The list's data under node, apart from the document: the rows of a run and their files (a file
// a later sound replaced, the rows chosen), where the rows stand (sections, blocks, the order kept
// as rows come, the filter's words, folds, the rows and headings shown), and the files the makers
// make for them (made once, the ones used last kept a while, too large ones refused).
import test from 'node:test';
import assert from 'node:assert/strict';

import { createListSections, ROWS_PER_BLOCK } from '../list/list_sections.js';
import { queryWords } from '../list/search.js';
import { CACHE_BYTES, FileTooLarge, MOST_IN_MEMORY, createSoundFiles } from '../run/sound_files.js';
import { createSoundRows, factsOf, searchText } from '../list/sound_rows.js';
import { formatPrecise, peakWords } from '../detail/facts.js';

const PLACED = 0;
const UNPLACED = 2;

// A walk's record of a placed sound that wrote P/G/NAME.wav (or none when file is false).
function record(index, name, { group = 'G', file = true, opened = undefined, samples = 14, notes = [] } = {}) {
  const path = `P/${group}/${name}.wav`;
  return {
    index, kind: PLACED, line: `P/${group}/${name}`, player: 'P', group, name, external: null, notes, errors: '',
    opened: opened ?? (file ? path : null),
    file: file ? { path, size: 44 + 2 * samples, rate: 32000, samples, frame: 100 * index, coefficients: [], modified: 0 } : null,
  };
}

test('a later sound of the same path takes the file from the earlier row, which says so; chosen rows stay in the report\'s order', () => {
  const rows = createSoundRows();
  const first = rows.add([record(0, 'twice'), record(1, 'between')]);
  assert.deepEqual([first.added.map((row) => row.index), first.replaced], [[0, 1], []]);
  rows.choose(first.added[0], true);
  rows.choose(first.added[1], true);
  const later = rows.add([record(2, 'twice'), record(3, 'none', { file: false })]);
  assert.deepEqual(later.replaced.map((row) => row.index), [0], 'the earlier row of the path');
  const [earlier] = later.replaced;
  assert.deepEqual([earlier.file, earlier.replaced, rows.isChosen(earlier)], [null, true, false], 'it has no file, and is no longer chosen');
  assert.match(searchText(earlier), /replaced/, 'the filter finds it by the word');
  assert.equal(rows.records[0].file.path, 'P/G/twice.wav', 'its record keeps the file its sound wrote');
  rows.choose(rows.row(3), true);
  assert.equal(rows.isChosen(rows.row(3)), false, 'a row without a file is never chosen');
  rows.choose(rows.row(2), true);
  assert.deepEqual(rows.chosenRows().map((row) => row.index), [1, 2]);
  assert.deepEqual([rows.withFiles().map((row) => row.index), rows.fileCount], [[1, 2], 2]);
  // A name mended on its way to a file name is shown beside the sound's.
  const mended = rows.add([{ ...record(4, 'a/b'), file: { ...record(4, 'a_b').file } }]).added[0];
  assert.equal(mended.savedAs, 'P/G/a_b.wav');
  rows.reset();
  assert.deepEqual([rows.all.length, rows.chosenCount], [0, 0]);
});

test('a row whose file a later row took over is found and ordered by what it shows now, as the rows come', () => {
  // A (10 s) and B (20 s) write X.wav, B taking it over; C (1 s). With the filter or the order
  // chosen while the walk goes on, the list put together again once a row was replaced (as the
  // list does); with the order chosen after the walk.
  const sound = (index, name, seconds, path) => {
    const made = record(index, name, { samples: 1000 * seconds });
    return { ...made, opened: path, file: { ...made.file, path, rate: 1000 } };
  };
  const sounds = [sound(0, 'A', 10, 'P/G/X.wav'), sound(1, 'B', 20, 'P/G/X.wav'), sound(2, 'C', 1, 'P/G/C.wav')];
  const cases = [
    ['a filter typed as the rows come', { words: 'replaced' }, ['A']],
    ['ordered by length as they come', { order: 'length', before: true }, ['C', 'B', 'A']],
    ['ordered by length after', { order: 'length', before: false }, ['C', 'B', 'A']],
    ['ordered by size as they come, reversed', { order: 'size', reversed: true, before: true }, ['B', 'C', 'A']],
  ];
  for (const [name, { words = '', order = 'report', reversed = false, before = true }, expected] of cases) {
    const rows = createSoundRows();
    const sections = createListSections();
    const choose = () => {
      sections.setOrder(order, reversed, false);
      rows.setOrder(order);
    };
    if (before) {
      choose();
    }
    sections.setWords(queryWords(words));
    for (const sound of sounds) {
      const { added, replaced } = rows.add([sound]);
      added.forEach((row) => sections.place(row));
      if (replaced.length > 0) {
        sections.arrange(rows.all);
      }
    }
    if (!before) {
      choose();
      sections.arrange(rows.all);
    }
    assert.deepEqual(sections.items().map((row) => row.record.name), expected, name);
  }
});

test('the filter finds a row by what it shows: its names, path, notes, length, rate and size, at the start of a word', () => {
  const rows = createSoundRows();
  const [row] = rows.add([record(0, 'SE_MENU_BEEP', { group: 'GROUP_MENU', samples: 8008, notes: ['looping not supported'] })]).added;
  assert.equal(factsOf(row.file), '0.25 s · 32,000 Hz · 15.7 KiB');
  const text = searchText(row);
  const sections = createListSections();
  const finds = (typed) => {
    sections.setWords(queryWords(typed));
    sections.arrange([row]);
    return row.match;
  };
  const cases = [
    ['menu beep', true], ['BEEP menu', true], ['p / group_menu', true], ['p  /  group_menu', true], ['group_menu.wav', false],
    ['se_menu_beep.wav', true], ['32,000 hz', true], ['0.25 s', true], ['15.7', true], ['loops in the game', true],
    ['enu', false], ['eep', false], ['ping', false], ['_beep', true], ['', true],
  ];
  for (const [typed, found] of cases) {
    assert.equal(finds(typed), found, `${JSON.stringify(typed)} in ${JSON.stringify(text)}`);
  }
});

test('rows placed as they come keep the order chosen, in blocks of at most twice their share, a split block beside its first half', () => {
  // 400 sounds named S_k for k = 7919 i mod 400, in name order as they come: each goes somewhere
  // in the middle of the rows before it.
  const rows = createSoundRows();
  const sections = createListSections();
  sections.setOrder('name', false, false);
  rows.setOrder('name');
  const count = 400;
  for (let i = 0; i < count; i++) {
    const { added } = rows.add([record(i, `S_${(7919 * i) % count}`)]);
    sections.place(added[0]);
  }
  const [section] = sections.sections;
  const names = section.blocks.flatMap((block) => block.rows.map((row) => row.record.name));
  assert.deepEqual(names, Array.from({ length: count }, (_, k) => `S_${k}`), 'every row in name order, block after block');
  assert.ok(section.blocks.every((block) => block.rows.length <= 2 * ROWS_PER_BLOCK && block.rows.length > 0));
  assert.ok(section.blocks.length > 3, 'blocks were split');
  assert.deepEqual(section.blocks.flatMap((block) => block.rows.map((row) => row.block === block)).every(Boolean), true);
  // Put together anew, reversed: the same rows the other way.
  sections.setOrder('name', true, false);
  rows.setOrder('name');
  sections.arrange(rows.all);
  assert.deepEqual(sections.items().map((item) => item.record.name), [...names].reverse());
});

test('grouped, the items shown are the headings and the rows the filter and the folds leave, each with its place', () => {
  const rows = createSoundRows();
  const sections = createListSections();
  sections.setOrder('report', false, true);
  const made = rows.add([record(0, 'beep', { group: 'MENU' }), record(1, 'jump', { group: 'FIELD' }), record(2, 'back', { group: 'MENU' }),
    { ...record(3, 'lost', { file: false }), kind: UNPLACED, group: null, line: 'P/lost where?[0]' }]).added;
  sections.arrange(rows.all);
  const names = () => sections.items().map((item) => (item.isHead ? `[${item.section.group.group || item.section.group.kind}]` : item.record.name));
  assert.deepEqual(names(), ['[MENU]', 'beep', 'back', '[FIELD]', 'jump', '[2]', 'lost']);
  assert.deepEqual(sections.items().map((item) => item.at), [0, 1, 2, 3, 4, 5, 6]);
  sections.fold(sections.sections[0], true);
  assert.deepEqual(names(), ['[MENU]', '[FIELD]', 'jump', '[2]', 'lost'], 'a folded group shows its heading alone');
  assert.equal(sections.isShown(made[0]), false);
  sections.fold(sections.sections[0], false);
  // A filter that leaves one group: its heading and rows, no other heading.
  sections.setWords(queryWords('jump'));
  assert.deepEqual(names(), ['[FIELD]', 'jump']);
  assert.deepEqual([sections.shownRows, sections.sections.map((section) => section.shownCount)], [1, [0, 1, 0]]);
  // Folds stay when the order changes with the groups on.
  sections.setWords([]);
  sections.fold(sections.sections[1], true);
  sections.setOrder('name', false, true);
  rows.setOrder('name');
  sections.arrange(rows.all);
  assert.deepEqual(names(), ['[MENU]', 'back', 'beep', '[FIELD]', '[2]', 'lost']);
});

// Makers played by the test: what they were asked, and answers given when the test says.
function fakeMakers() {
  const asked = [];
  return {
    asked,
    make(wave, want, priority, wanted) {
      return new Promise((resolve, reject) => asked.push({ wave, want, priority, wanted, resolve, reject }));
    },
  };
}

test('a file is made once however often it is wanted, kept a while, and one too large to make in memory is refused', async () => {
  const makers = fakeMakers();
  const files = createSoundFiles(makers, 4);
  const rows = createSoundRows();
  const [small, other, huge] = rows.add([record(0, 'a', { samples: 14 }), record(1, 'b', { samples: 14 }), record(2, 'c')]).added;
  huge.file = { ...huge.file, size: MOST_IN_MEMORY + 1 };
  const first = files.bytesOf(small);
  const again = files.bytesOf(small);
  assert.equal(makers.asked.length, 1, 'asked once');
  const bytes = new Uint8Array(small.file.size);
  makers.asked[0].resolve({ bytes });
  assert.equal(await first, bytes);
  assert.equal(await again, bytes);
  assert.equal(files.cached(small), bytes, 'kept');
  assert.ok(small.envelope !== null, 'its thumbnail comes with it');
  await assert.rejects(files.bytesOf(huge), FileTooLarge);
  // A thumbnail no longer wanted when its turn comes gives nothing, and is asked again later.
  let near = false;
  const envelope = files.envelopeOf(other, () => near);
  assert.equal(makers.asked[1].wanted(), false);
  makers.asked[1].resolve(null);
  assert.equal(await envelope, null);
  near = true;
  const drawn = files.envelopeOf(other, () => near);
  assert.equal(makers.asked.length, 3);
  makers.asked[2].resolve({ envelope: { values: new Int8Array(8), peak: 5 } });
  assert.deepEqual((await drawn).peak, 5);
  assert.equal(other.envelope.peak, 5);
  // Files made beyond what is kept push out the oldest.
  const many = rows.add(Array.from({ length: 4 }, (_, k) => record(10 + k, `big${k}`, { samples: CACHE_BYTES / 6 }))).added;
  for (const row of many) {
    const made = files.bytesOf(row);
    makers.asked.at(-1).resolve({ bytes: new Uint8Array(row.file.size) });
    await made;
  }
  assert.equal(files.cached(small), null, 'the oldest went');
  assert.ok(files.cachedBytes <= CACHE_BYTES);
});

test('the files kept are the ones used last, one larger than all that is kept stays until the next, and the largest made in memory plays', async () => {
  const MIB = 1024 * 1024;
  // Rows of files of these sizes (a header and whole samples) played in turn: which are kept
  // after, and how many files were made.
  const cases = [
    ['A played again is the one used last', [['A', 16 * MIB], ['B', 16 * MIB], ['A'], ['C', 24 * MIB]], ['A', 'C'], 3],
    ['one larger than all that is kept', [['D', 50 * MIB], ['D'], ['D']], ['D'], 1],
    ['... until the next comes', [['D', 50 * MIB], ['D'], ['E', MIB]], ['E'], 2],
    ['the largest file made in memory', [['F', MOST_IN_MEMORY]], ['F'], 1],
  ];
  for (const [name, plays, kept, made] of cases) {
    const makers = fakeMakers();
    // No thumbnails: the files are not looked at.
    const files = createSoundFiles(makers, 0);
    const rows = createSoundRows();
    const byName = new Map();
    for (const [played, size] of plays) {
      if (!byName.has(played)) {
        const [row] = rows.add([record(byName.size, played, { samples: (size - 44) / 2 })]).added;
        assert.equal(row.file.size, size);
        byName.set(played, row);
      }
      const row = byName.get(played);
      const bytes = files.bytesOf(row);
      const asked = makers.asked.at(-1);
      if (asked !== undefined && !asked.answered) {
        asked.answered = true;
        // (The largest stands in as its header alone.)
        asked.resolve({ bytes: new Uint8Array(row.file.size > 64 * MIB ? 44 : row.file.size) });
      }
      await bytes;
    }
    assert.deepEqual([...byName].filter(([, row]) => files.cached(row) !== null).map(([played]) => played), kept, name);
    assert.equal(makers.asked.length, made, `${name}: files made`);
  }
});

test('the sound in full says its length to the millisecond, rounded first, and its peak in dBFS', () => {
  const lengths = [[0.512, '0.512 s'], [59.9994, '59.999 s'], [59.9996, '1:00.000'], [60, '1:00.000'], [62.345, '1:02.345'], [3600, '60:00.000']];
  for (const [seconds, said] of lengths) {
    assert.equal(formatPrecise(seconds), said, `${seconds} s`);
  }
  const peak = (value) => peakWords({ low: Int16Array.of(-value), high: Int16Array.of(0) });
  assert.deepEqual([peak(32768), peak(16384), peak(650), peak(0)], ['0.0 dBFS', '−6.0 dBFS', '−34.1 dBFS', 'silent']);
});
