// A save as the page shows it while it goes on (saving.js): what is being saved, its files and
// bytes so far against the whole, a bar, and a button that stops it; at its end, how it went.
// One save at a time.

import { formatBytes, formatCount, plural } from '../words/format.js';

// Parts: the panel, its status line, its progress bar and its stop button, and the choices it
// offers before a save that the browser would hold in memory whole.
export function createSavingView({ panel, status, bar, stop, choices, inMemory, notNow }) {
  let progress = null;
  // The answer of the question asked, while it is asked.
  let answer = null;

  // Shown once a frame at most: a save tells its progress after each file, thousands a second.
  let frame = 0;
  let last = null;
  function show(what, state) {
    last = [what, state];
    if (frame === 0) {
      frame = requestAnimationFrame(() => {
        frame = 0;
        draw(...last);
      });
    }
  }

  function draw(what, state) {
    panel.hidden = false;
    bar.max = Math.max(1, state.bytes);
    bar.value = Math.min(state.bytesDone, state.bytes);
    const files = state.files === 1 ? '' : `${formatCount(state.filesDone)} of ${plural(state.files, 'file', 'files')}, `;
    status.textContent = `Saving ${what}: ${files}${formatBytes(state.bytesDone)} of ${formatBytes(state.bytes)}`;
  }

  // Stop pressed before the save first told how far it got (the makers may take a while over
  // its first file) stops it as soon as it does.
  let stopWanted = false;
  stop.addEventListener('click', () => {
    if (progress !== null) {
      progress.stop();
    } else if (panel.dataset.saving !== undefined) {
      stopWanted = true;
    }
  });
  const answered = (yes) => {
    choices.hidden = true;
    panel.hidden = !yes;
    status.textContent = '';
    const told = answer;
    answer = null;
    told?.(yes);
  };
  inMemory.addEventListener('click', () => answered(true));
  notNow.addEventListener('click', () => answered(false));

  return {
    // Whether a save is under way, or a question before one asked.
    get busy() {
      return progress !== null || panel.dataset.saving !== undefined || answer !== null;
    },
    // Asks before a save of what, of size bytes, that the browser can only hold in memory whole
    // until it saves it; alternatives says what else can be saved. A promise of whether to go on.
    ask(what, size, alternatives) {
      panel.hidden = false;
      bar.hidden = true;
      stop.hidden = true;
      choices.hidden = false;
      delete panel.dataset.outcome;
      status.textContent = `${what} would be ${formatBytes(size)}. This browser cannot save a file part by part, so the page would hold all of it in memory until it is saved. ${alternatives}`.trim();
      inMemory.focus();
      return new Promise((resolve) => {
        answer = resolve;
      });
    },
    // Runs save(told), which tells its progress (saving.js) through told, showing it as what;
    // save gives 'saved', 'stopped' or 'cancelled'. kept says what a stopped save leaves.
    async run(what, save, kept = () => 'nothing was kept of it') {
      panel.dataset.saving = '';
      delete panel.dataset.outcome;
      stop.hidden = false;
      bar.hidden = false;
      let result;
      stopWanted = false;
      try {
        result = await save((state) => {
          progress = state;
          show(what, state);
          if (stopWanted) {
            stopWanted = false;
            state.stop();
          }
        });
      } catch (error) {
        result = 'failed';
        status.textContent = `${what} could not be saved: ${error.message}`;
      }
      const state = progress;
      progress = null;
      cancelAnimationFrame(frame);
      frame = 0;
      delete panel.dataset.saving;
      stop.hidden = true;
      bar.hidden = true;
      if (result === 'saved' && state !== null) {
        // Saved only where it is there now (a file picked, a folder); a download is the
        // browser's to finish, and it shows it.
        const files = state.files === 1 ? '' : `${plural(state.files, 'file', 'files')}, `;
        status.textContent = state.way === 'download'
          ? `${what} (${files}${formatBytes(state.bytes)}) is handed to the browser, which saves it as a download.`
          : `Saved ${what}: ${files}${formatBytes(state.bytes)}.`;
      } else if (result === 'saved' || result === 'cancelled') {
        status.textContent = '';
        panel.hidden = true;
      } else if (result === 'stopped') {
        status.textContent = `Stopped saving ${what} after ${formatCount(state.filesDone)} of ${plural(state.files, 'file', 'files')}; ${kept(state)}.`;
      }
      panel.dataset.outcome = result;
      return result;
    },
    // A new run: nothing shown.
    reset() {
      answered(false);
      progress?.stop();
      panel.hidden = true;
      status.textContent = '';
    },
  };
}
