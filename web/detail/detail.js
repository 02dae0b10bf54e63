// The sound in full and the page's one player: the panel beside the list (a bar at the foot of
// a narrow screen) shows the current row's names, the path of its file in the zip, its length to
// the millisecond, rate, samples, size and notes, and its waveform drawn large with a playhead;
// a click on the waveform plays from there, and the waveform, focused, seeks with the arrow
// keys. The player plays one row's file at a time, made when it is wanted, loops when asked, and
// when a sound ends can go on to the next row.

import { peakOf } from '../run/envelope.js';
import { formatBytes, formatCount, plural } from '../words/format.js';
import { FileTooLarge } from '../run/sound_files.js';
import { noteWords, whereText, withoutFile } from '../list/sound_rows.js';
// How far the arrow keys move the playhead: a twentieth of the sound, a fifth with Page Up and
// Page Down.
const SEEK_STEP = 1 / 20;
const SEEK_PAGE = 1 / 5;
// Envelopes of the large waveform kept, for the rows looked at last.
const DETAIL_ENVELOPES_KEPT = 8;

// How long a sound lasts, to the millisecond: "0.512 s", "1:02.345".
export function formatPrecise(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) {
    return '';
  }
  const ms = Math.round(seconds * 1000);
  if (ms < 60000) {
    return `${(ms / 1000).toFixed(3)} s`;
  }
  const minutes = Math.floor(ms / 60000);
  return `${minutes}:${((ms - minutes * 60000) / 1000).toFixed(3).padStart(6, '0')}`;
}

// A 16-bit sample at full scale.
const FULL_SCALE = 32768;

// The peak of a sound, as its large waveform's columns give it, in dBFS: "−34.2 dBFS", or
// "silent".
export function peakWords({ low, high }) {
  const peak = peakOf(low, high);
  if (peak === 0) {
    return 'silent';
  }
  const db = 20 * Math.log10(peak / FULL_SCALE);
  const rounded = Math.round(db * 10) / 10;
  return `${rounded < 0 ? '−' : ''}${Math.abs(rounded).toFixed(1)} dBFS`;
}

