// The sound in full: the panel beside the list (a bar at the foot of a narrow screen) that shows
// the current row's facts (facts.js) and its waveform drawn large with a playhead (waveform.js),
// with a button that plays it through the page's one player (player.js), its Save link and its
// box; on a narrow screen "More" opens the bar upwards. A row without a file keeps the panel as
// large, its play button, waveform and facts standing empty.

import { createFacts, lengthOf } from './facts.js';
import { createPlayer } from './player.js';
import { createWaveform } from './waveform.js';

// Hooks: what the list and the files give (sound_list.js's detailHooks: save, next, moveTo,
// playing, progress, choose, isChosen; and bytes(row), waveform(row, columns)).
export function createDetail(parts, hooks) {
  const { panel, play, name, where, path, length, rate, samples, size, peak, notes, wave, canvas, time, loop, playNext,
    audition, save, choose, more, player: audio, fileFacts, problem } = parts;
  // The row the panel shows.
  let shown = null;

  const facts = createFacts({ name, where, path, length, rate, samples, size, peak, notes, problem, time });
  const player = createPlayer({ player: audio, loop, playNext }, {
    bytes: hooks.bytes,
    playing: hooks.playing,
    progress: hooks.progress,
    next: hooks.next,
    moveTo: hooks.moveTo,
    pressed: showPressed,
    moved: () => {
      waveform.paint();
      showTime();
    },
    problem: facts.showProblem,
  });
  const waveform = createWaveform({ wave, canvas, panel }, player, {
    shown: () => shown,
    waveform: hooks.waveform,
    peak: facts.showPeak,
    problem: facts.showProblem,
  });

  // The time and the slider's values for the shown row.
  function showTime() {
    if (shown === null || shown.file === null) {
      facts.showTime(0, null);
      return;
    }
    const total = lengthOf(shown);
    const at = player.playedOf(shown) * total;
    facts.showTime(at, total);
    waveform.showPosition(at, total);
  }

  function showPressed() {
    const on = player.isPlaying(shown);
    play.setAttribute('aria-pressed', String(on));
    play.setAttribute('aria-label', `${on ? 'Stop' : 'Play'} ${shown?.title ?? ''}`.trim());
  }

  play.addEventListener('click', () => {
    if (shown !== null && shown.file !== null) {
      player.toggle(shown);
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

  const api = {
    // The panel shows row (the current row), or nothing.
    show(row) {
      shown = row;
      panel.hidden = row === null;
      facts.show(row);
      if (row === null) {
        waveform.clear();
        return;
      }
      const hasFile = row.file !== null;
      panel.classList.toggle('has-file', hasFile);
      for (const part of [play, wave, save, choose.closest('label'), fileFacts]) {
        part.classList.toggle('vacant', !hasFile);
      }
      if (hasFile) {
        waveform.label(row);
        save.download = row.file.path.slice(row.file.path.lastIndexOf('/') + 1);
        save.setAttribute('aria-label', `Save ${save.download}`);
        choose.checked = hooks.isChosen(row);
        choose.setAttribute('aria-label', `Choose ${row.title}`);
      }
      showPressed();
      showTime();
      waveform.clear();
      waveform.paint();
      waveform.draw();
    },
    // The row shown has a file now, or lost it, or its choice changed.
    refresh(row) {
      if (row === shown) {
        api.show(row);
      }
    },
    // Plays row, or stops it when it is the one playing: back to its start, as a sampler does.
    toggle: player.toggle,
    // Plays row from its start.
    play(row) {
      player.start(row, 0);
    },
    isPlaying: player.isPlaying,
    get auditioning() {
      return audition.checked;
    },
    // The player stops and lets go of its sound (its row lost its file, or the run is reset).
    stop: player.stop,
    // The row whose file the player holds, if any.
    get loaded() {
      return player.loaded;
    },
    // A new run: nothing shown, nothing kept.
    reset() {
      player.stop();
      waveform.forget();
      api.show(null);
    },
    // How far the row's sound has played, for its thumbnail.
    progressOf: player.progressOf,
  };
  return api;
}
