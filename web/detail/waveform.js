// The large waveform of the sound in full: the shown row's samples drawn at the canvas's width,
// to the sound's own peak, the part played in the accent ink, with a playhead. A click on it
// plays from there; focused, it is a slider whose arrow keys, Page Up, Page Down, Home and End
// move the playhead, and Enter or Space plays. It is drawn again at a new width or theme.

import { peakOf } from '../run/envelope.js';
import { FileTooLarge } from '../run/sound_files.js';
import { FULL_SCALE, formatPrecise, tooLargeWords } from './facts.js';

// How far the arrow keys move the playhead: a twentieth of the sound, a fifth with Page Up and
// Page Down.
const SEEK_STEP = 1 / 20;
const SEEK_PAGE = 1 / 5;
// Envelopes of the large waveform kept, for the rows looked at last.
const DETAIL_ENVELOPES_KEPT = 8;

// parts: the waveform's element (the slider) and its canvas, and the panel whose style gives the
// inks; player (player.js) plays and seeks. Hooks: shown() (the row shown, or null),
// waveform(row, columns) (its columns' extrema, made), peak(envelope) (the peak to show),
// problem(row, text).
export function createWaveform({ wave, canvas, panel }, player, hooks) {
  // Envelopes of the large waveform by row, the most recent last.
  const envelopes = new Map();
  // The drawing of the shown row's waveform: its two inks at the canvas's size.
  let drawing = null;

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
  function draw() {
    const row = hooks.shown();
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
        if (hooks.shown() === row && Math.max(1, Math.round(wave.clientWidth * scale)) === columns) {
          draw();
        }
      }, (error) => {
        envelopes.delete(row);
        if (hooks.shown() === row) {
          hooks.problem(row, error instanceof FileTooLarge ? tooLargeWords(row) : `its waveform could not be made (${error.message})`);
        }
      });
      return;
    }
    const colours = inks();
    // Drawn to the sound's own peak, which the facts give in dBFS.
    const full = peakOf(envelope.low, envelope.high) || FULL_SCALE;
    hooks.peak(envelope);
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
    const shown = hooks.shown();
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (drawing === null || drawing.row !== shown) {
      return;
    }
    const split = Math.round(player.playedOf(shown) * canvas.width);
    context.drawImage(drawing.rest, 0, 0);
    if (split > 0) {
      context.drawImage(drawing.played, 0, 0, split, canvas.height, 0, 0, split, canvas.height);
    }
    if (player.loaded === shown) {
      context.fillStyle = drawing.head;
      context.fillRect(Math.min(split, canvas.width - drawing.scale), 0, drawing.scale, canvas.height);
    }
  }

  // A click on the large waveform plays the shown row from there.
  wave.addEventListener('click', (event) => {
    const shown = hooks.shown();
    if (shown === null || shown.file === null) {
      return;
    }
    const box = wave.getBoundingClientRect();
    const fraction = (event.clientX - box.left) / box.width;
    if (player.loaded === shown) {
      player.seekTo(fraction);
      if (player.paused) {
        player.start(shown);
      }
    } else {
      player.start(shown, fraction);
    }
  });

  // The arrow keys move the playhead of the shown row (its file is loaded for that, not played).
  wave.addEventListener('keydown', (event) => {
    const shown = hooks.shown();
    if (shown === null || shown.file === null || event.altKey || event.ctrlKey || event.metaKey) {
      return;
    }
    const steps = { ArrowLeft: -SEEK_STEP, ArrowDown: -SEEK_STEP, ArrowRight: SEEK_STEP, ArrowUp: SEEK_STEP,
      PageDown: -SEEK_PAGE, PageUp: SEEK_PAGE };
    let fraction = null;
    if (event.key in steps) {
      fraction = player.playedOf(shown) + steps[event.key];
    } else if (event.key === 'Home') {
      fraction = 0;
    } else if (event.key === 'End') {
      fraction = 1;
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      player.toggle(shown);
      return;
    }
    if (fraction !== null) {
      event.preventDefault();
      player.load(shown).then((ready) => {
        if (ready && hooks.shown() === shown) {
          player.seekTo(fraction);
        }
      });
    }
  });

  new ResizeObserver(() => {
    if (hooks.shown() !== null) {
      draw();
    }
  }).observe(wave);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => draw());

  return {
    draw,
    paint,
    // The drawing is let go of: the row shown changed.
    clear() {
      drawing = null;
    },
    // A new run: no envelope kept.
    forget() {
      envelopes.clear();
    },
    // The slider's name for row.
    label(row) {
      wave.setAttribute('aria-label', `Position in ${row.title}`);
    },
    // The slider's values: the time played of the total, in seconds.
    showPosition(at, total) {
      wave.setAttribute('aria-valuemax', String(Math.round(total * 1000)));
      wave.setAttribute('aria-valuenow', String(Math.round(at * 1000)));
      wave.setAttribute('aria-valuetext', `${formatPrecise(at)} of ${formatPrecise(total)}`);
    },
  };
}
