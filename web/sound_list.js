// The list of sounds beside the report: one row for each sound the tool's walk visited, in the
// report's order, with its names and notes, and for a sound the run wrote its length, rate and
// size, a button that plays it, a thumbnail of its waveform, a link that saves it and a box
// that chooses it for a zip of the chosen files. A row gets its file from the run (the file the
// tool closed while it was at that sound), never from its name. The filter shows the rows
// whose report line holds the text typed, in any letter case.
'use strict';

// The thumbnail's size in CSS pixels; it is drawn at the screen's own resolution.
const WAVE_WIDTH = 144;
const WAVE_HEIGHT = 32;
// Thumbnails are drawn when their row comes this near the viewport and given up (their
// envelope kept) when it goes this far away, so that a long list keeps few of them.
const WAVE_MARGIN = '200px 0px';
// The WAV header the tool writes before the samples.
const WAV_DATA_AT = 44;
const FULL_SCALE = 32768;
// Rows are made in slices of this many, so that a long report never holds the page up long.
const ROWS_PER_SLICE = 500;

// How the report lines name the sound's place, by the kind of line.
const KIND_PLACED = 0;
const KIND_EXTERNAL = 1;
const KIND_UNPLACED = 2;

// Whether 16-bit values in memory come low byte first, as the WAV file holds them.
const SAMPLES_LOW_BYTE_FIRST = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The samples of a WAV file's data, as 16-bit values.
function samplesOf(buffer) {
  if (SAMPLES_LOW_BYTE_FIRST) {
    return new Int16Array(buffer, 0, buffer.byteLength >> 1);
  }
  const view = new DataView(buffer);
  const samples = new Int16Array(buffer.byteLength >> 1);
  for (let i = 0; i < samples.length; i++) {
    samples[i] = view.getInt16(2 * i, true);
  }
  return samples;
}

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

// The play button's two shapes: a triangle, and a square while the sound plays.
const PLAY_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false"><path class="icon-play" d="M4 2.5v11l9.5-5.5z"/><path class="icon-stop" d="M3.5 3.5h9v9h-9z"/></svg>';

