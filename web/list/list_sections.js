// Where the rows of the list stand, apart from the document: in sections (all rows in one, or
// one for each group, in the order the groups first come in the report), each in the order
// chosen, cut into blocks of about ROWS_PER_BLOCK; which rows the filter's words leave, how many
// each block and section shows, and the rows and headings shown, in order, that the keys move
// through. The list's view (sound_list.js) puts into the document only the blocks near the view.

import { compareSounds, ORDERS } from './order.js';
import { holdsAll, initialsNeeded } from './search.js';
import { searchInitials, searchText } from './sound_rows.js';

// Rows in a block as the rows are put together; a block that rows are added to is split in two
// once it holds twice as many.
export const ROWS_PER_BLOCK = 64;

// The index of the first item of sorted (in compare's order) that comes after item.
export function placeAfter(sorted, item, compare) {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (compare(sorted[middle], item) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// A block of a section's rows: its rows in order, and how many of them the filter shows.
function newBlock(section, rows = []) {
  return { section, rows, visible: 0 };
}

export function createListSections() {
  let sections = [];
  let order = 'report';
  let reversed = false;
  let byGroup = false;
  let compare = compareSounds(order, reversed);
  let words = [];
  // The rows and headings shown, in order; made again when that changes.
  let shown = null;

  // A section for the rows of group (null: every row, with no heading).
  function newSection(group) {
    const section = { group, rows: [], blocks: [], folded: false, shownCount: 0, head: null };
    if (group !== null) {
      section.head = { isHead: true, section };
    }
    return section;
  }

  // The initials the rows must have for the words (see search.js).
  let needed = 0;
  const matches = (row) => words.length === 0 || ((searchInitials(row) & needed) === needed && holdsAll(searchText(row), words));

  // Counts the block's rows the filter shows, and marks each row.
  function count(block) {
    let visible = 0;
    for (const row of block.rows) {
      row.match = matches(row);
      visible += row.match ? 1 : 0;
    }
    block.visible = visible;
  }

  function countSection(section) {
    section.shownCount = section.blocks.reduce((sum, block) => sum + block.visible, 0);
  }

  // Cuts the section's rows (in their order) into blocks.
  function cut(section) {
    section.blocks = [];
    for (let k = 0; k < section.rows.length; k += ROWS_PER_BLOCK) {
      const block = newBlock(section, section.rows.slice(k, k + ROWS_PER_BLOCK));
      for (const row of block.rows) {
        row.block = block;
        row.section = section;
      }
      count(block);
      section.blocks.push(block);
    }
    countSection(section);
  }

  const api = {
    // The order and grouping as the controls say: order one of ORDERS (else the report's).
    setOrder(next, isReversed, isGrouped) {
      order = ORDERS.includes(next) ? next : 'report';
      reversed = isReversed;
      byGroup = isGrouped;
      compare = compareSounds(order, reversed);
    },
    get order() {
      return order;
    },
    // The sections for rows (in the report's order) as they stand: all of them put together anew.
    arrange(rows) {
      const folded = new Set(sections.filter((section) => section.folded).map((section) => section.group?.key));
      sections = [];
      const sectionOf = new Map();
      for (const row of rows) {
        const key = byGroup ? row.group.key : '';
        let section = sectionOf.get(key);
        if (section === undefined) {
          section = newSection(byGroup ? row.group : null);
          section.folded = byGroup && folded.has(key);
          sectionOf.set(key, section);
          sections.push(section);
        }
        section.rows.push(row);
      }
      for (const section of sections) {
        if (order !== 'report' || reversed) {
          section.rows.sort(compare);
        }
        cut(section);
      }
      shown = null;
      return sections;
    },
    // Puts a new row in its place: where the order has it among the rows of its section. What
    // changed: { section (made for it, or null), block (made for it, or null), split (the block
    // that was cut in two, and the second half: [block, second], or null) }.
    place(row) {
      const changed = { section: null, block: null, split: null };
      let section = byGroup ? sections.find((candidate) => candidate.group.key === row.group.key) : sections[0];
      if (section === undefined) {
        section = newSection(byGroup ? row.group : null);
        sections.push(section);
        changed.section = section;
      }
      const inReportOrder = order === 'report' && !reversed;
      const at = inReportOrder ? section.rows.length : placeAfter(section.rows, row, compare);
      section.rows.splice(at, 0, row);
      row.section = section;
      // The block that holds that place: the last one for a row at the end, or a new one after
      // it once it is full.
      let block = null;
      let before = 0;
      for (const candidate of section.blocks) {
        if (at <= before + candidate.rows.length) {
          block = candidate;
          break;
        }
        before += candidate.rows.length;
      }
      const last = section.blocks[section.blocks.length - 1];
      if (block === null || (block === last && at === before + block.rows.length && block.rows.length >= ROWS_PER_BLOCK)) {
        before += block === null ? 0 : block.rows.length;
        block = newBlock(section);
        section.blocks.push(block);
        changed.block = block;
      }
      block.rows.splice(at - before, 0, row);
      row.block = block;
      row.match = matches(row);
      block.visible += row.match ? 1 : 0;
      if (block.rows.length > 2 * ROWS_PER_BLOCK) {
        const second = newBlock(section, block.rows.slice(block.rows.length >> 1));
        block.rows = block.rows.slice(0, block.rows.length >> 1);
        for (const moved of second.rows) {
          moved.block = second;
        }
        // The second half stands right after the first, wherever that is.
        section.blocks.splice(section.blocks.indexOf(block) + 1, 0, second);
        count(block);
        count(second);
        changed.split = [block, second];
      }
      countSection(section);
      shown = null;
      return changed;
    },
    // The filter's words (see search.js): every row counted again.
    setWords(next) {
      words = next;
      needed = initialsNeeded(words);
      for (const section of sections) {
        section.blocks.forEach(count);
        countSection(section);
      }
      shown = null;
    },
    get filtering() {
      return words.length > 0;
    },
    // The filter's words now.
    get words() {
      return words;
    },
    // Folds the section (its rows not shown), or unfolds it; whether that changed anything.
    fold(section, folded) {
      if (section.head === null || section.folded === folded) {
        return false;
      }
      section.folded = folded;
      shown = null;
      return true;
    },
    get sections() {
      return sections;
    },
    // The blocks of every section, in order.
    blocks: () => sections.flatMap((section) => section.blocks),
    // The blocks on either side of block in its section.
    sidesOf(block) {
      const { blocks } = block.section;
      const at = blocks.indexOf(block);
      return [blocks[at - 1], blocks[at + 1]];
    },
    // The rows and headings shown, in order, each with its place (item.at): a folded group shows
    // its heading alone, a group the filter leaves nothing of shows nothing.
    items() {
      if (shown === null) {
        shown = [];
        for (const section of sections) {
          if (section.head !== null) {
            if (section.shownCount === 0) {
              continue;
            }
            shown.push(section.head);
          }
          if (!section.folded) {
            for (const row of section.rows) {
              if (row.match) {
                shown.push(row);
              }
            }
          }
        }
        shown.forEach((item, k) => {
          item.at = k;
        });
      }
      return shown;
    },
    // Whether item (a row or a heading) is shown.
    isShown: (item) => api.items()[item.at] === item,
    // The count of rows shown.
    get shownRows() {
      return sections.reduce((sum, section) => sum + section.shownCount, 0);
    },
    // A new run: no sections.
    reset() {
      sections = [];
      shown = null;
    },
  };
  return api;
}
