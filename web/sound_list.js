// The list of sounds: one row for each sound the tool's walk visited, with its names and notes,
// and for a sound the run wrote its length, rate and size, a button that plays it, a thumbnail
// of its waveform, a link that saves it and a box that chooses it for a zip of the chosen files.
// A row gets its file from the run (the file the tool closed while it was at that sound), never
// from its name. The list can be put in another order (name, length, size, either way) and stand
// in groups by player and group, each group folded or chosen at once; the filter shows the rows
// that hold every word typed. The list is one stop of the Tab key: the arrow keys, Home, End,
// Page Up and Page Down move the current row (the one the detail panel shows), Enter plays it.
//
// Every row is in the document, so that the browser's find and screen readers see them all;
// rows go in blocks of about ROWS_PER_BLOCK that are not laid out while far out of view
// (content-visibility); a block's rows get their controls and thumbnails when the browser says
// it has come near, and the thumbnails are given up when it goes far away again. A row's file
// comes from whichever worker of the run made it: the row shows its length, rate and size as
// soon as the walk has come to it, that its file is coming, and plays, saves and chooses it once
// its bytes are here.

import { plainNote } from './words.js';
import { formatBytes, formatCount, formatLength, plural } from './format.js';
import { LINE_EXTERNAL, LINE_PLACED, LINE_UNPLACED } from './lines.js';
import { ORDERS, compareSounds, groupOf, orderValue } from './order.js';
import { holdsAll, queryWords, searchable } from './search.js';
import { zipBlob, zipEntry } from './zip.js';
// The thumbnail's size in CSS pixels; it is drawn at the screen's own resolution.
const WAVE_WIDTH = 144;
const WAVE_HEIGHT = 32;
// A thumbnail's envelope holds the top 8 bits of each sample.
const ENVELOPE_FULL_SCALE = 128;
// Rows in a block of the list as it is put together; a block that rows are added to is split
// in two once it holds twice as many.
const ROWS_PER_BLOCK = 64;
// Rows are made in slices of this many, so that a long report never holds the page up long.
const ROWS_PER_SLICE = 500;

// The columns of a thumbnail at this screen's resolution: the tool workers work out the
// envelopes at that many columns.
export function waveColumns() {
  return WAVE_WIDTH * Math.max(1, Math.round(window.devicePixelRatio || 1));
}

// A thumbnail: a picture of two paths, the part played so far and the rest, drawn in the
// theme's inks by the style. (A canvas per row kept its pixels after it was given up: Chromium
// held 600 MiB more once a list of 7,000 had been scrolled through.)
const SVG = 'http://www.w3.org/2000/svg';
const thumbnail = (() => {
  const picture = document.createElementNS(SVG, 'svg');
  picture.setAttribute('class', 'wave');
  picture.setAttribute('aria-hidden', 'true');
  picture.setAttribute('focusable', 'false');
  picture.setAttribute('preserveAspectRatio', 'none');
  for (const part of ['played', 'rest']) {
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('class', part);
    picture.append(path);
  }
  return picture;
})();

// An element with a class and text.
function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) {
    made.className = className;
  }
  if (text !== undefined) {
    made.textContent = text;
  }
  return made;
}

// Makes link's address only when it is first about to be used (pointed at, focused or
// clicked), by calling ready: an object URL costs the browser a call, and Firefox a copy of the
// blob into another process, whether or not the link is ever used.
export function readyWhenUsed(link, ready) {
  for (const event of ['pointerenter', 'focus', 'click']) {
    link.addEventListener(event, ready);
  }
}

// The controls of a row, copied for each: the list is one stop of the Tab key, so the controls
// of its rows are reached by pointer or by the list's keys, not by Tab.
const playButton = (() => {
  const button = document.createElement('button');
  button.className = 'play';
  button.type = 'button';
  button.tabIndex = -1;
  button.setAttribute('aria-pressed', 'false');
  return button;
})();