function createSoundList(parts, hooks) {
  const { panel, list, filter, shown, chooseShown, chooseNone, downloadChosen, player, nowPlaying } = parts;
  // The rows of this run, in order, and the files' places in the zip's batches by number.
  let rows = [];
  let files = new Map();
  // The row of each path written, for a later sound that writes the same path again.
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

  const waves = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const row = entry.target.sound;
      if (entry.isIntersecting) {
        drawWave(row);
      } else if (row.canvas) {
        // Its pixels go; the envelope stays for the next time it comes into view.
        row.canvas.width = 0;
        row.canvas.height = 0;
        row.drawn = false;
      }
    }
  }, { rootMargin: WAVE_MARGIN });

  // The envelope of a row's samples, one column per pixel of its thumbnail.
  async function envelopeOf(row, columns) {
    if (!row.envelope || row.envelope.columns !== columns) {
      if (!row.reading) {
        row.reading = row.blob.slice(WAV_DATA_AT).arrayBuffer().then((buffer) => {
          row.envelope = { columns, ...columnEnvelope(samplesOf(buffer), columns) };
        }).finally(() => {
          row.reading = null;
        });
      }
      await row.reading;
    }
    return row.envelope;
  }

  // Draws a row's thumbnail: the envelope of each column, the part played so far in the accent
  // colour.
  async function drawWave(row, played = row === playing ? progressOf(row) : 0) {
    if (!row.blob) {
      return;
    }
    const scale = Math.max(1, Math.round(window.devicePixelRatio || 1));
    const width = WAVE_WIDTH * scale;
    const height = WAVE_HEIGHT * scale;
    const envelope = await envelopeOf(row, width);
    if (!row.blob || !row.element.isConnected) {
      return;
    }
    const canvas = row.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const context = canvas.getContext('2d');
    const style = getComputedStyle(row.wave);
    const ink = style.getPropertyValue('--wave-ink').trim() || '#59636e';
    const playedInk = style.getPropertyValue('--wave-played').trim() || '#0b5cad';
    context.clearRect(0, 0, width, height);
    const middle = height / 2;
    const split = Math.round(played * envelope.low.length);
    for (let x = 0; x < envelope.low.length; x++) {
      const top = Math.floor(middle - (envelope.high[x] / FULL_SCALE) * middle);
      const bottom = Math.ceil(middle - (envelope.low[x] / FULL_SCALE) * middle);
      context.fillStyle = x < split ? playedInk : ink;
      context.fillRect(x, Math.min(top, middle - 0.5 * scale), 1, Math.max(bottom - top, scale));
    }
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
        drawWave(last, 0);
      }
      if (playingUrl !== null) {
        URL.revokeObjectURL(playingUrl);
      }
      playingUrl = URL.createObjectURL(row.blob);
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
  for (const event of ['pause', 'ended']) {
    player.addEventListener(event, () => {
      if (playing !== null) {
        markPlaying(playing, false);
        drawWave(playing);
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
  player.addEventListener('seeked', () => {
    if (playing !== null) {
      drawWave(playing);
    }
  });

  // The sound's title as buttons and boxes name it: its name, or the line when it has none.
  function titleOf(record) {
    return record.name !== null && record.name !== '' ? record.name : record.line;
  }

  // A row for one sound record of the tool's worker.
  function makeRow(record) {
    const item = element('li', 'sound');
    item.dataset.line = record.line;
    const row = {
      element: item, record, title: titleOf(record), lower: record.line.toLowerCase(), file: null, blob: null,
      envelope: null, reading: null, drawn: false,
    };
    item.sound = row;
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
    const notes = element('ul', 'notes');
    for (const note of record.notes) {
      notes.append(element('li', '', note));
    }
    if (record.errors !== '') {
      notes.append(element('li', 'problem', record.errors.trimEnd()));
    }
    row.facts = element('span', 'facts');
    item.append(names, row.facts, notes);
    if (record.file !== null) {
      giveFile(row, record.file);
    }
    return row;
  }

  // The row's sound wrote record.file: it says so, and an earlier row of the same path loses it.
  function giveFile(row, file) {
    const earlier = rowOfPath.get(file.path);
    if (earlier !== undefined) {
      takeFile(earlier);
      earlier.facts.textContent = 'its file was replaced by a later sound of the same name';
      earlier.element.classList.add('replaced');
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
    row.blob = place.batch.slice(place.dataStart, place.dataStart + file.size, 'audio/wav');
    item.dataset.file = file.path;
    item.dataset.rate = String(file.rate);
    item.dataset.samples = String(file.samples);
    const facts = [];
    if (file.rate > 0) {
      facts.push(formatLength(file.samples / file.rate));
    }
    facts.push(`${formatCount(file.rate)} Hz`, formatBytes(file.size));
    row.facts.textContent = facts.join(' · ');

    const play = element('button', 'play');
    play.type = 'button';
    play.setAttribute('aria-pressed', 'false');
    play.setAttribute('aria-label', `Play ${title}`);
    play.innerHTML = PLAY_ICON;
    play.addEventListener('click', () => toggle(row));
    row.play = play;

    const wave = element('div', 'wave');
    wave.setAttribute('aria-hidden', 'true');
    const canvas = element('canvas');
    canvas.width = 0;
    canvas.height = 0;
    wave.append(canvas);
    row.wave = wave;
    row.canvas = canvas;

    const save = element('a', 'save', 'Save');
    const url = URL.createObjectURL(row.blob);
    urls.push(url);
    save.href = url;
    save.download = file.path.slice(file.path.lastIndexOf('/') + 1);
    save.setAttribute('aria-label', `Save ${save.download}`);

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

    item.prepend(play, wave);
    item.append(save, choose);
    item.classList.add('has-file');
    waves.observe(item);
  }

  // The row loses its file (a later sound replaced it, or the run was stopped).
  function takeFile(row) {
    if (row.file === null) {
      return;
    }
    rowOfFile.delete(row.file.id);
    row.file = null;
    if (row.blob !== null) {
      if (playing === row) {
        player.pause();
        player.removeAttribute('src');
        player.load();
        playing = null;
        nowPlaying.textContent = '';
      }
      waves.unobserve(row.element);
      chosen.delete(row);
      for (const part of [row.play, row.wave, row.element.querySelector('.save'), row.choose]) {
        part.remove();
      }
      row.blob = null;
      row.envelope = null;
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

  function showCounts() {
    const visible = rows.reduce((count, row) => count + (row.element.hidden ? 0 : 1), 0);
    shown.textContent = query === ''
      ? `${plural(rows.length, 'sound', 'sounds')}`
      : `${formatCount(visible)} of ${plural(rows.length, 'sound', 'sounds')} shown`;
    panel.dataset.shown = String(visible);
  }

  function showChosen() {
    const count = chosen.size;
    downloadChosen.disabled = count === 0;
    downloadChosen.textContent = count === 0 ? 'Download the chosen files' : `Download ${plural(count, 'chosen file', 'chosen files')}`;
    downloadChosen.dataset.count = String(count);
    chooseNone.disabled = count === 0;
  }

  // Makes rows of the records that wait, a slice at a time.
  function makeRows() {
    if (making) {
      return;
    }
    making = true;
    const step = () => {
      const slice = waiting.splice(0, ROWS_PER_SLICE);
      const fragment = document.createDocumentFragment();
      for (const record of slice) {
        const row = makeRow(record);
        row.element.hidden = !matches(row);
        rows.push(row);
        fragment.append(row.element);
      }
      list.append(fragment);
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
    for (const row of rows) {
      const hide = !matches(row);
      if (row.element.hidden !== hide) {
        row.element.hidden = hide;
      }
    }
    showCounts();
  });

  chooseShown.addEventListener('click', () => {
    for (const row of rows) {
      if (row.blob !== null && !row.element.hidden) {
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
      for (const row of rows) {
        waves.unobserve(row.element);
      }
      if (playing !== null) {
        player.pause();
      }
      player.removeAttribute('src');
      player.load();
      nowPlaying.textContent = '';
      player.closest('section')?.setAttribute('hidden', '');
      if (playingUrl !== null) {
        URL.revokeObjectURL(playingUrl);
        playingUrl = null;
      }
      for (const url of urls) {
        URL.revokeObjectURL(url);
      }
      urls = [];
      rows = [];
      files = new Map();
      rowOfPath = new Map();
      rowOfFile = new Map();
      chosen = new Set();
      playing = null;
      waiting = [];
      base = name;
      list.textContent = '';
      delete panel.dataset.shown;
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
      for (const { id, entry, dataStart } of batchFiles) {
        const place = { batch, entry, dataStart };
        files.set(id, place);
        const row = rowOfFile.get(id);
        if (row !== undefined && row.blob === null) {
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
