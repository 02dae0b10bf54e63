// The list of sounds as the document shows it: one row for each sound the tool's walk visited,
// with its names and notes, and for a sound the run wrote its length, rate and size, a button that
// plays it, a thumbnail of its waveform, a link that saves it and a box that chooses it for a zip
// of the chosen files. This puts the list together from its parts: the rows' data
// (sound_rows.js), where they stand (list_sections.js), their elements (row_elements.js), the
// blocks of them near the view (list_blocks.js), the groups' headings (section_heads.js),
// choosing (choosing.js) and the keys that move through them (list_keys.js); their files
// (sound_files.js) are made by the makers when wanted. Here are the filter, the order and the
// groups, the folds, what a click, a drag or a box does, and the making of rows as the records
// come. The list is an ARIA grid of one column that says how many rows it has and where each
// row stands in it.

import { formatCount, plural } from '../words/format.js';
import { createChoosing } from './choosing.js';
import { createListBlocks, inView } from './list_blocks.js';
import { createListKeys } from './list_keys.js';
import { createListSections } from './list_sections.js';
import { createRowElements, element } from './row_elements.js';
import { queryWords } from './search.js';
import { createSectionHeads } from './section_heads.js';
import { createSoundRows, saveName, searchText } from './sound_rows.js';

// Records are made into rows in slices of this many, so that a long report never holds the page
// up long.
const ROWS_PER_SLICE = 2000;

// The largest file made ahead when the pointer comes onto its row, for a drag.
const DRAG_AHEAD_MOST = 16 * 1024 * 1024;

// Makes link's address only when it is first about to be used (pointed at, focused or
// clicked), by calling ready: an object URL costs the browser a call, and Firefox a copy of the
// blob into another process, whether or not the link is ever used.
export function readyWhenUsed(link, ready) {
  for (const event of ['pointerenter', 'focus', 'click']) {
    link.addEventListener(event, ready);
  }
}

