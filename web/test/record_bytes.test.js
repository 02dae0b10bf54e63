// The walker's records packed into bytes and read back by the page: every field as it was, text
// of any kind exactly, and names that come again made once.

import test from 'node:test';
import assert from 'node:assert/strict';

import { createRecordPacker, readRecords } from '../run/record_bytes.js';

const file = (fields) => ({ path: 'P/G/S.wav', size: 44, rate: 0, samples: 0, frame: 0, coefficients: [], modified: 0, ...fields });
const record = (fields) => ({
  index: 0, kind: 0, line: '', player: null, group: null, name: null, external: null,
  notes: [], errors: '', opened: null, file: null, ...fields,
});

test('records read back as they were packed', () => {
  const long = 'x'.repeat(20000) + 'é' + 'y'.repeat(9000);
  const records = [
    record({ index: 0, kind: -1, line: 'a line not finished' }),
    record({
      index: 7, kind: 2, line: 'Snd/Grp/Ünïcödé ✓', player: 'Snd', group: 'Grp', name: 'Ünïcödé ✓', notes: ['\tnote one', 'two'],
      errors: 'warning: odd\n', opened: 'Snd/Grp/Ünïcödé ✓.wav',
      file: file({ path: 'Snd/Grp/Ünïcödé ✓.wav', size: 3_800_000_044, rate: 32000, samples: 1_900_000_000, frame: 1_090_000_001, coefficients: [-32768, 32767, 0, -1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16], modified: 1_798_761_600_123 }),
    }),
    // A byte that was not UTF-8, a lone surrogate, odd lengths and empty text.
    record({ index: 8, kind: 1, line: '\ufffd\ud800a', player: '', group: 'b', name: 'abc', external: 'ext.brstm', errors: '' }),
    // A file written under another path than the one opened, and one opened with none written.
    record({ index: 9, opened: 'P/G/S.wav', file: file({ path: 'P/G/T.wav' }) }),
    record({ index: 10, opened: 'P/G/U.wav', file: null }),
    record({ index: 4_000_000_000, line: long, notes: [long, ''], errors: long }),
  ];
  const packer = createRecordPacker();
  records.forEach(packer.add);
  const bytes = packer.take();
  assert.equal(bytes.byteOffset, 0, 'a buffer of its own');
  assert.equal(bytes.buffer.byteLength, bytes.length);
  assert.deepStrictEqual(readRecords(bytes), records);
  assert.equal(packer.take(), null, 'nothing more to take');
});

test('a long text reads back as it was, packed first into a new packer\'s buffer', () => {
  // A text of code units past a byte's takes two bytes a unit, and the first buffer holds
  // 64 KiB: the wide ones must have room for both bytes.
  const texts = ['x'.repeat(70000), '\u0100'.repeat(40000), `${'y'.repeat(30000)}\u0100${'z'.repeat(20000)}`, '\u3042'.repeat(32767) + 'é'];
  for (const text of texts) {
    const packer = createRecordPacker();
    const packed = record({ line: text, errors: text.slice(0, 3) });
    packer.add(packed);
    assert.deepStrictEqual(readRecords(packer.take()), [packed], `${text.length} units from ${text.charCodeAt(0).toString(16)}`);
  }
});

test('each take holds the records since the last, and repeated names are made once', () => {
  const packer = createRecordPacker();
  const seen = new Map();
  const named = (index) => record({ index, player: `Player ${index % 2}`, group: 'Group', name: `S${index}` });
  packer.add(named(0));
  packer.add(named(1));
  const first = readRecords(packer.take(), seen);
  packer.add(named(2));
  const second = readRecords(packer.take(), seen);
  assert.deepStrictEqual([...first, ...second], [0, 1, 2].map(named));
  assert.deepEqual([...seen.keys()].sort(), ['Group', 'Player 0', 'Player 1']);
});
