// The list's words and orders under node: each of the tool's notes in plain words, the kind of
// each sound passed over and the closing sentence, the filter's words, the orders' keys and
// comparisons (sounds without a value last either way, ties in the report's order), and where a
// name shown may break.
import test from 'node:test';
import assert from 'node:assert/strict';

import { plainNote, passedOverKind, runSummary, stopWords } from '../words/words.js';
import { SHORT_NAME, putName } from '../words/breaks.js';
import { searchable, queryWords, holdsAll } from '../list/search.js';
import { nameKey, orderValue, compareSounds, groupOf } from '../list/order.js';

const PLACED = 0;
const EXTERNAL = 1;
const UNPLACED = 2;

// A sound record as the tool's worker sends it.
function record(fields) {
  return { index: 0, kind: PLACED, line: 'P/G/S', player: 'P', group: 'G', name: 'S', external: null, notes: [],
    errors: '', file: null, ...fields };
}
const file = (rate, samples, size) => ({ id: 0, path: 'P/G/S.wav', rate, samples, size });

test('each of the tool\'s notes in plain words, and none for a note it does not know', () => {
  const cases = [
    ['skipping sequence', 'passed over: a sequence, not a wave'],
    ['not GC ADPCM, skipping', 'passed over: not GC ADPCM'],
    ["I don't get it ******SKIPPING******", 'passed over: not a wave sound'],
    ['looping not supported', 'loops in the game: written once, without its loop'],
    ['only mono supported, has 2 channels, skipping', 'passed over: stereo, 2 channels; only mono waves are unpacked'],
    ['only mono supported, has 6 channels, skipping', 'passed over: 6 channels; only mono waves are unpacked'],
    ['only mono supported, has -1 channels, skipping', 'passed over: -1 channels; only mono waves are unpacked'],
    ['wave data runs past the end of the file, keeping 1400 of 28000 samples',
     'cut short: the archive ends inside its wave data, so 1,400 of its 28,000 samples are kept'],
    ['something else', null],
    ['skipping sequence ', null],
  ];
  for (const [note, plain] of cases) {
    assert.equal(plainNote(note), plain, note);
  }
});

test('the kind of each sound passed over, from its line and its notes', () => {
  const cases = [
    [record({ file: file(32000, 10, 64) }), null],
    [record({ file: file(32000, 10, 64), notes: ['looping not supported'] }), null],
    [record({ notes: ['skipping sequence'] }), 'sequence'],
    [record({ notes: ['looping not supported', 'only mono supported, has 2 channels, skipping'] }), 'stereo'],
    [record({ notes: ['only mono supported, has 4 channels, skipping'] }), 'channels'],
    [record({ notes: ['not GC ADPCM, skipping'] }), 'format'],
    [record({ notes: ["I don't get it ******SKIPPING******"] }), 'not-wave'],
    [record({ kind: EXTERNAL, line: 'P/S = f.brstm', group: null, external: 'f.brstm' }), 'external'],
    [record({ kind: UNPLACED, line: 'P/S where?[3]', group: null }), 'unplaced'],
    [record({ errors: 'error opening P/G/S.wav for writing\n' }), 'other'],
  ];
  for (const [sound, kind] of cases) {
    assert.equal(passedOverKind(sound), kind, JSON.stringify(sound));
  }
});

