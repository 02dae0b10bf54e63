// The page's one player: it plays one row's file at a time, made when it is wanted (at once when
// it is at hand), from its start or from a point of it, loops when asked, and when a sound ends
// can go on to the next row. While a sound plays, whoever shows it is told each frame.

import { FileTooLarge } from '../run/sound_files.js';
import { tooLargeWords } from './facts.js';

// parts: the audio element and the Loop and "Play the next one" boxes. Hooks: bytes(row) (its
// file, made), playing(row, on) (the row's mark), progress(row) (its thumbnail), next(row) and
// moveTo(row) (the row to go on with, made the current one), pressed() (the play button to show
// again), moved() (the playhead and the time), problem(row, text).
export function createPlayer({ player, loop, playNext }, hooks) {
  // The row whose file the player holds, and its object URL.
  let loaded = null;
  let loadedUrl = null;
  // The row whose file the player is waiting for, if any.
  let wanted = null;
  // A position to go to once the player knows the loaded sound's length (a fraction of it).
  let pendingSeek = null;
  let frame = 0;

  const isPlaying = (row) => row !== null && loaded === row && !player.paused;

  // The fraction of row that has been played: where its playhead stands.
  function playedOf(row) {
    if (row === null || loaded !== row) {
      return 0;
    }
    const duration = player.duration;
    return Number.isFinite(duration) && duration > 0 ? Math.min(1, player.currentTime / duration) : 0;
  }

  // While a sound plays: its playhead, its time and its row's thumbnail move on.
  function follow() {
    cancelAnimationFrame(frame);
    frame = 0;
    if (loaded !== null) {
      hooks.progress(loaded);
    }
    hooks.moved();
    if (loaded !== null && !player.paused) {
      frame = requestAnimationFrame(follow);
    }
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
        hooks.problem(row, error instanceof FileTooLarge ? tooLargeWords(row) : `its file could not be made (${error.message})`);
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
    hooks.pressed();
    player.play().catch((error) => {
      if (loaded === row && error.name !== 'AbortError') {
        hooks.playing(row, false);
        hooks.pressed();
        hooks.problem(row, `the browser cannot play it (${error.message})`);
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
    hooks.moved();
  });
  player.addEventListener('play', () => {
    if (loaded !== null) {
      hooks.playing(loaded, true);
    }
    hooks.pressed();
    follow();
  });
  player.addEventListener('pause', () => {
    if (loaded !== null) {
      hooks.playing(loaded, false);
    }
    hooks.pressed();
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
      hooks.pressed();
      hooks.problem(loaded, `the browser cannot play it (${player.error.message || `error ${player.error.code}`})`);
    }
  });

  loop.addEventListener('change', () => {
    player.loop = loop.checked;
  });

  return {
    isPlaying,
    playedOf,
    load,
    start,
    seekTo,
    // Plays row, or stops it when it is the one playing: back to its start, as a sampler does.
    toggle(row) {
      if (isPlaying(row)) {
        player.pause();
        player.currentTime = 0;
        hooks.playing(row, false);
        hooks.pressed();
        follow();
      } else {
        start(row, loaded === row && player.ended ? 0 : null);
      }
    },
    // The player stops and lets go of its sound.
    stop() {
      wanted = null;
      player.pause();
      player.removeAttribute('src');
      player.load();
      pendingSeek = null;
      unload();
      hooks.pressed();
      follow();
    },
    // The row whose file the player holds, if any.
    get loaded() {
      return loaded;
    },
    get paused() {
      return player.paused;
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
}