export function createSoundList(parts, hooks) {
  const { panel, list, filter, shown, chooseShown, chooseNone, downloadChosen, sort, reverse, grouped, keysButton,
    keys: keysPanel, noMatch, noMatchWords, noMatchClear } = parts;
  // The rows of this run, as data, and where they stand.
  const data = createSoundRows();
  const where = createListSections();
  // The files of this run's rows, as the makers make them.
  let files = null;
  // Records waiting to be made into rows.
  let waiting = [];
  let making = false;
  let detail = null;

  const hasFile = (row) => row.file !== null;

  const rows = createRowElements({
    isPlaying: (row) => detail.isPlaying(row),
    progressOf: (row) => detail.progressOf(row),
    isChosen: (row) => data.isChosen(row),
    markRow: (row) => keys.markRow(row),
    files: () => files,
    problem: (text) => hooks.problem?.(text),
  });
  // The rows the run is to have, where the report has said how many sounds it lists.
  let expected = 0;
  const blocks = createListBlocks(list, where, rows, {
    rowCount: () => Math.max(data.all.length, expected),
    held: (row) => row === keys.current || row === keys.focusItem || row.element?.contains(document.activeElement),
  });
  const choosing = createChoosing({ chooseShown, chooseNone, downloadChosen }, data, where, {
    heads: () => heads,
    chosenChanged: (row) => detail.refresh(row),
    saveChosen: (picked) => hooks.saveChosen(picked),
  });
  const heads = createSectionHeads(list, where, choosing.chosenOf);
  const { ensureRow, fillInView } = blocks;
  const { controlsChanged, showControls } = choosing;

  // ---- The list in the document.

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
          rows.drop(row);
        }
      }
    }
    list.textContent = '';
    const made = document.createDocumentFragment();
    for (const section of where.sections) {
      const group = heads.element(section);
      const into = group ?? made;
      for (const block of section.blocks) {
        into.append(blocks.element(block));
        blocks.sizeStandIn(block);
      }
      if (group !== null) {
        made.append(group);
      }
      heads.showCount(section);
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

  // ---- The filter.

  // Shows the rows that the filter leaves and hides the others; the current row, hidden, gives
  // way to the first one shown.
  function applyFilter() {
    blocks.showMatches();
    where.sections.forEach((section) => heads.showCount(section));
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
    // A space typed after a word, or a letter's case changed, leaves the words as they were.
    const words = queryWords(filter.value);
    if (words.length === where.words.length && words.every((word, k) => word === where.words[k])) {
      return;
    }
    where.setWords(words);
    applyFilter();
    showCounts();
    controlsChanged();
  });

  noMatchClear.addEventListener('click', () => {
    filter.value = '';
    filter.dispatchEvent(new Event('input'));
    filter.focus();
  });

  // Folds the section, or unfolds it.
  function fold(section, folded) {
    if (!where.fold(section, folded)) {
      return;
    }
    heads.showFolded(section);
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
    rowHeight: () => blocks.rowHeight,
    detail: () => detail,
    hasFile,
    fold,
    chooseSection: choosing.chooseSection,
    choose: choosing.toggle,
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
      choosing.chooseSection(head.section, event.target.checked);
      return;
    }
    const row = event.target.closest('.sound')?.sound;
    if (row !== undefined && event.target.matches('input.choose')) {
      choosing.setChosen(row, event.target.checked);
      showControls();
    }
  });

  // ---- Making rows.

  // Puts a new row in its place: in the document at once when its block is there.
  function placeRow(row) {
    const changed = where.place(row);
    if (changed.section !== null) {
      const group = heads.element(changed.section);
      if (group !== null) {
        list.append(group);
      }
    }
    if (changed.block !== null) {
      row.block.section.element.append(blocks.element(row.block));
    }
    if (changed.split === null) {
      blocks.putRow(row);
    } else {
      blocks.putRowInSplit(row, changed.split);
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
      // An earlier row whose file a row of this slice replaced. With the rows filtered or in an
      // order of their own, it stands where its words and its value now put it (no length, no
      // size), and the rows placed after it must not be placed by what it was: the list is put
      // together again.
      replaced.forEach(showReplaced);
      if (replaced.length > 0 && (where.filtering || where.order !== 'report')) {
        where.arrange(data.all);
        render();
      }
      where.sections.forEach((section) => heads.showCount(section));
      keys.itemsChanged();
      if (keys.current === null) {
        const first = where.items().find((item) => !item.isHead);
        if (first !== undefined) {
          ensureRow(first);
          keys.moveCurrent(first, { focus: false, scroll: false });
        }
      }
      blocks.fillInViewAfterRows();
      controlsChanged();
      showCounts();
      if (waiting.length > 0) {
        setTimeout(step, 0);
      } else {
        making = false;
        hooks.rowsMade?.();
        prepareWords();
      }
    };
    step();
  }

  // The words the filter looks in, made for every row while the page is idle, a slice at a time:
  // made at the first keystroke instead, they held it up by 100 ms on the 1 GiB bench archive.
  let wordsMadeTo = 0;
  function prepareWords() {
    const idle = window.requestIdleCallback ?? ((callback) => setTimeout(callback, 0));
    const slice = () => {
      const { all } = data;
      const end = Math.min(all.length, wordsMadeTo + ROWS_PER_SLICE);
      for (; wordsMadeTo < end; wordsMadeTo++) {
        searchText(all[wordsMadeTo]);
      }
      if (wordsMadeTo < all.length && !making) {
        idle(slice);
      }
    };
    idle(slice);
  }

  // The row lost its file: a later sound of the same path replaced it.
  function showReplaced(row) {
    if (detail.loaded === row) {
      detail.stop();
    }
    if (row.element !== null) {
      const next = row.element.nextSibling;
      const parent = row.element.parentNode;
      rows.drop(row);
      parent.insertBefore(rows.make(row), next);
      rows.drawWave(row);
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
      playing: rows.markPlaying,
      progress: (row) => {
        if (row.drawn) {
          rows.drawWave(row);
        }
      },
      choose: choosing.setChosen,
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
      expected = 0;
      wordsMadeTo = 0;
      keys.reset();
      // The last run's rows go at once.
      list.textContent = '';
      panel.hidden = true;
      showCounts();
      showControls();
    },
    // The report says the run lists count sounds: a list that is to be long is treated as long
    // from its first rows on (none put into the document far from the view, to be dropped again).
    expectSounds(count) {
      expected = Math.max(0, count);
    },
    // The run is over or stopped: the list is as long as its rows (all of a short one go into the
    // document now).
    runEnded() {
      expected = 0;
      fillInView();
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
    // The focus goes into the list (the page's link that skips to it).
    focusList: () => keys.focusList(),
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
