// The blocks of rows near the view. Only they are in the document: every other block is an empty
// stand-in of its height, so that the list's memory and the time it takes to lay it out do not
// grow with the archive (Firefox kept 17 KB for each row in the document: 473 MiB more for the
// 28,571 sounds of the 1 GiB bench archive). The browser says when a block comes near the view
// and when it goes far (content-visibility); a block near it, and the blocks beside it, get their
// rows, each with its controls and its thumbnail (whose envelope the makers work out then), and a
// block far from it gives them up again, but for the rows the list's Tab stop and the current row
// are on. A list of up to ROWS_ALWAYS_IN rows has all of them in the document.

import { element } from './row_elements.js';

// The height a row is taken to have before any row has been laid out, in CSS pixels.
const ROW_HEIGHT_GUESS = 57;
// A list of this many rows or fewer has all of them in the document, so that the browser's find
// sees every one; a longer one only the blocks near the view.
const ROWS_ALWAYS_IN = 512;
// How long the list rests after a scroll before the thumbnails that came meanwhile are drawn.
const THUMBNAILS_AFTER_MS = 120;
// How many screens below the view's end a change of the filter's words fills at once.
const SCREENS_BELOW_FILLED = 1;
// How many screens further on such a block may still be near the view as the browser sees it.
const SCREENS_NEAR_BELOW = 2;

// Whether an element is in the window's view at all.
export function inView(target) {
  const box = target.getBoundingClientRect();
  return box.bottom > 0 && box.top < window.innerHeight && box.height > 0;
}