// What a row's line says of where its sound is.
function whereOf(record) {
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

// A group's heading.
function groupLabel(group) {
  if (group.kind === LINE_PLACED) {
    return `${group.player} / ${group.group}`;
  }
  if (group.kind === LINE_EXTERNAL) {
    return `${group.player} · kept in files of their own`;
  }
  if (group.kind === LINE_UNPLACED) {
    return `${group.player} · in no group`;
  }
  return 'lines not finished';
}

// The index of the first item of sorted (in compare's order) that comes after item.
function placeAfter(sorted, item, compare) {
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

export function createSoundList(parts, hooks) {
  const { panel, list, filter, shown, chooseShown, chooseNone, downloadChosen, sort, reverse, grouped, keysButton,
    keys } = parts;
  // The rows of this run in the report's order, and the sections they stand in: one without a
  // heading, or one per group.
  let rows = [];
  let sections = [];
  // The files made, by the index of the sound that wrote them, and the row of each path opened
  // to write, for a later sound that writes the same path again; rows by index.
  let files = new Map();
  let rowOfPath = new Map();
  let rowOfIndex = [];
  let chosen = new Set();
  let words = [];
  // The current row, and the row or group heading the list's Tab stop is on.
  let current = null;
  let focusItem = null;
  // The rows and headings shown, in order, for the keys; made again when that changes.
  let shownItems = null;
  // Records waiting to be made into rows.
  let waiting = [];
  let making = false;
  let base = 'archive';
  let detail = null;
  // The order the rows stand in, and whether they stand in groups.
  let order = 'report';
  let reversed = false;
  let byGroup = false;
  let compare = compareSounds(order, reversed);

  const hasFile = (row) => row.place !== null;

  // A block comes near the view, or goes far from it.
  list.addEventListener('contentvisibilityautostatechange', (event) => {
    const block = event.target.block;
    if (block === undefined) {
      return;
    }
    block.near = !event.skipped;
    if (block.near && !block.filtered) {
      showMatches(block);
    }
    // The blocks on either side get their rows' controls too, so that rows scrolled into view
    // have them when they are first drawn (Firefox takes a block to be near only once it is
    // almost in view).
    if (block.near) {
      const { blocks } = block.section;
      const at = blocks.indexOf(block);
      for (const side of [blocks[at - 1], blocks[at + 1]]) {
        side?.rows.forEach(addControls);
      }
    }
    for (const row of block.rows) {
      if (block.near) {
        drawRow(row);
      } else if (row.drawn) {
        // Its paths go; the envelope stays for the next time it comes into view.
        row.played.removeAttribute('d');
        row.rest.removeAttribute('d');
        row.drawn = false;
      }
    }
  }, true);

  // The row's WAV file as a Blob, made when it is wanted (to play or save it): the files are
  // kept as their bytes, not as Blobs, which Chromium gives up past a share of the machine's
  // memory unless it can move them to disk.
  function blobOf(row) {
    return new Blob([row.place.bytes], { type: 'audio/wav' });
  }

  // Draws a row's thumbnail: a line from the lowest to the highest sample of each column, the
  // part played so far in a path of its own, which the style draws in the accent colour.
  function drawWave(row) {
    if (row.place === null || row.wave === undefined) {
      return;
    }
    const played = detail.progressOf(row);
    const envelope = row.place.envelope;
    const columns = envelope.length >> 1;
    if (!row.drawn) {
      row.wave.setAttribute('viewBox', `0 0 ${columns} ${WAVE_HEIGHT}`);
    }
    const middle = WAVE_HEIGHT / 2;
    const split = Math.round(played * columns);
    const paths = [[], []];
    for (let x = 0; x < columns; x++) {
      const top = middle - (envelope[columns + x] / ENVELOPE_FULL_SCALE) * middle;
      const bottom = middle - (envelope[x] / ENVELOPE_FULL_SCALE) * middle;
      // A column of silence is still a line of a pixel.
      const from = Math.min(top, middle - 0.5);
      const to = Math.max(bottom, from + 1);
      paths[x < split ? 0 : 1].push(`M${x + 0.5} ${from.toFixed(2)}V${to.toFixed(2)}`);
    }
    row.played.setAttribute('d', paths[0].join(''));
    row.rest.setAttribute('d', paths[1].join(''));
    row.drawn = true;
  }

  // A row near the view: its controls, made if it has none, and its thumbnail drawn (a row
  // without a file has neither).
  function drawRow(row) {
    addControls(row);
    drawWave(row);
  }

  function markPlaying(row, on) {
    row.element.classList.toggle('playing', on);
    row.play?.setAttribute('aria-pressed', String(on));
  }

  // The sound's title as buttons and boxes name it: its name, or the line when it has none.
  function titleOf(record) {
    return record.name !== null && record.name !== '' ? record.name : record.line;
  }

  // A row for one sound record of the tool's worker.
  function makeRow(record) {
    const item = element('div', 'sound');
    item.setAttribute('role', 'row');
    item.dataset.index = String(record.index);
    item.dataset.line = record.line;
    const cell = element('div', 'cell');
    cell.setAttribute('role', 'gridcell');
    const whereText = whereOf(record);
    const noteWords = record.notes.map((note) => [plainNote(note), note]);
    const row = {
      element: item, cell, record, index: record.index, title: titleOf(record), whereText, noteWords,
      group: groupOf(record), value: null, file: null, place: null, drawn: false,
      block: null, section: null, match: true, chosen: false,
      withoutFile: record.kind === LINE_EXTERNAL ? 'kept in a file of its own, outside the archive'
        : record.kind === LINE_UNPLACED ? 'placed in no group: the archive holds no file for it' : 'no file was written for it',
    };
    item.sound = row;
    // As few elements as will do: a list of thousands of rows is laid out again whenever the
    // filter changes.
    const names = element('div', 'names');
    names.append(element('span', 'name', record.name ?? record.line), element('span', 'where', whereText));
    row.names = names;
    const plain = noteWords.filter(([said]) => said !== null).map(([said]) => said);
    if (plain.length > 0) {
      const says = element('ul', 'says');
      for (const said of plain) {
        says.append(element('li', '', said));
      }
      names.append(says);
    }
    for (const note of record.notes) {
      noteOf(row).append(element('li', '', note));
    }
    if (record.errors !== '') {
      noteOf(row).append(element('li', 'problem', record.errors.trimEnd()));
    }
    row.facts = element('span', 'facts');
    row.side = element('div', 'side');
    row.side.append(row.facts);
    cell.append(names, row.side);
    item.append(cell);
    row.search = searchable([record.line, row.title, whereText, ...record.notes, ...plain, record.errors].join('\n'));
    giveFile(row);
    row.value = orderValue(record, order);
    return row;
  }

  // The row's list of notes, made when it gets its first.
  function noteOf(row) {
    if (row.notes === undefined) {
      row.notes = element('ul', 'notes');
      row.names.append(row.notes);
    }
    return row.notes;
  }

  // The row's sound opened a file to write (record.opened), replacing any of that path written
  // before, and wrote record.file: the row says so, and an earlier row of the same path loses
  // its file.
  function giveFile(row) {
    const { record } = row;
    const earlier = record.opened === null ? undefined : rowOfPath.get(record.opened);
    if (earlier !== undefined) {
      earlier.replaced = true;
      takeFile(earlier);
      files.delete(earlier.index);
      earlier.element.classList.add('replaced');
      noteOf(earlier).append(element('li', 'replaced-note', 'its file was replaced by a later sound of the same name'));
      earlier.search += searchable('\nreplaced');
    }
    if (record.opened !== null) {
      rowOfPath.set(record.opened, row);
    }
    const file = record.file;
    if (file === null) {
      return;
    }
    row.file = file;
    row.search += searchable(`\n${file.path}`);
    // A name mended on its way to a file name (a byte that is not UTF-8, a slash, dots): the
    // row shows the file's name beside the sound's.
    if (record.kind === LINE_PLACED && file.path !== `${record.player}/${record.group}/${record.name}.wav`) {
      row.names.insertBefore(element('span', 'saved-as', `saved as ${file.path}`), row.names.children[2] ?? null);
    }
    // Its length, rate and size are known from the walk; the file itself is on its way.
    row.element.dataset.rate = String(file.rate);
    row.element.dataset.samples = String(file.samples);
    row.facts.textContent = '';
    row.facts.append(file.rate > 0 ? `${formatLength(file.samples / file.rate)} · ` : '',
                     element('span', 'rate', `${formatCount(file.rate)} Hz · `), formatBytes(file.size));
    const made = files.get(row.index);
    if (made !== undefined) {
      equip(row, made);
      return;
    }
    row.element.classList.add('coming');
    row.coming = element('span', 'coming-note', 'file coming…');
    row.side.append(row.coming);
  }

  // The file's bytes have come: the row can play, show, save and choose it. Its controls are
  // made when its block comes near the view: a list of thousands of rows gets its files faster
  // than it can be laid out, and Firefox styles and builds boxes for every element put in,
  // near or not.
  function equip(row, made) {
    row.place = made;
    row.element.dataset.file = row.file.path;
    row.element.classList.remove('coming');
    row.coming?.remove();
    row.coming = undefined;
    row.element.classList.add('has-file');
    if (row.block?.near) {
      drawRow(row);
    }
    controlsChanged();
    detail.refresh(row);
  }

  // The name the row's file is saved under.
  const saveName = (row) => row.file.path.slice(row.file.path.lastIndexOf('/') + 1);

  // The play button, thumbnail, Save link and box of a row that holds its file, unless it has
  // them.
  function addControls(row) {
    if (row.place === null || row.play !== undefined) {
      return;
    }
    const { title, cell } = row;
    const play = playButton.cloneNode(true);
    play.setAttribute('aria-label', `Play ${title}`);
    play.setAttribute('aria-pressed', String(row.element.classList.contains('playing')));
    row.play = play;

    const wave = thumbnail.cloneNode(true);
    row.wave = wave;
    [row.played, row.rest] = wave.children;

    // The link saves the file when it is followed, its Blob made then.
    const save = element('a', 'save', 'Save');
    save.href = '#';
    save.tabIndex = -1;
    save.download = saveName(row);
    save.setAttribute('aria-label', `Save ${save.download}`);
    row.save = save;

    const choose = element('input', 'choose');
    choose.type = 'checkbox';
    choose.tabIndex = -1;
    choose.checked = chosen.has(row);
    choose.setAttribute('aria-label', `Choose ${title}`);
    row.choose = choose;

    cell.prepend(play);
    cell.insertBefore(wave, row.side);
    row.side.append(save);
    cell.append(choose);
  }

  // The row loses its file (a later sound replaced it, its writing failed, or the run ended
  // before it was made).
  function takeFile(row) {
    if (row.file === null) {
      return;
    }
    const made = row.place !== null;
    Object.assign(row, { file: null, place: null });
    row.element.classList.remove('coming');
    row.coming?.remove();
    row.coming = undefined;
    if (made) {
      if (detail.loaded === row) {
        detail.stop();
      }
      chosen.delete(row);
      for (const part of [row.play, row.wave, row.save, row.choose]) {
        part?.remove();
      }
      Object.assign(row, { drawn: false, play: undefined, wave: undefined, save: undefined, choose: undefined });
      row.element.classList.remove('has-file', 'playing');
      controlsChanged();
    }
    for (const key of ['file', 'rate', 'samples']) {
      delete row.element.dataset[key];
    }
    row.facts.textContent = '';
    detail.refresh(row);
  }

  // Chooses the row for the zip of chosen files, or not.
  function setChosen(row, on) {
    if (on && row.place === null) {
      return;
    }
    if (on) {
      chosen.add(row);
    } else {
      chosen.delete(row);
    }
    if (row.choose) {
      row.choose.checked = on;
    }
    controlsChanged();
    detail.refresh(row);
  }

  // ---- Sections, blocks and order.

  // A section of the list: the rows of one group under its heading, or all rows without one.
  function newSection(group) {
    const section = { group, rows: [], blocks: [], folded: false, shownCount: 0, head: null, element: list };
    if (group === null) {
      return section;
    }
    const made = element('div', 'group');
    made.setAttribute('role', 'none');
    made.dataset.player = group.player;
    made.dataset.group = group.group;
    const head = element('div', 'group-head');
    head.setAttribute('role', 'row');
    const cell = element('div', 'group-cell');
    cell.setAttribute('role', 'gridcell');
    const heading = element('h3', 'group-title');
    const fold = element('button', 'group-fold');
    fold.type = 'button';
    fold.tabIndex = -1;
    fold.setAttribute('aria-expanded', 'true');
    fold.append(element('span', 'group-name', groupLabel(group)));
    heading.append(fold);
    const count = element('span', 'group-count');
    const choose = element('button', 'group-choose button', 'Choose all');
    choose.type = 'button';
    choose.tabIndex = -1;
    choose.setAttribute('aria-label', `Choose all of ${groupLabel(group)}`);
    cell.append(heading, count, choose);
    head.append(cell);
    made.append(head);
    Object.assign(section, { element: made, head: { element: head, section, isHead: true }, fold, count, choose });
    head.head = section.head;
    return section;
  }

  // A new block at the end of the section.
  function newBlock(section) {
    const made = element('div', 'block');
    made.setAttribute('role', 'none');
    const block = { element: made, rows: [], section, near: false, visible: 0, filtered: true, filled: true };
    made.block = block;
    section.blocks.push(block);
    section.element.append(made);
    return block;
  }

  // The block's height while it is not laid out: its count of rows times a row's height.
  function sizeBlock(block) {
    block.element.style.setProperty('--rows', String(block.rows.length));
  }

  // Cuts the section's rows (in their order) into new blocks, each to be filled with its rows.
  function cutSection(section) {
    for (let k = 0; k < section.rows.length; k += ROWS_PER_BLOCK) {
      const block = newBlock(section);
      block.rows = section.rows.slice(k, k + ROWS_PER_BLOCK);
      block.filled = false;
      for (const row of block.rows) {
        row.block = block;
        row.section = section;
      }
      sizeBlock(block);
      countMatches(block);
    }
    showSectionCount(section);
  }

  // Puts a block's rows into it, from wherever they stand.
  function fillBlock(block) {
    for (const row of block.rows) {
      block.element.append(row.element);
    }
    block.filled = true;
    showMatches(block);
  }

  // A list put together anew moves every row, and a browser may take long over thousands at
  // once (Firefox builds their boxes again, 50 us a row: 350 ms for 7,000), so they are moved a
  // slice of rows a task: the blocks in view first, the others after. Another arrangement, a
  // reset or a key in the list finishes the one under way.
  const ROWS_PER_MOVE = 400;
  let arranging = null;

  function finishArranging() {
    if (arranging === null) {
      return;
    }
    cancelAnimationFrame(arranging.timer);
    clearTimeout(arranging.timer);
    for (const block of arranging.pending) {
      if (!block.filled) {
        fillBlock(block);
      }
    }
    endArranging();
  }

  function endArranging() {
    const { retired, hadFocus } = arranging;
    arranging = null;
    for (const part of retired) {
      part.remove();
    }
    delete panel.dataset.arranging;
    if (hadFocus && focusItem !== null && document.activeElement !== focusItem.element) {
      focusItem.element.focus({ preventScroll: true });
    }
  }

  function moveSome() {
    let moved = 0;
    while (arranging.pending.length > 0 && moved < ROWS_PER_MOVE) {
      const block = arranging.pending.shift();
      if (!block.filled) {
        fillBlock(block);
        moved += block.rows.length;
      }
    }
    if (arranging.pending.length > 0) {
      nextSlice();
    } else {
      endArranging();
    }
  }

  // The next slice once the browser has drawn a frame: the first screen of rows is drawn before
  // any more rows are moved.
  function nextSlice() {
    arranging.timer = requestAnimationFrame(() => {
      arranging.timer = setTimeout(moveSome, 0);
    });
  }

  // The sections of the list for the rows as they stand: all in one, or one per group in the
  // order the groups first come in the report, each in the order chosen.
  function arrange() {
    finishArranging();
    const keep = current !== null && inView(current.element);
    const hadFocus = list.contains(document.activeElement);
    compare = compareSounds(order, reversed);
    // What stands in the list now stays after the new blocks until its rows are moved out of it;
    // restyled, it would cost Firefox as much as the moves.
    const retired = [...list.children];
    // The old blocks speak for their rows no more.
    for (const block of allBlocks()) {
      block.rows = [];
      delete block.element.block;
    }
    const start = retired[0] ?? null;
    sections = [];
    const sectionOf = new Map();
    for (const row of rows) {
      const key = byGroup ? row.group.key : '';
      let section = sectionOf.get(key);
      if (section === undefined) {
        section = newSection(byGroup ? row.group : null);
        sectionOf.set(key, section);
        sections.push(section);
      }
      section.rows.push(row);
    }
    const made = document.createDocumentFragment();
    for (const section of sections) {
      if (order !== 'report' || reversed) {
        section.rows.sort(compare);
      }
      // The blocks go where the old ones stood, before them.
      if (section.element === list) {
        section.element = made;
        cutSection(section);
        section.element = list;
      } else {
        cutSection(section);
        made.append(section.element);
      }
    }
    list.insertBefore(made, start);
    const blocks = allBlocks();
    // The blocks in view, and the current row's when it is to stay in view, go first.
    const near = blocks.filter((block) => inView(block.element) || (keep && block === current.block));
    arranging = { pending: [...near, ...blocks], retired, hadFocus, timer: 0 };
    panel.dataset.arranging = '';
    near.forEach(fillBlock);
    // The rows of the first screen have their controls and thumbnails when it is first drawn,
    // not a frame later, when the browser says that their new blocks are near.
    for (const block of near) {
      block.rows.forEach(drawRow);
    }
    itemsChanged();
    // A heading the Tab stop was on may be gone: it goes back to the current row.
    if (focusItem !== null && focusItem.isHead && !list.contains(focusItem.element)) {
      focusItem = null;
      moveFocus(current, { focus: false, scroll: false });
    }
    if (keep) {
      current.element.scrollIntoView({ block: 'nearest' });
    }
    if (hadFocus && focusItem !== null) {
      focusItem.element.focus({ preventScroll: true });
    }
    controlsChanged();
    nextSlice();
  }

  // Puts a new row in its place in its section: where the order has it among the rows there.
  function placeRow(row) {
    let section = byGroup ? sections.find((candidate) => candidate.group.key === row.group.key) : sections[0];
    if (section === undefined) {
      section = newSection(byGroup ? row.group : null);
      sections.push(section);
      if (section.element !== list) {
        list.append(section.element);
      }
    }
    const inReportOrder = order === 'report' && !reversed;
    const at = inReportOrder ? section.rows.length : placeAfter(section.rows, row, compare);
    section.rows.splice(at, 0, row);
    row.section = section;
    // The block that holds that place: the last one for a row at the end.
    let block = null;
    let before = 0;
    for (const candidate of section.blocks) {
      if (at <= before + candidate.rows.length) {
        block = candidate;
        break;
      }
      before += candidate.rows.length;
    }
    if (block === null || (at === before + block.rows.length && block.rows.length >= ROWS_PER_BLOCK &&
        block === section.blocks[section.blocks.length - 1])) {
      before += block === null ? 0 : block.rows.length;
      block = newBlock(section);
    }
    const within = at - before;
    const next = block.rows[within];
    block.rows.splice(within, 0, row);
    row.block = block;
    // A block not filled yet gets the row with the others.
    if (block.filled !== false) {
      block.element.insertBefore(row.element, next === undefined ? null : next.element);
    }
    if (block.rows.length > 2 * ROWS_PER_BLOCK) {
      splitBlock(block);
    } else {
      sizeBlock(block);
    }
  }

  // A block grown to twice its size becomes two.
  function splitBlock(block) {
    const { section } = block;
    const half = block.rows.length >> 1;
    const made = element('div', 'block');
    made.setAttribute('role', 'none');
    const second = { element: made, rows: block.rows.slice(half), section, near: false, visible: 0, filtered: true, filled: true };
    made.block = second;
    block.rows = block.rows.slice(0, half);
    block.element.after(made);
    for (const row of second.rows) {
      row.block = second;
      made.append(row.element);
    }
    section.blocks.splice(section.blocks.indexOf(block) + 1, 0, second);
    for (const part of [block, second]) {
      sizeBlock(part);
      countMatches(part);
      showMatches(part);
    }
  }

  // Whether an element is in the window's view at all.
  function inView(target) {
    const box = target.getBoundingClientRect();
    return box.bottom > 0 && box.top < window.innerHeight;
  }

  // ---- The filter.

  function matches(row) {
    return words.length === 0 || holdsAll(row.search, words);
  }

  // Counts the block's rows that match the filter.
  function countMatches(block) {
    let visible = 0;
    for (const row of block.rows) {
      row.match = matches(row);
      visible += row.match ? 1 : 0;
    }
    block.visible = visible;
    block.filtered = false;
  }

  // Shows the block's rows that match the filter and hides the others; a block of none goes
  // altogether.
  function showMatches(block) {
    for (const row of block.rows) {
      const hide = !row.match;
      if (row.element.hidden !== hide) {
        row.element.hidden = hide;
      }
    }
    const hide = block.visible === 0;
    if (block.element.hidden !== hide) {
      block.element.hidden = hide;
    }
    block.filtered = true;
  }

  // The count of sounds a group's heading shows, and the group hidden when the filter shows none.
  function showSectionCount(section) {
    const count = section.blocks.reduce((sum, block) => sum + block.visible, 0);
    section.shownCount = count;
    if (section.head === null) {
      return;
    }
    section.count.textContent = words.length === 0 ? plural(count, 'sound', 'sounds')
      : `${formatCount(count)} of ${plural(section.rows.length, 'sound', 'sounds')}`;
    section.element.hidden = count === 0;
  }

  // A keystroke in the filter counts every row at once and shows the blocks in view the rows
  // that match; the blocks out of view follow a few a frame. (Firefox lays out every row shown
  // or hidden again, in view or not: 300 ms and more for all of 7,000 at once.)
  const FILTER_BLOCKS_PER_FRAME = 8;
  let filterFrame = 0;
  let filterTimer = 0;
  function stopFiltering() {
    cancelAnimationFrame(filterFrame);
    clearTimeout(filterTimer);
    filterFrame = 0;
    filterTimer = 0;
  }

  const allBlocks = () => sections.flatMap((section) => section.blocks);

  function filterRest() {
    let done = 0;
    for (const block of allBlocks()) {
      if (!block.filtered) {
        if (done === FILTER_BLOCKS_PER_FRAME) {
          // The next few once this frame is drawn.
          filterFrame = requestAnimationFrame(() => {
            filterTimer = setTimeout(filterRest, 0);
          });
          return;
        }
        showMatches(block);
        done++;
      }
    }
    delete panel.dataset.filtering;
  }

  function applyFilter() {
    stopFiltering();
    const blocks = allBlocks();
    blocks.forEach(countMatches);
    blocks.filter((block) => block.near).forEach(showMatches);
    sections.forEach(showSectionCount);
    panel.dataset.filtering = '';
    filterFrame = requestAnimationFrame(() => {
      filterTimer = setTimeout(filterRest, 0);
    });
    itemsChanged();
    // The current row hidden by the filter (or none left by one that showed nothing): the first
    // row shown is the current one.
    if (current === null || !current.match) {
      const first = items().find((item) => !item.isHead);
      moveCurrent(first ?? null, { focus: false, scroll: false });
    }
  }

  function showCounts() {
    const visible = sections.reduce((count, section) => count + section.blocks.reduce((sum, block) => sum + block.visible, 0), 0);
    shown.textContent = words.length === 0
      ? `${plural(rows.length, 'sound', 'sounds')}`
      : `${formatCount(visible)} of ${plural(rows.length, 'sound', 'sounds')} shown`;
  }

  // ---- Choosing, and the controls that can do something only now and then.

  // The rows shown with a file, in order: what "Choose shown" chooses.
  const shownWithFile = () => items().filter((item) => !item.isHead && hasFile(item));

  let controlsFrame = 0;
  // The choice's counts and the controls that can do something are brought up to date once a frame.
  function controlsChanged() {
    if (controlsFrame === 0) {
      controlsFrame = requestAnimationFrame(showControls);
    }
  }

  function showControls() {
    cancelAnimationFrame(controlsFrame);
    controlsFrame = 0;
    const count = chosen.size;
    downloadChosen.disabled = count === 0;
    downloadChosen.textContent = count === 0 ? 'Download chosen' : `Download ${plural(count, 'chosen file', 'chosen files')}`;
    downloadChosen.dataset.count = String(count);
    chooseNone.disabled = count === 0;
    chooseShown.disabled = !items().some((item) => !item.isHead && hasFile(item));
    for (const section of sections) {
      if (section.head !== null) {
        section.choose.disabled = !section.rows.some((row) => row.match && hasFile(row));
      }
    }
  }

  function chooseSection(section) {
    for (const row of section.rows) {
      if (row.match && hasFile(row)) {
        setChosen(row, true);
      }
    }
    showControls();
  }

  // ---- The keys: the current row and the list's one Tab stop.

  function itemsChanged() {
    shownItems = null;
  }

  // The rows and headings shown, in order: a folded group shows its heading alone, a group the
  // filter leaves nothing of shows nothing.
  function items() {
    if (shownItems === null) {
      shownItems = [];
      for (const section of sections) {
        if (section.head !== null) {
          if (section.shownCount === 0) {
            continue;
          }
          shownItems.push(section.head);
        }
        if (!section.folded) {
          for (const row of section.rows) {
            if (row.match) {
              shownItems.push(row);
            }
          }
        }
      }
      shownItems.forEach((item, k) => {
        item.at = k;
      });
    }
    return shownItems;
  }

  // The Tab stop moves to item (a row or a heading); focused when asked, and in view either way.
  function moveFocus(item, { focus = true, scroll = true } = {}) {
    if (focusItem !== item) {
      focusItem?.element.removeAttribute('tabindex');
      focusItem = item;
    }
    if (item === null) {
      return;
    }
    item.element.tabIndex = 0;
    if (focus) {
      item.element.focus({ preventScroll: true });
    }
    if (scroll) {
      item.element.scrollIntoView({ block: 'nearest' });
    }
  }

  // The current row becomes row: the one marked, the one the detail panel shows, and the list's
  // Tab stop; played when auditioning, when asked.
  function moveCurrent(row, { focus = true, scroll = true, audition = false } = {}) {
    if (current !== row) {
      if (current !== null) {
        current.element.classList.remove('current');
        current.element.removeAttribute('aria-current');
      }
      current = row;
      if (row !== null) {
        row.element.classList.add('current');
        row.element.setAttribute('aria-current', 'true');
      }
      detail.show(row);
    }
    moveFocus(row, { focus, scroll });
    if (audition && row !== null && detail.auditioning && hasFile(row)) {
      detail.play(row);
    }
  }

  // The item the arrow keys and the others reach from item: by steps, or to an end.
  function stepFrom(item, steps) {
    const all = items();
    if (all.length === 0) {
      return null;
    }
    const at = item === null || all[item.at] !== item ? 0 : item.at;
    return all[Math.max(0, Math.min(all.length - 1, at + steps))];
  }

  // Rows in a screenful, for Page Up and Page Down.
  function pageRows(item) {
    const height = item.element.getBoundingClientRect().height || 1;
    return Math.max(1, Math.floor(window.innerHeight / height) - 1);
  }

  function moveTo(item) {
    if (item === null) {
      return;
    }
    if (item.isHead) {
      moveFocus(item);
    } else {
      moveCurrent(item, { audition: true });
    }
  }

  function fold(section, folded) {
    if (section.head === null || section.folded === folded) {
      return;
    }
    section.folded = folded;
    section.element.classList.toggle('folded', folded);
    section.fold.setAttribute('aria-expanded', String(!folded));
    itemsChanged();
    if (current !== null && current.section === section && folded) {
      // The current row is folded away: the Tab stop goes to its heading.
      moveFocus(section.head, { focus: list.contains(document.activeElement) });
    }
    controlsChanged();
  }

  function saveRow(row) {
    hooks.save(blobOf(row), saveName(row));
  }

  list.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) {
      return;
    }
    finishArranging();
    const target = event.target.closest('.sound, .group-head');
    if (target === null) {
      return;
    }
    const item = target.sound ?? target.head;
    const onControl = event.target !== target;
    const page = () => pageRows(item);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: () => -page(), Home: -Infinity, End: Infinity };
    const key = event.key;
    if (key in moves) {
      const steps = typeof moves[key] === 'function' ? moves[key]() : moves[key];
      moveTo(Math.abs(steps) === Infinity ? items()[steps > 0 ? items().length - 1 : 0] : stepFrom(item, steps));
    } else if ((key === 'Enter' || key === ' ') && !onControl) {
      if (item.isHead) {
        fold(item.section, !item.section.folded);
      } else if (hasFile(item)) {
        detail.toggle(item);
      }
    } else if (key === 'ArrowLeft' && item.isHead) {
      fold(item.section, true);
    } else if (key === 'ArrowRight' && item.isHead) {
      fold(item.section, false);
    } else if (key === 'ArrowLeft' && item.section?.head) {
      moveFocus(item.section.head);
    } else if ((key === 'c' || key === 'C') && item.isHead) {
      chooseSection(item.section);
    } else if (key === 'c' || key === 'C') {
      setChosen(item, !chosen.has(item));
      showControls();
    } else if ((key === 's' || key === 'S') && !item.isHead && hasFile(item)) {
      saveRow(item);
    } else if (key === 'l' || key === 'L') {
      hooks.toggleLoop();
    } else if (key === 'Escape' && detail.loaded !== null) {
      detail.stop();
    } else if (key === '?') {
      showKeys(keys.hidden);
    } else if (key === '/') {
      filter.focus();
    } else {
      return;
    }
    event.preventDefault();
  });

  // A click in a row makes it the current row; its controls do what they say.
  list.addEventListener('click', (event) => {
    const target = event.target.closest('.sound, .group-head');
    if (target === null) {
      return;
    }
    if (target.head) {
      const { section } = target.head;
      if (event.target.closest('.group-fold')) {
        fold(section, !section.folded);
      } else if (event.target.closest('.group-choose')) {
        chooseSection(section);
      }
      moveFocus(target.head, { scroll: false });
      return;
    }
    // The row takes the focus, but from its box and its link, which take it themselves.
    const row = target.sound;
    if (event.target.closest('a.save')) {
      event.preventDefault();
      saveRow(row);
    }
    moveCurrent(row, { focus: event.target.closest('input, a') === null });
    if (event.target.closest('button.play')) {
      detail.toggle(row);
    }
  });

  list.addEventListener('change', (event) => {
    const row = event.target.closest('.sound')?.sound;
    if (row !== undefined && event.target.matches('input.choose')) {
      setChosen(row, event.target.checked);
      showControls();
    }
  });

  // Down from the filter goes into the list.
  filter.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' && current !== null) {
      event.preventDefault();
      moveCurrent(current);
    }
  });

  function showKeys(open) {
    keys.hidden = !open;
    keysButton.setAttribute('aria-expanded', String(open));
  }
  keysButton.addEventListener('click', () => showKeys(keys.hidden));

  // ---- Making rows.

  // Makes rows of the records that wait, a slice at a time.
  function makeRows() {
    if (making) {
      return;
    }
    making = true;
    const step = () => {
      const slice = waiting.splice(0, ROWS_PER_SLICE);
      const touched = new Set();
      for (const record of slice) {
        const row = makeRow(record);
        rows.push(row);
        rowOfIndex[row.index] = row;
        placeRow(row);
        touched.add(row.block);
        if (row.block.near) {
          drawRow(row);
        }
      }
      for (const block of touched) {
        if (block.section.blocks.includes(block)) {
          countMatches(block);
          showMatches(block);
        }
      }
      sections.forEach(showSectionCount);
      itemsChanged();
      if (current === null) {
        const first = items().find((item) => !item.isHead);
        if (first !== undefined) {
          moveCurrent(first, { focus: false, scroll: false });
        }
      }
      controlsChanged();
      if (waiting.length > 0) {
        setTimeout(step, 0);
      } else {
        making = false;
        showCounts();
        hooks.rowsMade?.();
      }
    };
    step();
  }

  filter.addEventListener('input', () => {
    words = queryWords(filter.value);
    applyFilter();
    showCounts();
    controlsChanged();
  });

  // The order and the groups: the rows are put together again.
  function reorder() {
    order = ORDERS.includes(sort.value) ? sort.value : 'report';
    reversed = reverse.checked;
    byGroup = grouped.checked;
    for (const row of rows) {
      row.value = orderValue(row.record, order);
    }
    stopFiltering();
    arrange();
    delete panel.dataset.filtering;
  }
  for (const control of [sort, reverse, grouped]) {
    control.addEventListener('change', reorder);
  }

  chooseShown.addEventListener('click', () => {
    for (const row of shownWithFile()) {
      setChosen(row, true);
    }
    showControls();
  });

  chooseNone.addEventListener('click', () => {
    for (const row of [...chosen]) {
      setChosen(row, false);
    }
    showControls();
  });

  downloadChosen.addEventListener('click', () => {
    const picked = rows.filter((row) => chosen.has(row));
    if (picked.length === 0) {
      return;
    }
    hooks.saveZip(zipFilesOf(picked), `${base}-chosen.zip`);
  });

  // The rows' files as a zip's files, in the rows' order.
  function zipFilesOf(withFiles) {
    return withFiles.map((row) => ({
      entry: zipEntry(row.file.path, row.place.bytes.length, row.place.crc, row.place.modified), data: row.place.bytes,
    }));
  }

  // Of the shown rows, the next one with a file after row, for the player to go on with.
  function nextWithFile(row) {
    const all = items();
    const from = all[row.at] === row ? row.at + 1 : 0;
    for (let k = from; k < all.length; k++) {
      if (!all[k].isHead && hasFile(all[k])) {
        return all[k];
      }
    }
    return null;
  }

  return {
    // The detail panel and player the list works with.
    attach(panelApi) {
      detail = panelApi;
    },
    // What the detail panel and the player ask of the list.
    detailHooks: {
      blob: blobOf,
      bytes: (row) => row.place.bytes,
      save: saveRow,
      next: nextWithFile,
      moveTo: (row) => moveCurrent(row, { focus: list.contains(document.activeElement) }),
      playing: markPlaying,
      progress: (row) => {
        if (row.drawn) {
          drawWave(row);
        }
      },
      choose: setChosen,
      isChosen: (row) => chosen.has(row),
    },
    // A new run of the archive whose name without its extension is name.
    reset(name) {
      finishArranging();
      detail.reset();
      rows = [];
      stopFiltering();
      delete panel.dataset.filtering;
      files = new Map();
      rowOfPath = new Map();
      rowOfIndex = [];
      chosen = new Set();
      waiting = [];
      current = null;
      focusItem = null;
      base = name;
      // The last run's rows go at once.
      list.textContent = '';
      sections = [];
      itemsChanged();
      panel.hidden = true;
      showCounts();
      showControls();
    },
    // Records of sounds whose part of the report is over.
    addSounds(records) {
      if (records.length === 0) {
        return;
      }
      panel.hidden = false;
      waiting.push(...records);
      makeRows();
    },
    // A file of some worker's share: the row of its sound can play, save and choose it. A file
    // that a later sound replaced is not kept.
    addFile(made) {
      const row = rowOfIndex[made.index];
      if (row !== undefined && row.replaced) {
        return;
      }
      files.set(made.index, made);
      if (row !== undefined && row.file !== null && row.place === null) {
        equip(row, made);
      }
    },
    // The file of sound index was removed again: that sound wrote no file.
    removeFile(index) {
      files.delete(index);
      const row = rowOfIndex[index];
      if (row !== undefined) {
        takeFile(row);
      }
    },
    // The run ended at sound index, as one of its workers ended it: the rows after it go, and
    // with them the files of later sounds.
    endAt(index) {
      waiting = waiting.filter((record) => record.index <= index);
      const gone = rows.filter((row) => row.index > index);
      if (gone.length === 0) {
        return;
      }
      for (const row of gone) {
        takeFile(row);
        row.element.remove();
        if (current === row) {
          current = null;
        }
      }
      rows = rows.filter((row) => row.index <= index);
      rowOfIndex.length = Math.min(rowOfIndex.length, index + 1);
      for (const key of [...files.keys()]) {
        if (key > index) {
          files.delete(key);
        }
      }
      arrange();
      showCounts();
    },
    // The files of the rows that hold one, in the report's order, as a zip's files.
    get zipFiles() {
      return zipFilesOf(rows.filter(hasFile));
    },
    // Whether every record has its row.
    get settled() {
      return !making && waiting.length === 0;
    },
    // The run was stopped: rows whose file came keep it, the others lose theirs.
    keepMade() {
      waiting = [];
      for (const row of rows) {
        if (row.file !== null && row.place === null) {
          takeFile(row);
        }
      }
      showControls();
    },
    // The rows' records, in the report's order.
    get records() {
      return rows.map((row) => row.record);
    },
    // The count of files the rows hold.
    get fileCount() {
      return rows.filter(hasFile).length;
    },
  };
}
