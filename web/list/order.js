// The orders of the list and its groups: the report's (the default), by name, by length and by
// size, each one way or the other, ties always in the report's order; and the group a sound
// stands under when the list is grouped, by player and group as its row shows them.

import { LINE_EXTERNAL, LINE_PLACED, LINE_UNPLACED } from './lines.js';

// The orders the list can take, as the sort control names them.
export const ORDERS = ['report', 'name', 'length', 'size'];

// A name as the name order compares it: letter case ignored, and runs of digits padded so that
// NOISE_2 comes before NOISE_10.
export function nameKey(name) {
  return name.toLowerCase().replace(/\d+/g, (digits) => digits.padStart(16, '0'));
}

// The value a sound is ordered by in an order other than the report's; null when it has none
// (no file was written for it, so it has no length or size).
export function orderValue(record, order) {
  if (order === 'name') {
    return nameKey(record.name ?? record.line);
  }
  const file = record.file;
  if (file === null) {
    return null;
  }
  if (order === 'length') {
    return file.rate > 0 ? file.samples / file.rate : null;
  }
  return file.size;
}

// A comparison of two sounds (each { index, value }: its place in the report and its
// orderValue) in order, reversed or not: sounds without a value last either way, ties in the
// report's order.
export function compareSounds(order, reversed) {
  if (order === 'report') {
    return reversed ? (a, b) => b.index - a.index : (a, b) => a.index - b.index;
  }
  const sign = reversed ? -1 : 1;
  return (a, b) => {
    if (a.value !== b.value) {
      if (a.value === null || b.value === null) {
        return a.value === null ? 1 : -1;
      }
      return (a.value < b.value ? -1 : 1) * sign;
    }
    return a.index - b.index;
  };
}

// The group a sound stands under: a key, and its player and group as its row shows them (the
// group empty for a sound placed in no group or kept in a file of its own).
export function groupOf(record) {
  const player = record.player ?? '';
  if (record.kind === LINE_PLACED) {
    return { key: `p\u0000${player}\u0000${record.group ?? ''}`, player, group: record.group ?? '', kind: record.kind };
  }
  if (record.kind === LINE_EXTERNAL || record.kind === LINE_UNPLACED) {
    return { key: `${record.kind}\u0000${player}`, player, group: '', kind: record.kind };
  }
  return { key: 'unfinished', player: '', group: '', kind: record.kind };
}
