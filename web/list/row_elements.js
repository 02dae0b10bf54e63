// A row of the list in the document: its element with the sound's names, notes and facts, and
// for a row that holds its file a button that plays it, a thumbnail of its waveform, a link that
// saves it and a box that chooses it. A row's element is made when its block comes near the view
// and given up when the block goes far from it (list_blocks.js); its thumbnail then goes to the
// next row that comes into the document.

import { putName } from '../words/breaks.js';
import { ENVELOPE_SCALE } from '../run/envelope.js';
import { formatBytes, formatCount, formatLength } from '../words/format.js';
import { LINE_PLACED } from './lines.js';
import { RunOver } from '../run/makers.js';
import { plainWords, saveName, whereText } from './sound_rows.js';

// The thumbnail's size in CSS pixels; it is drawn at the screen's own resolution.
const WAVE_WIDTH = 144;
const WAVE_HEIGHT = 32;

// What a row whose file a later sound replaced says.
const REPLACED_NOTE = 'its file was replaced by a later sound of the same name';

// The columns of a thumbnail at this screen's resolution: the makers work out the envelopes at
// that many columns.
export function waveColumns() {
  return WAVE_WIDTH * Math.max(1, Math.round(window.devicePixelRatio || 1));
}

// An element with a class and text.
export function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) {
    made.className = className;
  }
  if (text !== undefined) {
    made.textContent = text;
  }
  return made;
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
// Whole elements of rows with a file that left the document, emptied of what is the row's own,
// for the rows that come into it next: a row made anew for each row that came near the view
// left 17 KB behind for the collectors, and scrolling through the 28,571 rows of the 1 GiB bench
// archive left Chromium holding 444 MiB more than at rest (Firefox 367 MiB).
const ROWS_KEPT = 512;
const spareRows = [];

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

