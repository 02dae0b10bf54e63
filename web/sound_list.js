// The list of sounds beside the report: one row for each sound the tool's walk visited, in the
// report's order, with its names and notes, and for a sound the run wrote its length, rate and
// size, a button that plays it, a thumbnail of its waveform, a link that saves it and a box
// that chooses it for a zip of the chosen files. A row gets its file from the run (the file the
// tool closed while it was at that sound), never from its name. The filter shows the rows
// whose report line holds the text typed, in any letter case.
//
// Every row is in the document, so that the browser's find and screen readers see them all;
// rows go in blocks of ROWS_PER_BLOCK that are not laid out while far out of view
// (content-visibility), and a block's thumbnails are drawn when the browser says it has come
// near, and given up when it goes far away again.
'use strict';

// The thumbnail's size in CSS pixels; it is drawn at the screen's own resolution.
const WAVE_WIDTH = 144;
const WAVE_HEIGHT = 32;
// A thumbnail's envelope holds the top 8 bits of each sample.
const ENVELOPE_FULL_SCALE = 128;
// Rows in a block of the list.
const ROWS_PER_BLOCK = 64;
// Rows are made in slices of this many, so that a long report never holds the page up long.
const ROWS_PER_SLICE = 500;

// How the report lines name the sound's place, by the kind of line.
const KIND_PLACED = 0;
const KIND_EXTERNAL = 1;
const KIND_UNPLACED = 2;