// The blocks of list, where (list_sections.js) says where they stand; rows (row_elements.js) makes
// and drops their rows' elements. Hooks: rowCount() (the list's rows, or the rows it is to have
// when that is known and more), held(row) (whether the row must stay in the document: the list's
// Tab stop, the current row or the focused one).
export function createListBlocks(list, where, rows, hooks) {
  // Thumbnails of rows that came into the document while the list was being scrolled are drawn
  // (and their envelopes asked of the makers) once it has rested for THUMBNAILS_AFTER_MS, if
  // they are still in it: a row flicked past is not drawn. Each thumbnail drawn left its path
  // data for the collectors, and scrolling through the 28,571 rows of the 1 GiB bench archive left
  // Chromium holding some 300 MiB of them.
  let lastScroll = -Infinity;
  const pending = new Set();
  let pendingTimer = 0;
  const drawPending = () => {
    pendingTimer = 0;
    const rest = performance.now() - lastScroll;
    if (rest < THUMBNAILS_AFTER_MS) {
      pendingTimer = setTimeout(drawPending, THUMBNAILS_AFTER_MS - rest);
      return;
    }
    for (const row of pending) {
      if (row.element !== null && row.element !== undefined) {
        rows.drawWave(row);
      }
    }
    pending.clear();
  };
  window.addEventListener('scroll', () => {
    lastScroll = performance.now();
  }, { passive: true });
  const draw = (row) => {
    if (performance.now() - lastScroll >= THUMBNAILS_AFTER_MS) {
      rows.drawWave(row);
      return;
    }
    pending.add(row);
    pendingTimer ||= setTimeout(drawPending, THUMBNAILS_AFTER_MS);
  };

  // The height of a row as the rows laid out so far have it, on average.
  let rowHeight = ROW_HEIGHT_GUESS;
  let measured = { rows: 0, height: 0 };

  // The stand-in of a new block, in its section's place. A block keeps its stand-in (element)
  // and whether its rows are in it (filled).
  function blockElement(block) {
    const made = element('div', 'block');
    made.setAttribute('role', 'none');
    made.block = block;
    Object.assign(block, { element: made, filled: false, near: false, height: null });
    return made;
  }

  // The height of a block that is not in the document: its rows as high as they were when it
  // was, or as the rows laid out have been on average.
  function standInHeight(block) {
    const each = block.height !== null && block.heightRows > 0 ? block.height / block.heightRows : rowHeight;
    return Math.round(block.visible * each);
  }

  function sizeStandIn(block) {
    block.element.style.height = `${standInHeight(block)}px`;
    block.element.hidden = block.visible === 0;
  }

  // Puts a block's rows that the filter shows into its element and draws their thumbnails. A row
  // the filter hides gets no element: under a filter that leaves a row or two of each block, the
  // blocks in view held dozens of rows each that were made, drawn and dropped unseen (some 1,400
  // thumbnails asked for by one keystroke on the 1 GiB bench archive).
  function fill(block) {
    if (block.filled) {
      return;
    }
    block.filled = true;
    const made = document.createDocumentFragment();
    const drawn = [];
    for (const row of block.rows) {
      if (row.match || hooks.held(row)) {
        made.append(rows.make(row));
        drawn.push(row);
      }
    }
    block.element.append(made);
    block.element.style.height = '';
    block.element.hidden = block.visible === 0;
    drawn.forEach(draw);
  }

  // The row's element, made and put in its place among those of its block's rows (which is in
  // the document), and its thumbnail drawn.
  function placeElement(block, row) {
    const at = block.rows.indexOf(row);
    let next = null;
    for (let k = at + 1; k < block.rows.length && next === null; k++) {
      next = block.rows[k].element ?? null;
    }
    block.element.insertBefore(rows.make(row), next);
    draw(row);
  }

  // Whether the block's rows must stay in the document: they are all of a short list, or one
  // of them is held there.
  const pinned = (block) => hooks.rowCount() <= ROWS_ALWAYS_IN || block.rows.some(hooks.held);

  // Takes a block's rows out of the document, leaving a stand-in of the height they had.
  function empty(block, measure = true) {
    if (!block.filled || pinned(block)) {
      return;
    }
    if (measure && !block.element.hidden && block.visible > 0) {
      block.height = block.element.offsetHeight;
      block.heightRows = block.visible;
      measured = { rows: measured.rows + block.visible, height: measured.height + block.height };
      rowHeight = measured.height / measured.rows;
    }
    block.filled = false;
    // Most rows of a block under a filter have no element to give up.
    for (const row of block.rows) {
      if (row.element !== null && row.element !== undefined) {
        rows.drop(row);
      }
    }
    sizeStandIn(block);
  }

  // Puts the block's rows, and those of the blocks beside it, into the document; with later,
  // the blocks beside it each in a task of its own after this one.
  function bringNear(block, later = false) {
    fill(block);
    for (const side of where.sidesOf(block)) {
      if (side !== undefined) {
        if (later) {
          fillLater(side);
        } else {
          fill(side);
        }
      }
    }
  }

  // Blocks to be filled, each in a task of its own: while the walk goes on, a worker's read of
  // the picked file waits for the page's thread in WebKit, and the first screen's three blocks
  // filled in one task held the walk up by as long as they took (70 ms).
  const fillQueue = [];
  function fillLater(block) {
    if (block.filled || fillQueue.includes(block)) {
      return;
    }
    fillQueue.push(block);
    if (fillQueue.length === 1) {
      setTimeout(fillNext, 0);
    }
  }
  function fillNext() {
    const block = fillQueue.shift();
    if (block !== undefined && block.element.isConnected) {
      fill(block);
    }
    if (fillQueue.length > 0) {
      setTimeout(fillNext, 0);
    }
  }

  // A block comes near the view, or goes far from it. One far from it gives up its rows unless
  // a block beside it is near.
  list.addEventListener('contentvisibilityautostatechange', (event) => {
    const block = event.target.block;
    if (block === undefined || block.element !== event.target) {
      return;
    }
    block.near = !event.skipped;
    if (block.near) {
      bringNear(block);
    } else {
      for (const candidate of [block, ...where.sidesOf(block)]) {
        if (candidate !== undefined && !candidate.near && !where.sidesOf(candidate).some((side) => side?.near)) {
          empty(candidate);
        }
      }
    }
  }, true);

  // The row in the document (its block filled), so that it can take the focus or be scrolled to.
  function ensureRow(row) {
    if (row.element === null || row.element === undefined) {
      fill(row.block);
    }
    // A row the filter hides, in a block in the document: its element, hidden.
    if (row.element === null || row.element === undefined) {
      placeElement(row.block, row);
    }
    return row.element;
  }

  // The blocks in view, and those beside them, filled now: the browser would say they are near
  // only after the frame is drawn (and a block it then says is far keeps its rows while one in
  // view is beside it). Every block of a short list is. The blocks shown stand in the document's
  // order, so the first one in view is found by halves: each block looked at costs a layout once
  // a block was filled before it (WebKit spent 20 ms on each of the 32 slices of rows that the
  // 256 MiB bench archive's run came in, looking at every block), and only the blocks in view
  // are looked at after it.
  function fillInView(sidesLater = false) {
    const blocks = where.blocks();
    if (hooks.rowCount() <= ROWS_ALWAYS_IN) {
      blocks.forEach(fill);
    }
    const shown = blocks.filter((block) => !block.element.hidden && !block.section.folded);
    let low = 0;
    let high = shown.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (shown[middle].element.getBoundingClientRect().bottom > 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    let k = low;
    for (; k < shown.length && inView(shown[k].element); k++) {
      shown[k].near = true;
      bringNear(shown[k], sidesLater);
    }
    // The last block in view, unless the list ends in it (or before the view's end).
    lastInView = k > low && k < shown.length ? shown[k - 1] : null;
    touched = new Set();
  }

  // The blocks given rows or made since the blocks in view were last filled, and the last of
  // those in view then (null: none, or the list ended in the view).
  let touched = new Set();
  let lastInView = null;
  const touch = (block) => {
    touched.add(block);
  };

  // The same, after rows came into the list: where every block they went into stands after the
  // last block in view, the blocks in view have not moved and none comes into view, and nothing
  // is looked at (WebKit laid the whole list out again for every slice of rows a run came in).
  function fillInViewAfterRows() {
    if (lastInView !== null && touched.size > 0 && hooks.rowCount() > ROWS_ALWAYS_IN) {
      const blocks = where.blocks();
      const last = blocks.indexOf(lastInView);
      if (last >= 0 && blocks.every((block, at) => at > last || !touched.has(block))) {
        touched = new Set();
        return;
      }
    }
    fillInView(true);
  }

  // A new row of its block (where it stands among the block's rows): in the block's element
  // when the block is in the document, else counted in its stand-in's height.
  function putRow(row) {
    const { block } = row;
    touch(block);
    if (block.filled) {
      if (row.match) {
        placeElement(block, row);
      }
      block.element.hidden = block.visible === 0;
    } else {
      sizeStandIn(block);
    }
  }

  // The block the new row went into was cut in two, first and second (list_sections.js): the
  // row goes where it stands, and the second half's rows into the new block after the first.
  function putRowInSplit(row, [first, second]) {
    touch(first);
    touch(second);
    first.element.after(blockElement(second));
    if (first.filled) {
      second.filled = true;
      for (const moved of second.rows) {
        if (moved !== row && moved.element !== null && moved.element !== undefined) {
          second.element.append(moved.element);
        }
      }
    }
    putRow(row);
    for (const part of [first, second]) {
      if (part.filled) {
        part.element.hidden = part.visible === 0;
      } else {
        sizeStandIn(part);
      }
    }
  }

  // Shows the rows in the document that the filter leaves and hides the others, and sizes the
  // stand-ins for what they stand for now.
  function showMatches() {
    const blocks = where.blocks();
    // Where the first block near the view stands, read before anything changes. The blocks near
    // the view that the rows now shown put more than a screen below its end give up their rows,
    // and are filled again after the next frame: under words that showed a row or two of each
    // block, a view held dozens of blocks, and one Backspace on the 1 GiB bench archive then
    // filled them all (2,076 rows made, 279 ms in Chromium). A block the filter hid while it was
    // near stays so (a hidden element gets no word of coming near or going far), and takes its
    // rows from where the first one shown stands.
    const cut = hooks.rowCount() > ROWS_ALWAYS_IN;
    const first = cut ? blocks.find((block) => block.filled && block.near) : undefined;
    const measured = cut ? blocks.find((block) => block.filled && block.near && !block.element.hidden) : undefined;
    let top = measured === undefined ? 0 : measured.element.getBoundingClientRect().top;
    let counting = false;
    const limit = innerHeight * (1 + SCREENS_BELOW_FILLED);
    const later = [];
    for (const block of blocks) {
      // A block in the document far from the view gives up its rows rather than take those the
      // filter now shows: the blocks filled under earlier words are not made again (a filter
      // that showed nothing, and then much, filled every block still held, 35 ms of rows for
      // one keystroke). Its rows' heights are those of the last words, so it is not measured.
      if (block.filled && !block.near) {
        empty(block, false);
      }
      counting ||= block === first;
      if (counting && block.filled) {
        if (top > limit) {
          empty(block, false);
          // One within the browser's reach of the view is filled after the frame; one further
          // on is far (a block hidden while near heard nothing since, and hears of coming near
          // once it is shown).
          if (!block.filled && top <= limit + SCREENS_NEAR_BELOW * innerHeight) {
            later.push(block);
          } else if (!block.filled) {
            block.near = false;
          }
        }
        top += block.visible * rowHeight;
      }
      if (block.filled) {
        for (const row of block.rows) {
          const has = row.element !== null && row.element !== undefined;
          if (row.match && !has) {
            placeElement(block, row);
          } else if (has && !row.match && !hooks.held(row)) {
            rows.drop(row);
          } else if (has && row.element.hidden === row.match) {
            row.element.hidden = !row.match;
          }
        }
        block.element.hidden = block.visible === 0;
      } else {
        sizeStandIn(block);
      }
    }
    if (later.length > 0) {
      requestAnimationFrame(() => setTimeout(() => later.forEach(fillLater), 0));
    }
  }

  return {
    element: blockElement,
    sizeStandIn,
    fill,
    ensureRow,
    fillInView,
    fillInViewAfterRows,
    putRow,
    putRowInSplit,
    showMatches,
    // The height of a row, on average, as laid out so far.
    get rowHeight() {
      return rowHeight;
    },
  };
}