// Hooks: isPlaying(row) and progressOf(row) (the player's), isChosen(row), markRow(row) (the
// marks the list's keys give a row's new element), files() (the run's files, or null) and
// problem(text).
export function createRowElements(hooks) {
  // A row's element and parts: its names, notes and facts, and for a row with a file its play
  // button, thumbnail, Save link and box. As few elements as will do: the rows in the document
  // are laid out again whenever the filter changes. A row in the document keeps its parts on it
  // beside its data (element, cell, names, facts, side, its controls).
  function make(row) {
    const { record, file } = row;
    if (file !== null && spareRows.length > 0) {
      return remake(row, spareRows.pop());
    }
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
    names.append(putName(element('span', 'name'), record.name ?? record.line), putName(element('span', 'where'), whereText(row)));
    row.names = names;
    fillNames(row);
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
      fillFacts(row);
      addControls(row);
    }
    item.hidden = !row.match;
    hooks.markRow(row);
    return item;
  }

  // The row's name it was saved under, plain words and notes, after its name and place.
  function fillNames(row) {
    const { record, names } = row;
    if (row.savedAs !== null) {
      names.append(putName(element('span', 'saved-as'), `saved as ${row.savedAs}`));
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
      row.element.classList.add('replaced');
      noteOf(row).append(element('li', 'replaced-note', REPLACED_NOTE));
    }
  }

  // The facts of a row's file: its length, rate and size.
  function fillFacts(row) {
    const { file } = row;
    row.facts.append(file.rate > 0 ? `${formatLength(file.samples / file.rate)} · ` : '',
                     element('span', 'rate', `${formatCount(file.rate)} Hz · `), formatBytes(file.size));
  }

  // The element of a row with a file, made from one that left the document (spare: its element
  // and the parts every such row has), as make makes it anew.
  function remake(row, spare) {
    const { record, file } = row;
    const { item, cell, names, name, where, facts, side, play, wave, save, choose } = spare;
    item.className = record.kind === LINE_PLACED ? 'sound placed has-file' : 'sound has-file';
    item.dataset.index = String(record.index);
    item.dataset.line = record.line;
    item.dataset.file = file.path;
    item.dataset.rate = String(file.rate);
    item.dataset.samples = String(file.samples);
    item.sound = row;
    putName(name, record.name ?? record.line);
    putName(where, whereText(row));
    names.replaceChildren(name, where);
    facts.replaceChildren();
    const { title } = row;
    const playing = hooks.isPlaying(row);
    play.setAttribute('aria-label', `Play ${title}`);
    play.setAttribute('aria-pressed', String(playing));
    item.classList.toggle('playing', playing);
    save.download = saveName(row);
    save.setAttribute('aria-label', `Save ${save.download}`);
    choose.checked = hooks.isChosen(row);
    choose.setAttribute('aria-label', `Choose ${title}`);
    Object.assign(row, {
      element: item, cell, names, notes: undefined, facts, side, play, wave, played: wave.children[0], rest: wave.children[1],
      save, choose, drawn: false,
    });
    fillNames(row);
    fillFacts(row);
    item.hidden = !row.match;
    hooks.markRow(row);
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
    const playing = hooks.isPlaying(row);
    const play = playButton.cloneNode(true);
    play.setAttribute('aria-label', `Play ${title}`);
    play.setAttribute('aria-pressed', String(playing));
    row.play = play;
    row.element.classList.toggle('playing', playing);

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
    choose.checked = hooks.isChosen(row);
    choose.setAttribute('aria-label', `Choose ${title}`);
    row.choose = choose;

    cell.prepend(play);
    cell.insertBefore(wave, row.side);
    row.side.append(save);
    cell.append(choose);
  }

  // The row's parts leave the document with it; its envelope stays for the next time. A row's
  // element with its file's parts goes, emptied of what is the row's own, to the next row with
  // a file made; else its thumbnail does.
  function drop(row) {
    row.element?.remove();
    if (row.wave !== undefined) {
      row.wave.removeAttribute('viewBox');
      row.played.removeAttribute('d');
      row.rest.removeAttribute('d');
    }
    const whole = row.element !== null && row.element !== undefined && row.play !== undefined && row.wave !== undefined &&
      row.names?.querySelector('.name') !== null && row.names?.querySelector('.where') !== null;
    if (whole && spareRows.length < ROWS_KEPT) {
      const item = row.element;
      // The marks the list's keys and the player gave it go with the row.
      item.removeAttribute('aria-current');
      item.removeAttribute('aria-rowindex');
      item.removeAttribute('tabindex');
      spareRows.push({
        item, cell: row.cell, names: row.names, name: row.names.querySelector('.name'), where: row.names.querySelector('.where'),
        facts: row.facts, side: row.side, play: row.play, wave: row.wave, save: row.save, choose: row.choose,
      });
    } else if (row.wave !== undefined && spareThumbnails.length < THUMBNAILS_KEPT) {
      row.wave.remove();
      spareThumbnails.push(row.wave);
    }
    Object.assign(row, {
      element: null, cell: undefined, names: undefined, notes: undefined, facts: undefined, side: undefined,
      play: undefined, wave: undefined, played: undefined, rest: undefined, save: undefined, choose: undefined, drawn: false,
    });
  }

  // Draws a row's thumbnail: a line from the lowest to the highest sample of each column, to the
  // sound's own peak, the part played so far in a path of its own, which the style draws in the
  // accent colour. A row whose envelope the makers have not worked out yet asks for it, and is
  // drawn when it comes if it is still in the document.
  function drawWave(row) {
    if (row.file === null || row.wave === undefined) {
      return;
    }
    const envelope = row.envelope;
    if (envelope === null) {
      hooks.files()?.envelopeOf(row, () => row.element !== null && row.file !== null).then((made) => {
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
    const played = hooks.progressOf(row);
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

  // The row plays, or no longer does.
  function markPlaying(row, on) {
    row.element?.classList.toggle('playing', on);
    row.play?.setAttribute('aria-pressed', String(on));
  }

  return { make, drop, drawWave, markPlaying };
}