export function createDetail(parts, hooks) {
  const { panel, play, name, where, path, length, rate, samples, size, peak, notes, wave, canvas, time, loop, playNext,
    audition, save, choose, more, player, fileFacts, problem } = parts;
  // The row the panel shows, the row whose file the player holds, and its object URL.
  let shown = null;
  let loaded = null;
  let loadedUrl = null;
  // The row whose file the player is waiting for, if any.
  let wanted = null;
  // A position to go to once the player knows the loaded sound's length (a fraction of it).
  let pendingSeek = null;
  // Envelopes of the large waveform by row, the most recent last.
  const envelopes = new Map();
  // The drawing of the shown row's waveform: its two inks at the canvas's size.
  let drawing = null;
  let frame = 0;

  // What went wrong when row was played, shown while it is the row shown.
  function showProblem(row, text) {
    row.problem = text;
    if (row === shown) {
      problem.textContent = `${row.title}: ${text}`;
      problem.hidden = false;
    }
  }

  const lengthOf = (row) => (row.file !== null && row.file.rate > 0 ? row.file.samples / row.file.rate : 0);
  const isPlaying = (row) => row !== null && loaded === row && !player.paused;

  // The fraction of the shown row that has been played: where its playhead stands.
  function playedFraction() {
    if (shown === null || loaded !== shown) {
      return 0;
    }
    const duration = player.duration;
    return Number.isFinite(duration) && duration > 0 ? Math.min(1, player.currentTime / duration) : 0;
  }

  // The theme's inks, read from the style, for the canvas.
  function inks() {
    const style = getComputedStyle(panel);
    return {
      rest: style.getPropertyValue('--wave-ink').trim() || 'gray',
      played: style.getPropertyValue('--wave-played').trim() || 'blue',
      head: style.getPropertyValue('--text').trim() || 'black',
    };
  }

  // The lowest and highest sample of each column of the row's file, at hand or on its way.
  function envelopeOf(row, columns) {
    const key = `${columns}`;
    const kept = envelopes.get(row);
    if (kept !== undefined && kept.key === key) {
      envelopes.delete(row);
      envelopes.set(row, kept);
      return kept;
    }
    const made = { key, ready: null, low: null, high: null };
    made.ready = hooks.waveform(row, columns).then(({ low, high }) => {
      Object.assign(made, { low, high });
    });
    envelopes.set(row, made);
    while (envelopes.size > DETAIL_ENVELOPES_KEPT) {
      envelopes.delete(envelopes.keys().next().value);
    }
    return made;
  }

  // Draws the shown row's waveform in both inks, then puts the picture on the canvas; a waveform
  // whose samples are still being made is drawn once they come, if its row is still shown at
  // that width.
  function drawLarge() {
    const row = shown;
    delete wave.dataset.drawn;
    if (row === null || row.file === null) {
      drawing = null;
      return;
    }
    const scale = Math.max(1, window.devicePixelRatio || 1);
    const columns = Math.max(1, Math.round(wave.clientWidth * scale));
    const height = Math.max(1, Math.round(wave.clientHeight * scale));
    const envelope = envelopeOf(row, columns);
    if (envelope.low === null) {
      envelope.ready.then(() => {
        if (shown === row && Math.max(1, Math.round(wave.clientWidth * scale)) === columns) {
          drawLarge();
        }
      }, (error) => {
        envelopes.delete(row);
        if (shown === row) {
          showProblem(row, error instanceof FileTooLarge ? tooLargeWords(row) : `its waveform could not be made (${error.message})`);
        }
      });
      return;
    }
    const colours = inks();
    // Drawn to the sound's own peak, which the facts give in dBFS.
    const full = peakOf(envelope.low, envelope.high) || FULL_SCALE;
    peak.textContent = peakWords(envelope);
    const layers = ['rest', 'played'].map((ink) => {
      const layer = document.createElement('canvas');
      layer.width = columns;
      layer.height = height;
      const context = layer.getContext('2d');
      context.fillStyle = colours[ink];
      const middle = height / 2;
      for (let x = 0; x < envelope.low.length; x++) {
        const top = middle - (envelope.high[x] / full) * middle;
        const bottom = middle - (envelope.low[x] / full) * middle;
        context.fillRect(x, Math.min(top, middle - scale / 2), 1, Math.max(bottom - top, scale));
      }
      return layer;
    });
    canvas.width = columns;
    canvas.height = height;
    drawing = { row, rest: layers[0], played: layers[1], head: colours.head, scale };
    paint();
    // Which row the waveform shows, for whoever waits for it.
    wave.dataset.drawn = String(row.index);
  }

  // The picture: the part played in the accent ink, the rest in grey, and the playhead.
  function paint() {
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (drawing === null || drawing.row !== shown) {
      return;
    }
    const fraction = playedFraction();
    const split = Math.round(fraction * canvas.width);
    context.drawImage(drawing.rest, 0, 0);
    if (split > 0) {
      context.drawImage(drawing.played, 0, 0, split, canvas.height, 0, 0, split, canvas.height);
    }
    if (loaded === shown) {
      context.fillStyle = drawing.head;
      context.fillRect(Math.min(split, canvas.width - drawing.scale), 0, drawing.scale, canvas.height);
    }
  }

  // The time and the slider's values for the shown row.
  function showTime() {
    if (shown === null || shown.file === null) {
      time.textContent = '';
      return;
    }
    const total = lengthOf(shown);
    const at = playedFraction() * total;
    time.textContent = `${formatPrecise(at).replace(/ s$/, '')} / ${formatPrecise(total)}`;
    wave.setAttribute('aria-valuemax', String(Math.round(total * 1000)));
    wave.setAttribute('aria-valuenow', String(Math.round(at * 1000)));
    wave.setAttribute('aria-valuetext', `${formatPrecise(at)} of ${formatPrecise(total)}`);
  }

  // While a sound plays: its playhead, its time and its row's thumbnail move on.
  function follow() {
    cancelAnimationFrame(frame);
    frame = 0;
    if (loaded !== null) {
      hooks.progress(loaded);
    }
    paint();
    showTime();
    if (loaded !== null && !player.paused) {
      frame = requestAnimationFrame(follow);
    }
  }

  function showPressed() {
    const on = isPlaying(shown);
    play.setAttribute('aria-pressed', String(on));
    play.setAttribute('aria-label', `${on ? 'Stop' : 'Play'} ${shown?.title ?? ''}`.trim());
  }

  // Why a file cannot be played, in plain words.
  function tooLargeWords(row) {
    return `its file is ${formatBytes(row.file.size)}, too large for the page to make in memory and play: save it, and play it in another program`;
  }

  // The player lets go of the sound it holds; its row is told it stopped.
  function unload() {
    const last = loaded;
    loaded = null;
    if (last !== null) {
      hooks.playing(last, false);
      hooks.progress(last);
    }
    if (loadedUrl !== null) {
      URL.revokeObjectURL(loadedUrl);
      loadedUrl = null;
    }
  }

  // The player holds row's file, from its start, once it is made (at once when it is at hand):
  // whether it does, as row is still the one wanted then.
  async function load(row) {
    if (loaded === row) {
      return true;
    }
    wanted = row;
    let bytes;
    try {
      bytes = await hooks.bytes(row);
    } catch (error) {
      if (wanted === row) {
        wanted = null;
        showProblem(row, error instanceof FileTooLarge ? tooLargeWords(row) : `its file could not be made (${error.message})`);
      }
      return false;
    }
    if (wanted !== row || row.file === null) {
      return false;
    }
    wanted = null;
    unload();
    loadedUrl = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    pendingSeek = null;
    player.src = loadedUrl;
    loaded = row;
    return true;
  }

  // Plays row from fraction of its length (from where it stands when fraction is null).
  async function start(row, fraction = null) {
    if (!await load(row)) {
      return;
    }
    if (fraction !== null) {
      seekTo(fraction);
    }
    hooks.playing(row, true);
    showPressed();
    player.play().catch((error) => {
      if (loaded === row && error.name !== 'AbortError') {
        hooks.playing(row, false);
        showPressed();
        showProblem(row, `the browser cannot play it (${error.message})`);
      }
    });
  }

  // Moves the loaded sound to fraction of its length, now or once its length is known.
  function seekTo(fraction) {
    const clamped = Math.min(1, Math.max(0, fraction));
    const duration = player.duration;
    if (Number.isFinite(duration) && duration > 0 && player.readyState >= 1) {
      player.currentTime = clamped * duration;
      pendingSeek = null;
    } else {
      pendingSeek = clamped;
    }
    follow();
  }

  player.addEventListener('loadedmetadata', () => {
    if (pendingSeek !== null) {
      seekTo(pendingSeek);
    }
    showTime();
  });
  player.addEventListener('play', () => {
    if (loaded !== null) {
      hooks.playing(loaded, true);
    }
    showPressed();
    follow();
  });
  player.addEventListener('pause', () => {
    if (loaded !== null) {
      hooks.playing(loaded, false);
    }
    showPressed();
    follow();
  });
  player.addEventListener('seeked', follow);
  player.addEventListener('ended', () => {
    const row = loaded;
    follow();
    if (row !== null && playNext.checked) {
      const next = hooks.next(row);
      if (next !== null) {
        hooks.moveTo(next);
        start(next, 0);
      }
    }
  });
  // A file the browser cannot play (a rate of 0, say), or no way to play sound at all.
  player.addEventListener('error', () => {
    if (loaded !== null && player.error !== null) {
      hooks.playing(loaded, false);
      showPressed();
      showProblem(loaded, `the browser cannot play it (${player.error.message || `error ${player.error.code}`})`);
    }
  });

  loop.addEventListener('change', () => {
    player.loop = loop.checked;
  });

  play.addEventListener('click', () => {
    if (shown !== null && shown.file !== null) {
      api.toggle(shown);
    }
  });

  // A click on the large waveform plays the shown row from there.
  wave.addEventListener('click', (event) => {
    if (shown === null || shown.file === null) {
      return;
    }
    const box = wave.getBoundingClientRect();
    const fraction = (event.clientX - box.left) / box.width;
    if (loaded === shown) {
      seekTo(fraction);
      if (player.paused) {
        start(shown);
      }
    } else {
      start(shown, fraction);
    }
  });

  // The arrow keys move the playhead of the shown row (its file is loaded for that, not played).
  wave.addEventListener('keydown', (event) => {
    if (shown === null || shown.file === null || event.altKey || event.ctrlKey || event.metaKey) {
      return;
    }
    const steps = { ArrowLeft: -SEEK_STEP, ArrowDown: -SEEK_STEP, ArrowRight: SEEK_STEP, ArrowUp: SEEK_STEP,
      PageDown: -SEEK_PAGE, PageUp: SEEK_PAGE };
    let fraction = null;
    if (event.key in steps) {
      fraction = playedFraction() + steps[event.key];
    } else if (event.key === 'Home') {
      fraction = 0;
    } else if (event.key === 'End') {
      fraction = 1;
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      api.toggle(shown);
      return;
    }
    if (fraction !== null) {
      event.preventDefault();
      const row = shown;
      load(row).then((ready) => {
        if (ready && shown === row) {
          seekTo(fraction);
        }
      });
    }
  });

  // On a narrow screen the bar opens upwards: its button says what it does.
  more.addEventListener('click', () => {
    const open = more.getAttribute('aria-expanded') !== 'true';
    more.setAttribute('aria-expanded', String(open));
    more.textContent = open ? 'Less' : 'More';
    panel.classList.toggle('expanded', open);
  });

  save.addEventListener('click', (event) => {
    event.preventDefault();
    if (shown !== null && shown.file !== null) {
      hooks.save(shown);
    }
  });
  choose.addEventListener('change', () => {
    if (shown !== null && shown.file !== null) {
      hooks.choose(shown, choose.checked);
    }
  });

  new ResizeObserver(() => {
    if (shown !== null) {
      drawLarge();
    }
  }).observe(wave);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => drawLarge());

  const api = {
    // The panel shows row (the current row), or nothing.
    show(row) {
      shown = row;
      panel.hidden = row === null;
      if (row === null) {
        drawing = null;
        return;
      }
      const { record } = row;
      name.textContent = row.title;
      where.textContent = whereText(row);
      const hasFile = row.file !== null;
      panel.classList.toggle('has-file', hasFile);
      for (const part of [play, wave, save, choose.closest('label'), fileFacts]) {
        part.classList.toggle('vacant', !hasFile);
      }
      notes.textContent = '';
      for (const [plain, own] of noteWords(row)) {
        const item = document.createElement('li');
        if (plain !== null) {
          item.append(plain, ' ');
        }
        const tools = document.createElement('span');
        tools.className = 'tool-note';
        tools.textContent = own;
        item.append(tools);
        notes.append(item);
      }
      if (record.errors !== '') {
        const item = document.createElement('li');
        item.className = 'problem';
        item.textContent = record.errors.trimEnd();
        notes.append(item);
      }
      if (row.replaced) {
        notes.append(Object.assign(document.createElement('li'), { textContent: 'its file was replaced by a later sound of the same name' }));
      }
      if (!hasFile && !row.replaced && record.notes.length === 0 && record.errors === '') {
        const item = document.createElement('li');
        item.textContent = withoutFile(row);
        notes.append(item);
      }
      if (hasFile) {
        const { file } = row;
        path.textContent = file.path;
        length.textContent = formatPrecise(lengthOf(row));
        rate.textContent = `${formatCount(file.rate)} Hz`;
        samples.textContent = formatCount(file.samples);
        size.textContent = formatBytes(file.size);
        size.title = plural(file.size, 'byte', 'bytes');
        peak.textContent = '…';
        wave.setAttribute('aria-label', `Position in ${row.title}`);
        save.download = file.path.slice(file.path.lastIndexOf('/') + 1);
        save.setAttribute('aria-label', `Save ${save.download}`);
        choose.checked = hooks.isChosen(row);
        choose.setAttribute('aria-label', `Choose ${row.title}`);
      }
      problem.hidden = row.problem === undefined;
      problem.textContent = row.problem === undefined ? '' : `${row.title}: ${row.problem}`;
      showPressed();
      showTime();
      drawing = null;
      paint();
      drawLarge();
    },
    // The row shown has a file now, or lost it, or its choice changed.
    refresh(row) {
      if (row === shown) {
        api.show(row);
      }
    },
    // Plays row, or stops it when it is the one playing: back to its start, as a sampler does.
    toggle(row) {
      if (isPlaying(row)) {
        player.pause();
        player.currentTime = 0;
        hooks.playing(row, false);
        showPressed();
        follow();
      } else {
        start(row, loaded === row && player.ended ? 0 : null);
      }
    },
    // Plays row from its start.
    play(row) {
      start(row, 0);
    },
    isPlaying,
    get auditioning() {
      return audition.checked;
    },
    // The player stops and lets go of its sound (its row lost its file, or the run is reset).
    stop() {
      wanted = null;
      player.pause();
      player.removeAttribute('src');
      player.load();
      pendingSeek = null;
      unload();
      showPressed();
      follow();
    },
    // The row whose file the player holds, if any.
    get loaded() {
      return loaded;
    },
    // A new run: nothing shown, nothing kept.
    reset() {
      api.stop();
      envelopes.clear();
      api.show(null);
    },
    // How far the row's sound has played, for its thumbnail.
    progressOf(row) {
      if (row !== loaded) {
        return 0;
      }
      const duration = player.duration;
      return Number.isFinite(duration) && duration > 0 ? player.currentTime / duration : 0;
    },
  };
  return api;
}
