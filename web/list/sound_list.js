// The list of sounds as the document shows it: one row for each sound the tool's walk visited,
// with its names and notes, and for a sound the run wrote its length, rate and size, a button that
// plays it, a thumbnail of its waveform, a link that saves it and a box that chooses it for a zip
// of the chosen files. The rows' data (sound_rows.js), where they stand (list_sections.js) and
// their files (sound_files.js, made by the makers when wanted) live apart from it; the keys that
// move through it are list_keys.js.
//
// Only the blocks of rows near the view are in the document: every other block is an empty
// stand-in of its height, so that the list's memory and the time it takes to lay it out do not
// grow with the archive (Firefox kept 17 KB for each row in the document: 473 MiB more for the
// 28,571 sounds of the 1 GiB bench archive). The browser says when a block comes near the view
// and when it goes far (content-visibility); a block near it, and the blocks beside it, get their
// rows, each with its controls and its thumbnail (whose envelope the makers work out then), and a
// block far from it gives them up again, but for the rows the list's Tab stop and the current row
// are on. The list is an ARIA grid of one column that says how many rows it has and where each
// row stands in it.

import { ENVELOPE_SCALE } from '../run/envelope.js';
import { formatBytes, formatCount, formatLength, plural } from '../words/format.js';
import { LINE_EXTERNAL, LINE_PLACED, LINE_UNPLACED } from './lines.js';
import { createListKeys } from './list_keys.js';
import { createListSections } from './list_sections.js';
import { RunOver } from '../run/makers.js';
import { queryWords } from './search.js';
import { createSoundRows, plainWords, saveName, whereText } from './sound_rows.js';

// The thumbnail's size in CSS pixels; it is drawn at the screen's own resolution.
const WAVE_WIDTH = 144;
const WAVE_HEIGHT = 32;
// Records are made into rows in slices of this many, so that a long report never holds the page
// up long.
const ROWS_PER_SLICE = 2000;
// The height a row is taken to have before any row has been laid out, in CSS pixels.
const ROW_HEIGHT_GUESS = 57;
// A list of this many rows or fewer has all of them in the document, so that the browser's find
// sees every one; a longer one only the blocks near the view.
const ROWS_ALWAYS_IN = 512;

// The largest file made ahead when the pointer comes onto its row, for a drag.
const DRAG_AHEAD_MOST = 16 * 1024 * 1024;

// What a row whose file a later sound replaced says.
const REPLACED_NOTE = 'its file was replaced by a later sound of the same name';

// The columns of a thumbnail at this screen's resolution: the makers work out the envelopes at
// that many columns.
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
// Thumbnails of rows that left the document, without their paths, for the rows that come into
// it next: a row's thumbnail was most of what a row left behind for the collectors, and
// Firefox held 1 GiB more while a list of 28,571 rows was scrolled through.
const THUMBNAILS_KEPT = 512;
const spareThumbnails = [];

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