// The columns of a thumbnail at this screen's resolution: the zip worker works out the
// envelopes at that many columns.
function waveColumns() {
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
function readyWhenUsed(link, ready) {
  for (const event of ['pointerenter', 'focus', 'click']) {
    link.addEventListener(event, ready);
  }
}

// The play button, copied for each row; its shapes are drawn by the style.
const playButton = (() => {
  const button = document.createElement('button');
  button.className = 'play';
  button.type = 'button';
  button.setAttribute('aria-pressed', 'false');
  return button;
})();

function createSoundList(parts, hooks) {
  const { panel, list, filter, shown, chooseShown, chooseNone, downloadChosen, player, nowPlaying } = parts;
  // The rows of this run, in order, and the blocks they are in.
  let rows = [];
  let blocks = [];
  // The files' places in the zip's batches by number, and the row of each path written, for a
  // later sound that writes the same path again.
  let files = new Map();
  let rowOfPath = new Map();
  let rowOfFile = new Map();
  let chosen = new Set();
  let playing = null;
  let playingUrl = null;
  let query = '';
  // Object URLs made for this run's rows.
  let urls = [];
  // Records waiting to be made into rows.
  let waiting = [];
  let making = false;
  let base = 'archive';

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
    for (const row of block.rows) {
      if (block.near) {
        drawWave(row);
      } else if (row.drawn) {
        // Its paths go; the envelope stays for the next time it comes into view.
        row.played.removeAttribute('d');
        row.rest.removeAttribute('d');
        row.drawn = false;
      }
    }
  }, true);

  // The row's WAV file as a Blob: a slice of the batch it lives in, made when first needed
  // (a slice costs the browser a call of its own, too many for every row at once).
  function blobOf(row) {
    if (row.blob === null) {
      const { batch, dataStart } = row.place;
      row.blob = batch.slice(dataStart, dataStart + row.file.size, 'audio/wav');
    }
    return row.blob;
  }

  // The save link's address, made when the link is first about to be used.
  function readySave(row) {
    if (row.saveUrl === null && row.place !== null) {
      row.saveUrl = URL.createObjectURL(blobOf(row));
      urls.push(row.saveUrl);
      row.save.href = row.saveUrl;
    }
  }

  // Draws a row's thumbnail: a line from the lowest to the highest sample of each column, the
  // part played so far in a path of its own, which the style draws in the accent colour.
  function drawWave(row, played = row === playing ? progressOf(row) : 0) {
    if (row.place === null) {
      return;
    }
    const envelope = row.place.envelope;
    const columns = envelope.length >> 1;
    if (!row.drawn) {
      row.wave.setAttribute('viewBox', `0 0 ${columns} ${WAVE_HEIGHT}`);
    }
    const middle = WAVE_HEIGHT / 2;
    const split = Math.round(played * columns);
    const parts = [[], []];
    for (let x = 0; x < columns; x++) {
      const top = middle - (envelope[columns + x] / ENVELOPE_FULL_SCALE) * middle;
      const bottom = middle - (envelope[x] / ENVELOPE_FULL_SCALE) * middle;
      // A column of silence is still a line of a pixel.
      const from = Math.min(top, middle - 0.5);
      const to = Math.max(bottom, from + 1);
      parts[x < split ? 0 : 1].push(`M${x + 0.5} ${from.toFixed(2)}V${to.toFixed(2)}`);
    }
    row.played.setAttribute('d', parts[0].join(''));
    row.rest.setAttribute('d', parts[1].join(''));
    row.drawn = true;
  }

  function progressOf(row) {
    const duration = player.duration;
    return row === playing && Number.isFinite(duration) && duration > 0 ? player.currentTime / duration : 0;
  }

  // While a sound plays, its thumbnail shows how far it has got.
  let frame = 0;
  function followPlayer() {
    cancelAnimationFrame(frame);
    if (playing !== null && !player.paused) {
      if (playing.drawn) {
        drawWave(playing);
      }
      frame = requestAnimationFrame(followPlayer);
    }
  }

  function markPlaying(row, on) {
    row.element.classList.toggle('playing', on);
    row.play.setAttribute('aria-pressed', String(on));
  }

  // Plays the row's sound, or stops it when it is the one playing; another row's switches.
  function toggle(row) {
    if (playing === row && !player.paused) {
      player.pause();
      markPlaying(row, false);
      return;
    }
    if (playing !== row) {
      if (playing !== null) {
        const last = playing;
        playing = null;
        markPlaying(last, false);
        if (last.drawn) {
          drawWave(last, 0);
        }
      }
      if (playingUrl !== null) {
        URL.revokeObjectURL(playingUrl);
      }
      playingUrl = URL.createObjectURL(blobOf(row));
      player.src = playingUrl;
      playing = row;
      nowPlaying.textContent = row.title;
      player.closest('[hidden]')?.removeAttribute('hidden');
    }
    markPlaying(row, true);
    player.play().catch((error) => {
      if (playing === row && error.name !== 'AbortError') {
        markPlaying(row, false);
        nowPlaying.textContent = `${row.title}: the browser cannot play it (${error.message})`;
      }
    });
  }

  player.addEventListener('play', () => {
    if (playing !== null) {
      markPlaying(playing, true);
      followPlayer();
    }
  });
  for (const event of ['pause', 'ended', 'seeked']) {
    player.addEventListener(event, () => {
      if (playing !== null) {
        if (event !== 'seeked') {
          markPlaying(playing, false);
        }
        if (playing.drawn) {
          drawWave(playing);
        }
      }
    });
  }
  // A file the browser cannot play (a rate of 0, say), or no way to play sound at all.
  player.addEventListener('error', () => {
    if (playing !== null && player.error !== null) {
      markPlaying(playing, false);
      nowPlaying.textContent = `${playing.title}: the browser cannot play it (${player.error.message || `error ${player.error.code}`})`;
    }
  });

  // The sound's title as buttons and boxes name it: its name, or the line when it has none.
  function titleOf(record) {
    return record.name !== null && record.name !== '' ? record.name : record.line;
  }

  // A row for one sound record of the tool's worker.
  function makeRow(record) {
    const item = element('div', 'sound');
    item.setAttribute('role', 'listitem');
    item.dataset.index = String(record.index);
    item.dataset.line = record.line;
    const row = {
      element: item, record, title: titleOf(record), lower: record.line.toLowerCase(), file: null, place: null,
      blob: null, saveUrl: null, drawn: false, block: null, match: true,
    };
    item.sound = row;
    // As few elements as will do: a list of thousands of rows is laid out again whenever the
    // filter changes.
    const names = element('div', 'names');
    names.append(element('span', 'name', record.name ?? record.line));
    let where;
    if (record.kind === KIND_EXTERNAL) {
      where = `${record.player} · kept in the file ${record.external}`;
    } else if (record.kind === KIND_UNPLACED) {
      where = `${record.player} · in no group`;
    } else if (record.kind === KIND_PLACED) {
      where = `${record.player} / ${record.group}`;
    } else {
      where = 'the line was not finished';
    }
    names.append(element('span', 'where', where));
    row.names = names;
    for (const note of record.notes) {
      noteOf(row).append(element('li', '', note));
    }
    if (record.errors !== '') {
      noteOf(row).append(element('li', 'problem', record.errors.trimEnd()));
    }
    row.facts = element('span', 'facts');
    row.side = element('div', 'side');
    row.side.append(row.facts);
    item.append(names, row.side);
    if (record.file !== null) {
      giveFile(row, record.file);
    }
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

  // The row's sound wrote record.file: it says so, and an earlier row of the same path loses it.
  function giveFile(row, file) {
    const earlier = rowOfPath.get(file.path);
    if (earlier !== undefined) {
      takeFile(earlier);
      earlier.element.classList.add('replaced');
      noteOf(earlier).append(element('li', 'replaced-note', 'its file was replaced by a later sound of the same name'));
    }
    rowOfPath.set(file.path, row);
    rowOfFile.set(file.id, row);
    row.file = file;
    const place = files.get(file.id);
    if (place !== undefined) {
      equip(row, place);
    }
  }

  // The file's bytes have come: the row can play, show, save and choose it.
  function equip(row, place) {
    const { file, title, element: item } = row;
    row.place = place;
    item.dataset.file = file.path;
    item.dataset.rate = String(file.rate);
    item.dataset.samples = String(file.samples);
    const facts = [];
    if (file.rate > 0) {
      facts.push(formatLength(file.samples / file.rate));
    }
    facts.push(`${formatCount(file.rate)} Hz`, formatBytes(file.size));
    row.facts.textContent = facts.join(' · ');

    const play = playButton.cloneNode(true);
    play.setAttribute('aria-label', `Play ${title}`);
    play.addEventListener('click', () => toggle(row));
    row.play = play;

    const wave = thumbnail.cloneNode(true);
    row.wave = wave;
    [row.played, row.rest] = wave.children;

    // The link's own address waits until it is about to be used; it is a link all the same.
    const save = element('a', 'save', 'Save');
    save.href = '#';
    save.download = file.path.slice(file.path.lastIndexOf('/') + 1);
    save.setAttribute('aria-label', `Save ${save.download}`);
    readyWhenUsed(save, () => readySave(row));
    row.save = save;

    const choose = element('input', 'choose');
    choose.type = 'checkbox';
    choose.setAttribute('aria-label', `Choose ${title}`);
    choose.addEventListener('change', () => {
      if (choose.checked) {
        chosen.add(row);
      } else {
        chosen.delete(row);
      }
      showChosen();
    });
    row.choose = choose;

    item.prepend(play);
    item.insertBefore(wave, row.side);
    row.side.append(save);
    item.append(choose);
    item.classList.add('has-file');
    if (row.block?.near) {
      drawWave(row);
    }
  }

  // The player stops and lets go of its sound.
  function stopPlayer() {
    player.pause();
    player.removeAttribute('src');
    player.load();
    playing = null;
    nowPlaying.textContent = '';
    if (playingUrl !== null) {
      URL.revokeObjectURL(playingUrl);
      playingUrl = null;
    }
  }

  // The row loses its file (a later sound replaced it, or the run was stopped).
  function takeFile(row) {
    if (row.file === null) {
      return;
    }
    rowOfFile.delete(row.file.id);
    row.file = null;
    if (row.place !== null) {
      if (playing === row) {
        stopPlayer();
      }
      chosen.delete(row);
      for (const part of [row.play, row.wave, row.save, row.choose]) {
        part.remove();
      }
      Object.assign(row, { place: null, blob: null, saveUrl: null, drawn: false });
      row.element.classList.remove('has-file', 'playing');
      for (const key of ['file', 'rate', 'samples']) {
        delete row.element.dataset[key];
      }
      showChosen();
    }
    row.facts.textContent = '';
  }

  function matches(row) {
    return query === '' || row.lower.includes(query);
  }

  // Counts the block's rows that match the filter; a block of none goes altogether.
  function countMatches(block) {
    let visible = 0;
    for (const row of block.rows) {
      row.match = matches(row);
      visible += row.match ? 1 : 0;
    }
    block.visible = visible;
    block.filtered = false;
  }

  // Shows the block's rows that match the filter and hides the others.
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

  function filterRest() {
    let done = 0;
    for (const block of blocks) {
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
    blocks.forEach(countMatches);
    blocks.filter((block) => block.near).forEach(showMatches);
    panel.dataset.filtering = '';
    filterFrame = requestAnimationFrame(() => {
      filterTimer = setTimeout(filterRest, 0);
    });
  }

  function showCounts() {
    const visible = blocks.reduce((count, block) => count + block.visible, 0);
    shown.textContent = query === ''
      ? `${plural(rows.length, 'sound', 'sounds')}`
      : `${formatCount(visible)} of ${plural(rows.length, 'sound', 'sounds')} shown`;
  }

  function showChosen() {
    const count = chosen.size;
    downloadChosen.disabled = count === 0;
    downloadChosen.textContent = count === 0 ? 'Download the chosen files' : `Download ${plural(count, 'chosen file', 'chosen files')}`;
    downloadChosen.dataset.count = String(count);
    chooseNone.disabled = count === 0;
  }

  // A new block at the end of the list.
  function newBlock() {
    const made = element('div', 'block');
    made.setAttribute('role', 'none');
    const block = { element: made, rows: [], near: false, visible: 0, filtered: true };
    made.block = block;
    blocks.push(block);
    return block;
  }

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
        let block = blocks[blocks.length - 1];
        if (block === undefined || block.rows.length === ROWS_PER_BLOCK) {
          block = newBlock();
          list.append(block.element);
        }
        const row = makeRow(record);
        row.block = block;
        rows.push(row);
        block.rows.push(row);
        block.element.append(row.element);
        touched.add(block);
        if (row.place !== null && block.near) {
          drawWave(row);
        }
      }
      for (const block of touched) {
        countMatches(block);
        showMatches(block);
      }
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
    query = filter.value.toLowerCase();
    applyFilter();
    showCounts();
  });

  chooseShown.addEventListener('click', () => {
    for (const row of rows) {
      if (row.place !== null && row.match) {
        row.choose.checked = true;
        chosen.add(row);
      }
    }
    showChosen();
  });

  chooseNone.addEventListener('click', () => {
    for (const row of chosen) {
      row.choose.checked = false;
    }
    chosen.clear();
    showChosen();
  });

  downloadChosen.addEventListener('click', () => {
    const picked = rows.filter((row) => chosen.has(row));
    if (picked.length === 0) {
      return;
    }
    const zip = zipOfEntries(picked.map((row) => ({ entry: row.place.entry, batch: row.place.batch })));
    hooks.save(zip, `${base}-chosen.zip`);
  });

  return {
    // A new run of the archive whose name without its extension is name.
    reset(name) {
      stopPlayer();
      player.closest('section')?.setAttribute('hidden', '');
      for (const url of urls) {
        URL.revokeObjectURL(url);
      }
      urls = [];
      rows = [];
      blocks = [];
      stopFiltering();
      delete panel.dataset.filtering;
      files = new Map();
      rowOfPath = new Map();
      rowOfFile = new Map();
      chosen = new Set();
      waiting = [];
      base = name;
      list.textContent = '';
      panel.hidden = true;
      showCounts();
      showChosen();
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
    // A batch of the zip: the files in it can be played, saved and chosen.
    addBatch(batch, batchFiles) {
      for (const { id, entry, dataStart, envelope } of batchFiles) {
        const place = { batch, entry, dataStart, envelope };
        files.set(id, place);
        const row = rowOfFile.get(id);
        if (row !== undefined && row.place === null) {
          equip(row, place);
        }
      }
    },
    // Whether every record has its row.
    get settled() {
      return !making && waiting.length === 0;
    },
    // The run was stopped: its files are gone with its workers.
    dropFiles() {
      for (const row of rows) {
        takeFile(row);
      }
      files = new Map();
    },
  };
}