test('the closing sentence counts the sounds written and those passed over, by kind, for one and for many', () => {
  const written = (k) => record({ index: k, file: file(32000, 10, 64) });
  const sequence = record({ notes: ['skipping sequence'] });
  const stereo = record({ notes: ['only mono supported, has 2 channels, skipping'] });
  const external = record({ kind: EXTERNAL });
  assert.equal(runSummary('a.brsar', [written(0), written(1)], 2, 2), 'a.brsar: 2 of 2 sounds written as WAV files.');
  assert.equal(runSummary('a.brsar', [written(0), sequence, stereo, stereo, external], 5, 1),
               'a.brsar: 1 of 5 sounds written as WAV files; 4 passed over: a sequence, 2 stereo waves, a sound kept in a file of its own.');
  assert.equal(runSummary('a.brsar', [sequence], 1, 0), 'a.brsar: 0 of 1 sound written as WAV files; 1 passed over: a sequence.');
  assert.equal(runSummary('a.brsar', [written(0), written(1), written(2)], 3, 2),
               'a.brsar: 3 of 3 sounds written as WAV files. A later sound of the same name replaced one file, so the zip holds 2 files.');
  assert.equal(runSummary('a.brsar', [written(0), written(1), written(2)], 3, 1),
               'a.brsar: 3 of 3 sounds written as WAV files. Later sounds of the same names replaced 2 files, so the zip holds 1 file.');
  assert.equal(runSummary('a.brsar', [], 0, 0), 'a.brsar lists no sounds.');
});

test('the filter\'s words: any order, any case, a slash with spaces or without', () => {
  const text = searchable(['PLAYER_SE/GROUP_MENU/SE_MENU_BEEP', 'SE_MENU_BEEP', 'PLAYER_SE / GROUP_MENU',
    'looping not supported', 'loops in the game: written once, without its loop'].join('\n'));
  const cases = [
    ['menu beep', true], ['BEEP Menu', true], ['player_se / group_menu', true], ['PLAYER_SE/GROUP_MENU', true],
    ['PLAYER_SE  /  GROUP_MENU  se_menu', true], ['loops', true], ['looping supported', true], ['', true], ['   ', true],
    ['menu jump', false], ['group_menu/player_se', false], ['stereo', false],
  ];
  for (const [typed, found] of cases) {
    assert.equal(holdsAll(text, queryWords(typed)), found, JSON.stringify(typed));
  }
  assert.deepEqual(queryWords('  A / b  c '), ['a/b', 'c']);
});

test('orders: names with their numbers in order, lengths and sizes only for sounds with a file', () => {
  assert.ok(nameKey('NOISE_2') < nameKey('noise_10'));
  assert.ok(nameKey('a') < nameKey('B'));
  const withFile = record({ name: 'S', file: file(32000, 48000, 96044) });
  assert.equal(orderValue(withFile, 'length'), 1.5);
  assert.equal(orderValue(withFile, 'size'), 96044);
  assert.equal(orderValue(record({ file: file(0, 10, 64) }), 'length'), null, 'a rate of 0 gives no length');
  assert.equal(orderValue(record({}), 'size'), null);
  assert.equal(orderValue(record({ name: null, line: 'P/S where?[1]' }), 'name'), nameKey('P/S where?[1]'));

  const sounds = [
    { index: 0, value: 3 }, { index: 1, value: null }, { index: 2, value: 1 }, { index: 3, value: 3 }, { index: 4, value: null },
    { index: 5, value: 2 },
  ];
  const sorted = (order, reversed) => [...sounds].sort(compareSounds(order, reversed)).map((sound) => sound.index);
  assert.deepEqual(sorted('size', false), [2, 5, 0, 3, 1, 4]);
  assert.deepEqual(sorted('size', true), [0, 3, 5, 2, 1, 4], 'reversed: ties and sounds without a value as before');
  assert.deepEqual(sorted('report', false), [0, 1, 2, 3, 4, 5]);
  assert.deepEqual(sorted('report', true), [5, 4, 3, 2, 1, 0]);
});

test('groups: by player and group as the row shows them, apart for kept in files and placed in no group', () => {
  const a = groupOf(record({ player: 'P', group: 'G' }));
  assert.deepEqual([a.player, a.group], ['P', 'G']);
  assert.equal(groupOf(record({ player: 'P', group: 'G', name: 'other' })).key, a.key);
  assert.notEqual(groupOf(record({ player: 'P', group: 'H' })).key, a.key);
  assert.notEqual(groupOf(record({ player: 'P/G', group: '' })).key, groupOf(record({ player: 'P', group: '/G' })).key);
  const external = groupOf(record({ kind: EXTERNAL, player: 'P', group: null }));
  const unplaced = groupOf(record({ kind: UNPLACED, player: 'P', group: null }));
  assert.deepEqual([external.group, unplaced.group], ['', '']);
  assert.equal(new Set([a.key, external.key, unplaced.key]).size, 3);
});