export function createSoundList(parts, hooks) {
  const { panel, list, filter, shown, chooseShown, chooseNone, downloadChosen, sort, reverse, grouped, keysButton,
    keys: keysPanel, noMatch, noMatchWords, noMatchClear } = parts;
  // The rows of this run, as data, and where they stand. A row in the document has its parts
  // kept on it beside its data (element, cell, names, facts, side, its controls); a block keeps
  // its stand-in (element) and whether its rows are in it (filled).
  const data = createSoundRows();
  const where = createListSections();
  // The files of this run's rows, as the makers make them.
  let files = null;
  // Records waiting to be made into rows.
  let waiting = [];
  let making = false;
  let detail = null;
  // The height of a row as the rows laid out so far have it, on average.
  let rowHeight = ROW_HEIGHT_GUESS;
  let measured = { rows: 0, height: 0 };

  const hasFile = (row) => row.file !== null;

  // ---- Blocks: in the document near the view, stand-ins elsewhere.

  // The stand-in of a new block, in its section's place.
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

  // A row's element and parts: its names, notes and facts, and for a row with a file its play
  // button, thumbnail, Save link and box. As few elements as will do: the rows in the document
  // are laid out again whenever the filter changes.
  function makeRowElement(row) {
    const { record, file } = row;
    const item = element('div', 'sound');
    item.setAttribute('role', 'row');
    item.dataset.index = String(record.index);
    item.dataset.line = record.line;
    if (record.kind === LINE_PLACED) {
      item.classList.add('placed');
    }
    const cell = element('div', 'cell');
    cell.setAttribute('role', 'gridcell');
    item.append(cell);
    item.sound = row;
    Object.assign(row, { element: item, cell, drawn: false, notes: undefined });
    const names = element('div', 'names');
    names.append(element('span', 'name', record.name ?? record.line), element('span', 'where', whereText(row)));
    row.names = names;
    if (row.savedAs !== null) {
      names.append(element('span', 'saved-as', `saved as ${row.savedAs}`));
    }
    const plain = plainWords(row);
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
    if (row.replaced) {
      item.classList.add('replaced');
      noteOf(row).append(element('li', 'replaced-note', REPLACED_NOTE));
    }
    row.facts = element('span', 'facts');
    row.side = element('div', 'side');
    row.side.append(row.facts);
    cell.append(names, row.side);
    if (file !== null) {
      item.dataset.file = file.path;
      item.dataset.rate = String(file.rate);
      item.dataset.samples = String(file.samples);
      item.classList.add('has-file');
      item.draggable = true;
      row.facts.append(file.rate > 0 ? `${formatLength(file.samples / file.rate)} · ` : '',
                       element('span', 'rate', `${formatCount(file.rate)} Hz · `), formatBytes(file.size));
      addControls(row);
    }
    item.hidden = !row.match;
    keys.markRow(row);
    return item;
  }

  // The row's list of notes, made when it gets its first.
  function noteOf(row) {
    if (row.notes === undefined) {
      row.notes = element('ul', 'notes');
      row.names.append(row.notes);
    }
    return row.notes;
  }

  // The play button, thumbnail, Save link and box of a row that holds its file.
  function addControls(row) {
    const { title, cell } = row;
    const play = playButton.cloneNode(true);
    play.setAttribute('aria-label', `Play ${title}`);
    play.setAttribute('aria-pressed', String(detail.isPlaying(row)));
    row.play = play;
    row.element.classList.toggle('playing', detail.isPlaying(row));

    const wave = spareThumbnails.pop() ?? thumbnail.cloneNode(true);
    row.wave = wave;
    [row.played, row.rest] = wave.children;

    // The link saves the file when it is followed, the file made then.
    const save = element('a', 'save', 'Save');
    save.href = '#';
    save.tabIndex = -1;
    save.download = saveName(row);
    save.setAttribute('aria-label', `Save ${save.download}`);
    row.save = save;

    const choose = element('input', 'choose');
    choose.type = 'checkbox';
    choose.tabIndex = -1;
    choose.checked = data.isChosen(row);
    choose.setAttribute('aria-label', `Choose ${title}`);
    row.choose = choose;

    cell.prepend(play);
    cell.insertBefore(wave, row.side);
    row.side.append(save);
    cell.append(choose);
  }

  // The row's parts leave the document with it; its envelope stays for the next time.
  function dropRowElement(row) {
    row.element?.remove();
    if (row.wave !== undefined && spareThumbnails.length < THUMBNAILS_KEPT) {
      row.wave.remove();
      row.wave.removeAttribute('viewBox');
      row.played.removeAttribute('d');
      row.rest.removeAttribute('d');
      spareThumbnails.push(row.wave);
    }
    Object.assign(row, {
      element: null, cell: undefined, names: undefined, notes: undefined, facts: undefined, side: undefined,
      play: undefined, wave: undefined, played: undefined, rest: undefined, save: undefined, choose: undefined, drawn: false,
    });
  }

  // Puts a block's rows into its element and draws their thumbnails.
  function fillBlock(block) {
    if (block.filled) {
      return;
    }
    block.filled = true;
    const made = document.createDocumentFragment();
    for (const row of block.rows) {
      made.append(makeRowElement(row));
    }
    block.element.append(made);
    block.element.style.height = '';
    block.element.hidden = block.visible === 0;
    block.rows.forEach(drawWave);
  }

  // Whether the block's rows must stay in the document: they are all of a short list, or one
  // of them is the list's Tab stop, the current row or the focused one.
  const pinned = (block) => data.all.length <= ROWS_ALWAYS_IN ||
    block.rows.some((row) => row === keys.current || row === keys.focusItem || row.element?.contains(document.activeElement));

  // Takes a block's rows out of the document, leaving a stand-in of the height they had.
  function emptyBlock(block) {
    if (!block.filled || pinned(block)) {
      return;
    }
    if (!block.element.hidden && block.visible > 0) {
      block.height = block.element.offsetHeight;
      block.heightRows = block.visible;
      measured = { rows: measured.rows + block.visible, height: measured.height + block.height };
      rowHeight = measured.height / measured.rows;
    }
    block.filled = false;
    for (const row of block.rows) {
      dropRowElement(row);
    }
    sizeStandIn(block);
  }

  // Puts the block's rows, and those of the blocks beside it, into the document.
  function bringNear(block) {
    fillBlock(block);
    for (const side of where.sidesOf(block)) {
      if (side !== undefined) {
        fillBlock(side);
      }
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
          emptyBlock(candidate);
        }
      }
    }
  }, true);

  // Whether an element is in the window's view at all.
  function inView(target) {
    const box = target.getBoundingClientRect();
    return box.bottom > 0 && box.top < window.innerHeight && box.height > 0;
  }

  // The row in the document (its block filled), so that it can take the focus or be scrolled to.
  function ensureRow(row) {
    if (row.element === null || row.element === undefined) {
      fillBlock(row.block);
    }
    return row.element;
  }

  // ---- Thumbnails.

  // Draws a row's thumbnail: a line from the lowest to the highest sample of each column, to the
  // sound's own peak, the part played so far in a path of its own, which the style draws in the
  // accent colour. A row
  // whose envelope the makers have not worked out yet asks for it, and is drawn when it comes if
  // it is still in the document.
  function drawWave(row) {
    if (row.file === null || row.wave === undefined) {
      return;
    }
    const envelope = row.envelope;
    if (envelope === null) {
      files?.envelopeOf(row, () => row.element !== null && row.file !== null).then((made) => {
        if (made !== null && row.wave !== undefined) {
          drawWave(row);
        }
      }, (error) => {
        if (!(error instanceof RunOver)) {
          hooks.problem?.(`the thumbnail of ${row.file?.path} could not be made: ${error.message}`);
        }
      });
      return;
    }
    const played = detail.progressOf(row);
    const { values } = envelope;
    const columns = values.length >> 1;
    if (!row.drawn) {
      row.wave.setAttribute('viewBox', `0 0 ${columns} ${WAVE_HEIGHT}`);
    }
    const middle = WAVE_HEIGHT / 2;
    const split = Math.round(played * columns);
    const paths = [[], []];
    for (let x = 0; x < columns; x++) {
      const top = middle - (values[columns + x] / ENVELOPE_SCALE) * middle;
      const bottom = middle - (values[x] / ENVELOPE_SCALE) * middle;
      // A column of silence is still a line of a pixel.
      const from = Math.min(top, middle - 0.5);
      const to = Math.max(bottom, from + 1);
      paths[x < split ? 0 : 1].push(`M${x + 0.5} ${from.toFixed(2)}V${to.toFixed(2)}`);
    }
    row.played.setAttribute('d', paths[0].join(''));
    row.rest.setAttribute('d', paths[1].join(''));
    row.drawn = true;
  }

  function markPlaying(row, on) {
    row.element?.classList.toggle('playing', on);
    row.play?.setAttribute('aria-pressed', String(on));
  }

  // ---- Sections in the document.

  // The element of a section: the list itself for the rows without a heading, else a group with
  // its heading, which folds, counts and chooses its rows.
  function sectionElement(section) {
    if (section.head === null) {
      section.element = list;
      return null;
    }
    const { group } = section;
    const made = element('div', 'group');
    made.setAttribute('role', 'none');
    made.dataset.player = group.player;
    made.dataset.group = group.group;
    made.classList.toggle('folded', section.folded);
    const head = element('div', 'group-head');
    head.setAttribute('role', 'row');
    const cell = element('div', 'group-cell');
    cell.setAttribute('role', 'gridcell');
    const heading = element('h3', 'group-title');
    const fold = element('button', 'group-fold');
    fold.type = 'button';
    fold.tabIndex = -1;
    fold.setAttribute('aria-expanded', String(!section.folded));
    fold.append(element('span', 'group-name', groupLabel(group)));
    heading.append(fold);
    const count = element('span', 'group-count');
    // A box that says whether none, some or all of the group's rows shown are chosen, and
    // chooses them all or none.
    const choose = element('label', 'group-choose check');
    const box = element('input');
    box.type = 'checkbox';
    box.tabIndex = -1;
    box.setAttribute('aria-label', `Choose all of ${groupLabel(group)}`);
    choose.append(box, element('span', '', 'choose all'));
    cell.append(heading, count, choose);
    head.append(cell);
    made.append(head);
    Object.assign(section, { element: made, fold, count, choose: box });
    section.head.element = head;
    head.head = section.head;
    return made;
  }

  // The count of sounds a group's heading shows, how many of them are chosen, and the group
  // hidden when the filter shows none (counts: what chosenOf gives, when it is at hand).
  function showSectionCount(section, counts) {
    if (section.head === null) {
      return;
    }
    const { chosen, withFile } = counts ?? chosenOf(section);
    const count = section.shownCount;
    const sounds = !where.filtering ? plural(count, 'sound', 'sounds')
      : `${formatCount(count)} of ${plural(section.rows.length, 'sound', 'sounds')}`;
    section.count.textContent = chosen === 0 ? sounds : `${sounds} · ${formatCount(chosen)} of ${formatCount(withFile)} chosen`;
    section.element.hidden = count === 0;
  }

  // Of the section's rows shown with a file, how many are chosen.
  function chosenOf(section) {
    let chosen = 0;
    let withFile = 0;
    for (const row of section.rows) {
      if (row.match && hasFile(row)) {
        withFile++;
        chosen += data.isChosen(row) ? 1 : 0;
      }
    }
    return { chosen, withFile };
  }

  // Puts the list in the document anew, for the sections as they stand: their headings and the
  // stand-ins of their blocks, the blocks in view filled at once (so that the first screen of
  // rows is drawn whole in the first frame), and the current row kept in view if it was.
  function render({ keepCurrent = true } = {}) {
    const current = keys.current;
    const keep = keepCurrent && current?.element != null && inView(current.element);
    const hadFocus = list.contains(document.activeElement);
    for (const block of where.blocks()) {
      for (const row of block.rows) {
        if (row.element !== null && row.element !== undefined) {
          dropRowElement(row);
        }
      }
    }
    list.textContent = '';
    const made = document.createDocumentFragment();
    for (const section of where.sections) {
      const group = sectionElement(section);
      const into = group ?? made;
      for (const block of section.blocks) {
        into.append(blockElement(block));
        sizeStandIn(block);
      }
      if (group !== null) {
        made.append(group);
      }
      showSectionCount(section);
    }
    list.append(made);
    keys.restore(hadFocus);
    keys.itemsChanged();
    if (keep) {
      ensureRow(current);
      current.element.scrollIntoView({ block: 'nearest' });
    }
    fillInView();
    controlsChanged();
  }

  // The blocks in view, and those beside them, filled now: the browser would say they are near
  // only after the frame is drawn (and a block it then says is far keeps its rows while one in
  // view is beside it). Every block of a short list is.
  function fillInView() {
    const all = data.all.length <= ROWS_ALWAYS_IN;
    for (const block of where.blocks()) {
      if (!block.element.hidden && inView(block.element)) {
        block.near = true;
        bringNear(block);
      } else if (all) {
        fillBlock(block);
      }
    }
  }

  // ---- The filter.

  // Shows the rows in the document that the filter leaves and hides the others, and sizes the
  // stand-ins for what they stand for now; the current row, hidden, gives way to the first one
  // shown.
  function applyFilter() {
    for (const section of where.sections) {
      for (const block of section.blocks) {
        if (block.filled) {
          for (const row of block.rows) {
            if (row.element.hidden === row.match) {
              row.element.hidden = !row.match;
            }
          }
          block.element.hidden = block.visible === 0;
        } else {
          sizeStandIn(block);
        }
      }
      showSectionCount(section);
    }
    keys.itemsChanged();
    const current = keys.current;
    if (current === null || !current.match) {
      const first = where.items().find((item) => !item.isHead);
      keys.moveCurrent(first ?? null, { focus: false, scroll: false });
    }
    fillInView();
  }

  // How many rows are shown; a filter that leaves none says so in the list, with the words
  // typed and a way to clear them.
  function showCounts() {
    const all = data.all.length;
    shown.textContent = !where.filtering ? `${plural(all, 'sound', 'sounds')}` : `${formatCount(where.shownRows)} of ${plural(all, 'sound', 'sounds')} shown`;
    const none = where.filtering && all > 0 && where.shownRows === 0;
    noMatch.hidden = !none;
    list.hidden = none;
    if (none) {
      noMatchWords.textContent = '';
      noMatchWords.append(all === 1 ? 'The one sound does not match ' : `None of the ${formatCount(all)} sounds matches `,
        element('q', '', filter.value.trim()), '.');
    }
  }

  filter.addEventListener('input', () => {
    where.setWords(queryWords(filter.value));
    applyFilter();
    showCounts();
    controlsChanged();
  });

  noMatchClear.addEventListener('click', () => {
    filter.value = '';
    filter.dispatchEvent(new Event('input'));
    filter.focus();
  });

  // ---- Choosing, and the controls that can do something only now and then.

  // Chooses the row for the zip of chosen files, or not.
  function setChosen(row, on) {
    if (on && row.file === null) {
      return;
    }
    data.choose(row, on);
    if (row.choose) {
      row.choose.checked = on;
    }
    controlsChanged();
    detail.refresh(row);
  }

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
    const count = data.chosenCount;
    downloadChosen.disabled = count === 0;
    downloadChosen.textContent = count === 0 ? 'Download chosen' : `Download ${plural(count, 'chosen file', 'chosen files')}`;
    downloadChosen.dataset.count = String(count);
    chooseNone.disabled = count === 0;
    chooseShown.disabled = !where.items().some((item) => !item.isHead && hasFile(item));
    for (const section of where.sections) {
      if (section.head !== null) {
        const counts = chosenOf(section);
        const { chosen, withFile } = counts;
        section.choose.disabled = withFile === 0;
        section.choose.checked = withFile > 0 && chosen === withFile;
        section.choose.indeterminate = chosen > 0 && chosen < withFile;
        showSectionCount(section, counts);
      }
    }
  }

  // Chooses every row of the section that the filter shows, or none of them (on: when not all
  // of them are chosen already).
  function chooseSection(section, on) {
    if (on === undefined) {
      const { chosen, withFile } = chosenOf(section);
      on = chosen < withFile;
    }
    for (const row of section.rows) {
      if (row.match && hasFile(row)) {
        setChosen(row, on);
      }
    }
    showControls();
  }

  chooseShown.addEventListener('click', () => {
    for (const item of where.items()) {
      if (!item.isHead && hasFile(item)) {
        setChosen(item, true);
      }
    }
    showControls();
  });

  chooseNone.addEventListener('click', () => {
    for (const row of data.chosenRows()) {
      setChosen(row, false);
    }
    showControls();
  });

  downloadChosen.addEventListener('click', () => {
    const picked = data.chosenRows();
    if (picked.length > 0) {
      hooks.saveChosen(picked);
    }
  });

  // Folds the section, or unfolds it.
  function fold(section, folded) {
    if (!where.fold(section, folded)) {
      return;
    }
    section.element.classList.toggle('folded', folded);
    section.fold.setAttribute('aria-expanded', String(!folded));
    keys.itemsChanged();
    keys.folded(section);
    fillInView();
    controlsChanged();
  }

  // ---- The keys, the current row and the list's one Tab stop.

  const keys = createListKeys({ list, filter, keysButton, keysPanel }, {
    items: () => where.items(),
    isShown: (item) => where.isShown(item),
    ensureRow,
    rowHeight: () => rowHeight,
    detail: () => detail,
    hasFile,
    fold,
    chooseSection,
    choose: (row) => {
      setChosen(row, !data.isChosen(row));
      showControls();
    },
    save: (row) => hooks.saveRow(row),
    toggleLoop: () => hooks.toggleLoop(),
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
      }
      // (A click on the box chooses through its change.)
      keys.moveFocus(target.head, { scroll: false });
      return;
    }
    // The row takes the focus, but from its box and its link, which take it themselves.
    const row = target.sound;
    if (event.target.closest('a.save')) {
      event.preventDefault();
      hooks.saveRow(row);
    }
    keys.moveCurrent(row, { focus: event.target.closest('input, a') === null });
    if (event.target.closest('button.play')) {
      detail.toggle(row);
    }
  });

  // A row with a file can be dragged out as its WAV file, where the browser can (Chromium takes
  // a DownloadURL: its type, name and address). The drag needs the file's address at once, so the
  // file is made ahead: when the pointer comes onto the row (the current row's is made anyway,
  // for its waveform).
  let dragUrl = null;
  list.addEventListener('pointerover', (event) => {
    const row = event.target.closest('.sound')?.sound;
    if (row !== undefined && row.file !== null && files !== null && row.file.size <= DRAG_AHEAD_MOST && files.cached(row) === null) {
      files.bytesOf(row).catch(() => {});
    }
  });
  list.addEventListener('dragstart', (event) => {
    const row = event.target.closest('.sound')?.sound;
    const bytes = row?.file ? files?.cached(row) : null;
    if (bytes === null || bytes === undefined) {
      return;
    }
    if (dragUrl !== null) {
      URL.revokeObjectURL(dragUrl);
    }
    dragUrl = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    event.dataTransfer.effectAllowed = 'copy';
    event.dataTransfer.setData('DownloadURL', `audio/wav:${saveName(row)}:${dragUrl}`);
    event.dataTransfer.setData('text/plain', row.file.path);
  });

  list.addEventListener('change', (event) => {
    const head = event.target.closest('.group-head')?.head;
    if (head !== undefined && event.target.matches('.group-choose input')) {
      chooseSection(head.section, event.target.checked);
      return;
    }
    const row = event.target.closest('.sound')?.sound;
    if (row !== undefined && event.target.matches('input.choose')) {
      setChosen(row, event.target.checked);
      showControls();
    }
  });

  // ---- Making rows.

  // Puts a new row in its place: in the document at once when its block is there.
  function placeRow(row) {
    const changed = where.place(row);
    if (changed.section !== null) {
      const group = sectionElement(changed.section);
      if (group !== null) {
        list.append(group);
      }
    }
    if (changed.block !== null) {
      row.block.section.element.append(blockElement(row.block));
    }
    if (changed.split === null) {
      putRowInBlock(row, row.block);
      return;
    }
    // The block the row went into was cut in two: the row goes where it stands, and the second
    // half's rows into the new block after the first.
    const [first, second] = changed.split;
    first.element.after(blockElement(second));
    if (first.filled) {
      second.filled = true;
      for (const moved of second.rows) {
        if (moved !== row) {
          second.element.append(moved.element);
        }
      }
    }
    putRowInBlock(row, row.block);
    for (const part of changed.split) {
      if (part.filled) {
        part.element.hidden = part.visible === 0;
      } else {
        sizeStandIn(part);
      }
    }
  }

  // A new row of block (where it stands among the block's rows): in the block's element when
  // the block is in the document, else counted in its stand-in's height.
  function putRowInBlock(row, block) {
    if (block.filled) {
      const at = block.rows.indexOf(row);
      const next = block.rows[at + 1];
      block.element.insertBefore(makeRowElement(row), next?.element ?? null);
      block.element.hidden = block.visible === 0;
      drawWave(row);
    } else {
      sizeStandIn(block);
    }
  }

  // Makes rows of the records that wait, a slice at a time.
  function makeRows() {
    if (making) {
      return;
    }
    making = true;
    const step = () => {
      const slice = waiting.splice(0, ROWS_PER_SLICE);
      const { added, replaced } = data.add(slice);
      for (const row of added) {
        Object.assign(row, { element: null, match: true, block: null, section: null });
        placeRow(row);
      }
      // An earlier row whose file a row of this slice replaced.
      replaced.forEach(showReplaced);
      where.sections.forEach(showSectionCount);
      keys.itemsChanged();
      if (keys.current === null) {
        const first = where.items().find((item) => !item.isHead);
        if (first !== undefined) {
          ensureRow(first);
          keys.moveCurrent(first, { focus: false, scroll: false });
        }
      }
      fillInView();
      controlsChanged();
      showCounts();
      if (waiting.length > 0) {
        setTimeout(step, 0);
      } else {
        making = false;
        hooks.rowsMade?.();
      }
    };
    step();
  }

  // The row lost its file: a later sound of the same path replaced it.
  function showReplaced(row) {
    if (detail.loaded === row) {
      detail.stop();
    }
    if (row.element !== null) {
      const next = row.element.nextSibling;
      const parent = row.element.parentNode;
      dropRowElement(row);
      parent.insertBefore(makeRowElement(row), next);
      drawWave(row);
    }
    controlsChanged();
    detail.refresh(row);
  }

  // The order and the groups: the rows are put together again.
  function reorder() {
    data.setOrder(sort.value);
    where.setOrder(sort.value, reverse.checked, grouped.checked);
    list.classList.toggle('grouped', grouped.checked);
    where.arrange(data.all);
    render();
  }
  for (const control of [sort, reverse, grouped]) {
    control.addEventListener('change', reorder);
  }

  return {
    // The detail panel and player the list works with.
    attach(panelApi) {
      detail = panelApi;
    },
    // What the detail panel and the player ask of the list.
    detailHooks: {
      save: (row) => hooks.saveRow(row),
      next: (row) => keys.nextWithFile(row),
      moveTo: (row) => keys.moveCurrent(row, { focus: list.contains(document.activeElement) }),
      playing: markPlaying,
      progress: (row) => {
        if (row.drawn) {
          drawWave(row);
        }
      },
      choose: setChosen,
      isChosen: (row) => data.isChosen(row),
    },
    // A new run, whose rows' files come from runFiles (sound_files.js).
    reset(runFiles) {
      detail.reset();
      data.reset();
      where.reset();
      where.setOrder(sort.value, reverse.checked, grouped.checked);
      list.classList.toggle('grouped', grouped.checked);
      data.setOrder(where.order);
      where.setWords(queryWords(filter.value));
      files = runFiles;
      waiting = [];
      keys.reset();
      // The last run's rows go at once.
      list.textContent = '';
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
    // The rows that hold a file, in the report's order: what the zip of all the files holds.
    withFiles: () => data.withFiles(),
    // Whether every record has its row.
    get settled() {
      return !making && waiting.length === 0;
    },
    // The rows' records, in the report's order.
    get records() {
      return data.records;
    },
    // The count of files the rows hold.
    get fileCount() {
      return data.fileCount;
    },
  };
}