test('a file the tool does not take for an archive: the words say only what its first bytes show', () => {
  const refused = "not any .brsar I've ever seen\n";
  const run = (start) => ({ name: 'x.brsar', size: 64, visited: 0, head: { soundCount: null, chunks: 0, opened: false }, start: Uint8Array.from(start) });
  const rsar = [0x52, 0x53, 0x41, 0x52];
  const cases = [
    [[...rsar, 0, 0, 0, 0], 'x.brsar is not a Wii sound archive (.brsar): it begins with "RSAR" as one does, but the two bytes after it are 00 00, not the byte-order mark FE FF that every archive has there.'],
    [[...rsar, 0xff, 0xfe, 0, 1], 'x.brsar is not a Wii sound archive (.brsar): it begins with "RSAR" as one does, but the two bytes after it are FF FE, not the byte-order mark FE FF that every archive has there.'],
    [[...rsar, 0xfe, 0x00], 'x.brsar is not a Wii sound archive (.brsar): it begins with "RSAR" as one does, but the two bytes after it are FE 00, not the byte-order mark FE FF that every archive has there.'],
    [[0x52, 0x53, 0x41, 0x53, 0xfe, 0xff], 'x.brsar is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".'],
    [[...new TextEncoder().encode('These are notes')], 'x.brsar is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".'],
    // Its first bytes unknown (the page could not read them): nothing is said of them.
    [[], 'x.brsar is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".'],
  ];
  for (const [start, words] of cases) {
    assert.equal(stopWords(run(start), refused, 0), words, `first bytes ${start}`);
  }
});

test('a name may break after an underscore or a slash of a run longer than a row\'s line takes, and nowhere else', () => {
  // An element of the document as putName fills it: its text, a <wbr> written as |.
  globalThis.document ??= { createElement: (tag) => ({ tag }) };
  const shown = (text, shortest) => {
    const parts = [];
    const element = {
      set textContent(value) {
        parts.length = 0;
      },
      get firstChild() {
        return parts[0] ?? null;
      },
      append: (...added) => parts.push(...added),
    };
    putName(element, text, shortest);
    return parts.map((part) => (typeof part === 'string' ? part : `|${part.tag}|`)).join('');
  };
  const long = 'A'.repeat(SHORT_NAME - 2);
  const cases = [
    ['SE_MENU_BEEP', undefined, 'SE_MENU_BEEP'],
    [`${long}_B`, undefined, `${long}_B`],
    [`${long}_BC`, undefined, `${long}_|wbr|BC`],
    ['SE_MENU_BEEP', 0, 'SE_|wbr|MENU_|wbr|BEEP'],
    ['PLAYER_SE/GROUP_MENU/SE_MENU_BEEP.wav', 0, 'PLAYER_|wbr|SE/|wbr|GROUP_|wbr|MENU/|wbr|SE_|wbr|MENU_|wbr|BEEP.wav'],
    // Runs between spaces apart; none at a run's end; a name that holds a line break keeps it.
    ['PLAYER_SE / GROUP_MENU', undefined, 'PLAYER_SE / GROUP_MENU'],
    ['SE_ a_b', 0, 'SE_ a_|wbr|b'],
    ['__x_', 0, '_|wbr|_|wbr|x_'],
    ['A_B\nC_D', 0, 'A_|wbr|B\nC_|wbr|D'],
    ['', 0, ''],
  ];
  for (const [text, shortest, expected] of cases) {
    assert.equal(shown(text, shortest), expected, `${JSON.stringify(text)} (${shortest})`);
  }
});
