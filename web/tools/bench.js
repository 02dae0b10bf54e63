// Times the page against the native tool on one archive, in turns: the native run (wall clock,
// in a new directory on a memory file system), and the page in a freshly started browser
// (Chromium, Firefox, WebKitGTK's MiniBrowser, or several), opened anew for each run. Of the page: the tool's walk (its main,
// as the walker times it), the way from picking the file to #status[data-exit], and to every row
// listed; how long after the first rows are in view their thumbnails are all drawn; the
// browser's memory (the proportional set size of all its processes: at rest with the page open,
// the peak during the run, 2 s after it); for the list: how long a keystroke in #filter takes to
// show its rows (to the frame after it), also grouped from a word that matches nothing to one that
// matches, the longest task and frame while the list is scrolled
// through and the memory then, how long each change of order and grouping takes to show its first screen, how long
// an arrow key takes to move the current row and to have the large waveform drawn, how long a
// row whose file is not made yet takes to play (files up to 1 MiB), and how long after a sound
// ends the next one plays; and with WAVSIFT_ZIP=1 the whole zip saved: how long, the
// memory before it, its peak meanwhile and 2 s after. Prints what it measured and the medians; judges nothing.
// Each run must agree with the native one: the same exit status and as many files.
//
// Chromium writes the zip to a file the user picks: here a file of the origin's private file
// system stands in for it, the page served from a local address (a page opened from disk has no
// private file system in Chromium). Firefox writes it to its private file system and downloads it
// from there; the time is taken to the download's end. WebKit (which has neither) makes the zip
// in memory and offers it as a download: the time is taken to the offer (#saving's outcome), and
// the file offered is let go unread (the tests read it; see webdriver_page.js). 'webkit' opens the
// page from disk, 'webkit-served' from a local address.
//
// usage: node web/tools/bench.js ARCHIVE [RUNS]   (WAVSIFT_PAGE, WAVSIFT_NATIVE_BUILD as for the
//        tests; WAVSIFT_BROWSERS=chromium,firefox,webkit,webkit-served, default chromium; WAVSIFT_WORKERS=1,2,4 for
//        the page with each count of makers; WAVSIFT_CORES=0,1 runs the native tool and the
//        browsers held to those cores (taskset); WAVSIFT_LIST=0 for the run's figures alone;
//        WAVSIFT_ZIP=1 for the zip's (in Chromium to a stand-in that counts the bytes, or with
//        WAVSIFT_ZIP_SINK=private to the private file system; WAVSIFT_SAVE=folder for every
//        file saved into a folder in Chromium, to the same); WAVSIFT_SAMPLE_MS=0 for no memory sampling during the run;
//        BASELINE_PAGE=path for an earlier page in the same turns)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startBrowser, newPage } from '../test/browsers.js';

// WebKit paints as it does for a user, on its GPU path (see webkit.js).
process.env.WAVSIFT_WEBKIT_GPU ??= '1';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const pagePath = path.resolve(process.env.WAVSIFT_PAGE || path.join(repo, 'build-web', 'wavsift.html'));
const nativeTool = path.join(path.resolve(process.env.WAVSIFT_NATIVE_BUILD || path.join(repo, 'build')), 'wavsift');
// How often the browser's memory is sampled during a run; 0 for not at all. Reading every
// process's proportional set size walks its pages and holds up its page faults meanwhile: at
// every 25 ms it made Chromium's runs of the 256 MiB bench archive a third longer, so the run's
// times and its peak are best taken in rotations of their own.
const SAMPLE_MS = Number(process.env.WAVSIFT_SAMPLE_MS ?? 25);
const CORES = process.env.WAVSIFT_CORES || '';
// Where Chromium's zip goes: 'count', a stand-in for the picked file that counts the bytes
// (the default), or 'private', a file of the origin's private file system.
const ZIP_SINK = process.env.WAVSIFT_ZIP_SINK || 'count';
// What WAVSIFT_ZIP=1 saves: 'zip', the whole zip (the default), or 'folder', every file into a
// folder (Chromium only: its sink as ZIP_SINK says).
const SAVE_WAY = process.env.WAVSIFT_SAVE || 'zip';
const MIB = 2 ** 20;
// Where the native run writes: a memory file system when the machine has one.
const MEMORY_DIR = fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir();
// The filter's keystrokes: letters that narrow the list step by step, then back to all of it.
const FILTER_KEYS = ['_', '1', '2', 'Backspace', 'Backspace', 'Backspace'];
// The same, grouped: "vo", then "voq", which matches nothing, "vo" again, and back to all.
const GROUPED_FILTER_KEYS = ['v', 'o', 'q', 'Backspace', 'Backspace', 'Backspace'];
// Words typed as a user types them, a key every TYPED_GAP_MS (WAVSIFT_TYPED for others).
const TYPED = process.env.WAVSIFT_TYPED || 'se 2 00';
const TYPED_GAP_MS = 120;
// The browsers' own programs, for running them held to some cores.
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const BROWSER_PROGRAMS = { chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr', webkit: MINIBROWSER, 'webkit-served': MINIBROWSER };

function median(values) {
  const sorted = [...values].filter((value) => !Number.isNaN(value)).sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length === 0 ? NaN : sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Files below dir, counted.
function countFiles(dir) {
  let count = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    count += entry.isDirectory() ? countFiles(path.join(dir, entry.name)) : 1;
  }
  return count;
}

// One native run: seconds, exit status and the number of WAV files written.
function nativeRun(archive) {
  const dir = fs.mkdtempSync(path.join(MEMORY_DIR, 'wavsift-bench-'));
  try {
    const name = path.basename(archive);
    fs.symlinkSync(archive, path.join(dir, name));
    const [program, args] = CORES === '' ? [nativeTool, [name]] : ['taskset', ['-c', CORES, nativeTool, name]];
    const start = process.hrtime.bigint();
    const run = spawnSync(program, args, { cwd: dir, stdio: ['ignore', 'ignore', 'ignore'] });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    return { seconds, status: run.status, files: countFiles(dir) - 1 };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The proportional set size (shared pages split among their sharers) of a process and all
// its descendants, in bytes.
function treeMemory(pid, byKind = null) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let bytes = 0;
  const walk = (id) => {
    try {
      const pss = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${id}/smaps_rollup`, 'utf8'));
      bytes += pss ? Number(pss[1]) * 1024 : 0;
      if (byKind !== null && pss) {
        // A Chromium process says what it is by its --type; Firefox's by its last argument.
        const args = fs.readFileSync(`/proc/${id}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
        const kind = args.find((arg) => arg.startsWith('--type='))?.slice(7) ?? (args.length > 1 ? args.at(-1).slice(0, 20) : 'main');
        byKind.set(kind, (byKind.get(kind) ?? 0) + Number(pss[1]) * 1024);
      }
    } catch {
      // gone meanwhile
    }
    for (const child of children.get(id) || []) {
      walk(child);
    }
  };
  walk(pid);
  return bytes;
}

// Samples the memory of the browser (pid) every SAMPLE_MS until stop() is called; stop() gives
// the highest.
function sampleMemory(pid) {
  let peak = SAMPLE_MS > 0 ? 0 : NaN;
  let done = false;
  const sampler = (async () => {
    while (!done && SAMPLE_MS > 0) {
      peak = Math.max(peak, treeMemory(pid));
      await new Promise((resolve) => setTimeout(resolve, SAMPLE_MS));
    }
  })();
  return async () => {
    done = true;
    await sampler;
    return peak;
  };
}

// A program that starts the browser of kind held to CORES, for puppeteer to start.
function heldBrowser(kind) {
  const file = path.join(os.tmpdir(), `wavsift-bench-${kind}-${process.pid}.sh`);
  fs.writeFileSync(file, `#!/bin/sh\nexec taskset -c ${CORES} ${BROWSER_PROGRAMS[kind]} "$@"\n`, { mode: 0o755 });
  return file;
}

// Serves the pages from a local address, for Chromium's private file system.
function servePages(files) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname.slice(1));
      const file = files.get(name);
      if (file === undefined) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port }));
  });
}

// How each keystroke in #filter takes to show its rows: from the key going down to the frame
// after its input was handled.
async function filterTimes(page, keys) {
  await page.evaluate(() => {
    window.benchKeys = [];
    if (window.benchKeysWatched) {
      return;
    }
    window.benchKeysWatched = true;
    const filter = document.getElementById('filter');
    let down = 0;
    filter.addEventListener('keydown', () => { down = performance.now(); });
    filter.addEventListener('input', () => {
      requestAnimationFrame(() => setTimeout(() => {
        window.benchKeys.push({ shown: performance.now() - down });
      }, 0));
    });
  });
  await page.focus('#filter');
  for (const [k, key] of keys.entries()) {
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.benchKeys.length >= n, { polling: 10 }, k + 1);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return page.evaluate(() => window.benchKeys);
}

// Words typed into #filter as a user types them, a key every gap ms without waiting for the page:
// for each key, how long from its going down to the frame after it.
async function typedTimes(page, text, gap) {
  await page.evaluate(() => {
    window.benchTyped = [];
    const filter = document.getElementById('filter');
    filter.value = '';
    filter.dispatchEvent(new Event('input'));
    if (!window.benchTypedWatched) {
      window.benchTypedWatched = true;
      filter.addEventListener('keydown', () => {
        const down = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.benchTyped.push(performance.now() - down), 0));
      }, true);
    }
  });
  await page.focus('#filter');
  for (const key of text) {
    await page.keyboard.press(key);
    await new Promise((resolve) => setTimeout(resolve, gap));
  }
  await page.waitForFunction((n) => window.benchTyped.length >= n, { polling: 10, timeout: 10000 }, text.length);
  const times = await page.evaluate(() => window.benchTyped);
  await page.evaluate(() => {
    const filter = document.getElementById('filter');
    filter.value = '';
    filter.dispatchEvent(new Event('input'));
  });
  return times;
}

// Turns a box of the list's tools on or off, and waits for the rows to be put in order again.
async function setChecked(page, selector, on) {
  await page.evaluate((wanted, value) => {
    const box = document.querySelector(wanted);
    box.checked = value;
    box.dispatchEvent(new Event('change'));
  }, selector, on);
  await new Promise((resolve) => setTimeout(resolve, 1500));
}

// Puts into the page a watch on its main thread, started by window.benchWatch(): the longest
// task (where the browser reports them) and the longest time between two frames, until its
// stop() is called.
function installWatch() {
  window.benchWatch = () => {
    const watch = { longestTask: null, longestFrame: 0, running: true, observer: null };
    if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
      watch.longestTask = 0;
      watch.observer = new PerformanceObserver((entries) => {
        for (const entry of entries.getEntries()) {
          watch.longestTask = Math.max(watch.longestTask, entry.duration);
        }
      });
      watch.observer.observe({ type: 'longtask' });
    }
    let last = performance.now();
    const frame = () => {
      const now = performance.now();
      watch.longestFrame = Math.max(watch.longestFrame, now - last);
      last = now;
      if (watch.running) {
        requestAnimationFrame(frame);
      }
    };
    requestAnimationFrame(frame);
    return {
      stop: () => {
        watch.running = false;
        watch.observer?.disconnect();
        return { longestTask: watch.longestTask, longestFrame: watch.longestFrame };
      },
    };
  };
}

// Scrolls the page through the list from top to bottom, a screenful a frame; the longest task
// and the longest frame meanwhile, and how long it took.
function scrollThrough(page) {
  return page.evaluate(async () => {
    const list = document.getElementById('sounds');
    const top = list.getBoundingClientRect().top + scrollY;
    scrollTo(0, top);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const watch = window.benchWatch();
    const started = performance.now();
    while (scrollY + innerHeight < top + list.offsetHeight - 1) {
      const before = scrollY;
      scrollBy(0, innerHeight);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if (scrollY === before) {
        break;
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { ...watch.stop(), ms: performance.now() - started };
  });
}

// Each change of the list's order and grouping in turn: how long until its first screen of rows
// is shown (the frame after the change), and the longest task and frame meanwhile.
const ORDER_CHANGES = [['#sort', 'name'], ['#sort', 'length'], ['#reverse', true], ['#grouped', true], ['#sort', 'size'],
  ['#grouped', false], ['#reverse', false], ['#sort', 'report']];
async function orderTimes(page) {
  await page.evaluate(() => {
    const list = document.getElementById('sounds');
    scrollTo(0, list.getBoundingClientRect().top + scrollY - 100);
  });
  const times = [];
  for (const [selector, value] of ORDER_CHANGES) {
    times.push(await page.evaluate(async (wanted) => {
      const control = document.querySelector(wanted.selector);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const watch = window.benchWatch();
      const start = performance.now();
      if (control.type === 'checkbox') {
        control.checked = wanted.value;
      } else {
        control.value = wanted.value;
      }
      control.dispatchEvent(new Event('change'));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const shown = performance.now() - start;
      await new Promise((resolve) => setTimeout(resolve, 300));
      return { change: `${wanted.selector.slice(1)} ${wanted.value}`, shown, ...watch.stop() };
    }, { selector, value }));
  }
  return times;
}

// The arrow key in the list, pressed again and again: how long until the frame after it shows
// the new current row, and until the detail panel has drawn its waveform.
const ARROW_PRESSES = 12;
async function arrowTimes(page) {
  await page.evaluate(() => {
    const list = document.getElementById('sounds');
    const wave = document.getElementById('detail-wave');
    window.benchArrows = [];
    let down = 0;
    let entry = null;
    list.addEventListener('keydown', (event) => {
      if (event.key !== 'ArrowDown') {
        return;
      }
      down = performance.now();
      entry = { moved: null, drawn: null };
      window.benchArrows.push(entry);
      requestAnimationFrame(() => setTimeout(() => {
        entry.moved = performance.now() - down;
      }, 0));
    }, true);
    new MutationObserver(() => {
      if (entry !== null && wave.dataset.drawn !== undefined && entry.drawn === null) {
        entry.drawn = performance.now() - down;
      }
    }).observe(wave, { attributes: true, attributeFilter: ['data-drawn'] });
  });
  await page.focus('#sounds .sound.current');
  for (let k = 0; k < ARROW_PRESSES; k++) {
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction((n) => window.benchArrows.length >= n && window.benchArrows[n - 1].moved !== null &&
      window.benchArrows[n - 1].drawn !== null, { polling: 10, timeout: 10000 }, k + 1).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 150));
    // A waveform that could not be drawn says why in the panel.
    await page.evaluate((n) => {
      const problem = document.getElementById('detail-problem');
      window.benchArrows[n - 1].problem = problem.hidden ? null : problem.textContent;
      window.benchArrows[n - 1].row = document.querySelector('#sounds .sound.current')?.dataset.index;
    }, k + 1);
  }
  return page.evaluate(() => window.benchArrows);
}

// Rows played whose files were not made yet: the play button of a row in view that was never
// the current row (the page makes the current row's file at once, to draw its waveform), for
// files up to 1 MiB, a few times over; from the click to the sound playing. And Enter pressed
// right after the arrow key that makes a row current, as a user who goes down the list playing
// does.
const PLAY_TIMES = 4;
async function playTimes(page) {
  await page.evaluate(() => scrollTo(0, document.getElementById('sounds').getBoundingClientRect().top + scrollY + 3000));
  await new Promise((resolve) => setTimeout(resolve, 500));
  const rows = await page.$$eval('#sounds .sound[data-file]:not(.current)', (found) => found.filter((row) => {
    const box = row.getBoundingClientRect();
    return box.top > 0 && box.bottom < innerHeight && Number(row.dataset.samples) * 2 + 44 <= 1024 * 1024;
  }).map((row) => row.dataset.index));
  const measure = async (act) => {
    await page.evaluate(() => {
      window.benchPlay = { start: 0, playing: null };
      const player = document.getElementById('player');
      for (const type of ['click', 'keydown']) {
        document.addEventListener(type, (event) => {
          if (type === 'click' || event.key === 'Enter') {
            window.benchPlay.start = performance.now();
          }
        }, { capture: true, once: type === 'click' });
      }
      player.addEventListener('playing', () => { window.benchPlay.playing = performance.now() - window.benchPlay.start; }, { once: true });
    });
    await act();
    await page.waitForFunction(() => window.benchPlay.playing !== null, { polling: 5, timeout: 10000 }).catch(() => {});
    const time = await page.evaluate(() => window.benchPlay.playing ?? NaN);
    await page.evaluate(() => document.getElementById('player').pause());
    await new Promise((resolve) => setTimeout(resolve, 200));
    return time;
  };
  const clicked = [];
  for (const index of rows.slice(0, PLAY_TIMES)) {
    clicked.push(await measure(() => page.click(`#sounds .sound[data-index="${index}"] button.play`)));
  }
  const entered = [];
  await page.focus('#sounds .sound.current');
  for (let k = 0; k < PLAY_TIMES; k++) {
    entered.push(await measure(async () => {
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
    }));
  }
  return { clicked, entered };
}

// With "play the next one" on, the time from the end of a short sound to the next one playing,
// a few times over.
const PLAY_NEXT_TIMES = 3;
async function playNextTimes(page) {
  await page.evaluate(() => scrollTo(0, 0));
  const rows = await page.$$eval('#sounds .sound[data-file]', (found) => found
    .filter((row) => Number(row.dataset.samples) / Number(row.dataset.rate) < 0.6).map((row) => row.dataset.index));
  const gaps = [];
  for (const index of rows.slice(0, PLAY_NEXT_TIMES)) {
    await page.evaluate(() => { document.getElementById('play-next').checked = true; });
    const button = `#sounds .sound[data-index="${index}"] button.play`;
    await page.$eval(button, (element) => element.scrollIntoView({ block: 'nearest' }));
    const gap = page.evaluate(() => new Promise((resolve) => {
      const player = document.getElementById('player');
      player.addEventListener('ended', () => {
        const end = performance.now();
        player.addEventListener('playing', () => resolve(performance.now() - end), { once: true });
      }, { once: true });
    }));
    await page.click(button);
    gaps.push(await gap);
    await page.evaluate(() => {
      document.getElementById('play-next').checked = false;
      document.getElementById('player').pause();
    });
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return gaps;
}

// Puts into the page, before the archive is picked, a watch on the first screen: when rows are
// first in view, and when every row in view with a file has its thumbnail drawn.
function installFirstScreenWatch() {
  window.benchScreen = { rows: null, thumbnails: null };
  const frame = () => {
    const now = performance.now();
    const inView = [...document.querySelectorAll('#sounds .sound')].filter((row) => {
      const box = row.getBoundingClientRect();
      return box.height > 0 && box.bottom > 0 && box.top < innerHeight;
    });
    if (inView.length > 0 && window.benchScreen.rows === null) {
      window.benchScreen.rows = now;
    }
    const withFile = inView.filter((row) => row.dataset.file !== undefined);
    if (withFile.length > 0 && withFile.every((row) => row.querySelector('svg.wave .rest[d]') !== null)) {
      window.benchScreen.thumbnails = now;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// Puts a stand-in for the folder the user picks in place of Chromium's folder picker: folders
// whose files count the bytes written and keep none, or with sink 'private' a folder of the
// origin's private file system (made empty).
function installFolderStandIn(sink) {
  const counting = (name) => ({
    name,
    getDirectoryHandle: async (child) => counting(child),
    getFileHandle: async () => ({
      createWritable: async () => ({
        write: async (part) => { window.benchFolderBytes += part.byteLength ?? part.size; },
        abort: async () => {},
        close: async () => {},
      }),
    }),
    removeEntry: async () => {},
  });
  window.benchFolderBytes = 0;
  window.showDirectoryPicker = sink === 'private'
    ? async () => {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry('bench-folder', { recursive: true }).catch(() => {});
      return root.getDirectoryHandle('bench-folder', { create: true });
    }
    : async () => counting('bench-folder');
}

// Saves the whole zip (or, with WAVSIFT_SAVE=folder in Chromium, every file into a folder): the
// seconds from the click to the save's end, and the memory's peak meanwhile and 2 s after.
async function zipTimes(started, page, pid) {
  const name = await page.$eval('#download', (link) => link.getAttribute('download'));
  const folder = SAVE_WAY === 'folder' && started.kind === 'chromium';
  if (folder) {
    await page.evaluate(installFolderStandIn, ZIP_SINK);
  } else if (started.kind === 'chromium') {
    await page.evaluate((sink) => {
      // The file the user picks: one of the private file system (whose writes go through a swap
      // file, as a picked file's do), or a stand-in that counts the bytes and keeps none, which
      // times the page's own work.
      window.showSaveFilePicker = sink === 'private'
        ? async () => (await navigator.storage.getDirectory()).getFileHandle('bench.zip', { create: true })
        : async () => ({
          createWritable: async () => {
            let bytes = 0;
            return {
              write: async (part) => { bytes += part.byteLength ?? part.size; },
              abort: async () => {},
              close: async () => { window.benchZipBytes = bytes; },
            };
          },
        });
    }, ZIP_SINK);
  }
  const webkit = started.kind.startsWith('webkit');
  if (webkit) {
    await page.evaluate(() => { window.wavsiftWebDriver.take = false; });
  }
  const before = treeMemory(pid);
  const stop = sampleMemory(pid);
  const start = Date.now();
  await page.click(folder ? '#save-folder' : '#download');
  if (webkit) {
    // WebKitGTK can only hold a large zip in memory, and the page asks first: the bench says yes.
    await page.waitForFunction(() => document.getElementById('saving').dataset.asked !== undefined, { polling: 20, timeout: 0 });
    if (await page.$eval('#saving', (saving) => saving.dataset.asked === 'true')) {
      await page.waitForFunction(() => !document.getElementById('saving-choices').hidden, { polling: 20, timeout: 0 });
      await page.click('#saving-in-memory');
    }
  }
  if (started.kind === 'chromium' || webkit) {
    await page.waitForFunction(() => document.getElementById('saving').dataset.outcome !== undefined, { polling: 20, timeout: 0 });
  } else {
    const file = path.join(started.downloads, name);
    for (;;) {
      const partial = fs.readdirSync(started.downloads).some((entry) => entry.endsWith('.part'));
      if (fs.existsSync(file) && !partial) {
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  const seconds = (Date.now() - start) / 1000;
  const peak = await stop();
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const outcome = await page.$eval('#saving', (saving) => saving.dataset.outcome);
  if (outcome !== 'saved') {
    throw new Error(`the zip was not saved: ${outcome}`);
  }
  return { seconds, before, peak, after: treeMemory(pid) };
}

// One run of a page in a fresh browser of kind: what it timed, memory, reads and the list's figures.
async function pageRun(kind, url, archive, { list, zip }) {
  // The bench serves its pages itself (see main).
  const started = await startBrowser(kind, { served: null, ...(CORES === '' ? {} : { program: heldBrowser(kind) }) });
  try {
    const { page } = await newPage(started);
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(url);
    await page.waitForSelector('#archive');
    const pid = started.browser.process().pid;
    // The page's workers start a second after it has loaded.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const restKinds = new Map();
    const rest = treeMemory(pid, restKinds);
    await page.evaluate(installFirstScreenWatch);
    const input = await page.$('#archive');
    const stop = sampleMemory(pid);
    await input.uploadFile(archive);
    await page.waitForFunction(() => {
      const { dataset } = document.getElementById('status');
      return 'exit' in dataset || 'failed' in dataset;
    }, { timeout: 0, polling: 50 });
    const peak = await stop();
    const end = treeMemory(pid);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const after = treeMemory(pid);
    const result = await page.evaluate(() => ({
      ...document.getElementById('status').dataset,
      summary: document.getElementById('summary').textContent,
      rows: Number(document.getElementById('sounds').getAttribute('aria-rowcount') ?? 0),
      screen: window.benchScreen,
    }));
    if (result.failed !== undefined) {
      throw new Error(`the page failed: ${result.failed}`);
    }
    const files = Number(/([\d,]+) WAV files?/.exec(result.summary)?.[1].replace(/,/g, '') ?? 0);
    const run = {
      tool: Number(result.toolMs) / 1000, total: Number(result.totalMs) / 1000, rowsAt: Number(result.rowsMs ?? NaN) / 1000,
      thumbnails: result.screen.thumbnails === null || result.screen.rows === null ? NaN : result.screen.thumbnails - result.screen.rows,
      status: Number(result.exit), files, rows: result.rows, reads: result.archiveReads, workers: result.workers,
      rest, restKinds, peak, end, after,
    };
    if (list && result.rows > 0) {
      await page.evaluate(installWatch);
      run.keys = await filterTimes(page, FILTER_KEYS);
      run.typed = await typedTimes(page, TYPED, TYPED_GAP_MS);
      await setChecked(page, '#grouped', true);
      run.groupedKeys = await filterTimes(page, GROUPED_FILTER_KEYS);
      await setChecked(page, '#grouped', false);
      const kinds = new Map();
      run.scroll = { ...await scrollThrough(page), memory: treeMemory(pid, kinds), kinds };
      run.orders = await orderTimes(page);
      run.arrows = await arrowTimes(page);
      run.play = await playTimes(page);
      run.playNext = await playNextTimes(page);
    }
    if (zip && files > 0) {
      run.zip = await zipTimes(started, page, pid);
    }
    return run;
  } finally {
    await started.close();
  }
}

const mib = (bytes) => (Number.isNaN(bytes) ? '-' : `${(bytes / MIB).toFixed(0)} MiB`);
const ms = (value) => (Number.isNaN(value) ? '-' : value.toFixed(0));

async function main() {
  const archive = path.resolve(process.argv[2] || '');
  const runs = Number(process.argv[3] || 5);
  if (!process.argv[2] || !fs.existsSync(archive)) {
    console.error('usage: node web/tools/bench.js ARCHIVE [RUNS]');
    process.exit(2);
  }
  const kinds = (process.env.WAVSIFT_BROWSERS || 'chromium').split(',');
  // The page with each count of makers asked for (WAVSIFT_WORKERS, a comma-separated list; the
  // machine's default when not given), the list's figures with the last of them.
  const counts = (process.env.WAVSIFT_WORKERS || '').split(',').map((count) => count.trim()).filter(Boolean);
  const listFigures = process.env.WAVSIFT_LIST !== '0';
  const zipFigures = process.env.WAVSIFT_ZIP === '1';
  const pageFiles = new Map([['wavsift.html', pagePath]]);
  if (process.env.BASELINE_PAGE) {
    pageFiles.set('baseline.html', path.resolve(process.env.BASELINE_PAGE));
  }
  // Served from a local address for Chromium's zip (see the head of this file) and to
  // 'webkit-served', else from disk.
  const served = zipFigures || kinds.includes('webkit-served') ? await servePages(pageFiles) : null;
  const urlOf = (kind, file, search) => {
    const local = (kind === 'chromium' && zipFigures) || kind === 'webkit-served';
    const url = local ? new URL(`http://127.0.0.1:${served.port}/${file}`) : pathToFileURL(pageFiles.get(file));
    url.search = search;
    return url.href;
  };
  const pages = counts.length === 0 ? [{ name: 'page', file: 'wavsift.html', search: '', list: listFigures }]
    : counts.map((count, k) => ({
      name: `page, ${count} ${count === '1' ? 'maker' : 'makers'}`, file: 'wavsift.html', search: `?workers=${count}`,
      list: listFigures && k === counts.length - 1,
    }));
  if (process.env.BASELINE_PAGE) {
    pages.push({ name: 'baseline', file: 'baseline.html', search: '', list: false });
  }
  const size = fs.statSync(archive).size;
  console.log(`archive: ${path.basename(archive)}, ${(size / MIB).toFixed(2)} MiB; native runs write to ${MEMORY_DIR}; ` +
              `${os.cpus().length} cores${CORES === '' ? '' : `, all held to cores ${CORES}`}; ${runs} runs`);
  const native = [];
  const results = new Map();
  for (let r = 0; r < runs; r++) {
    const n = nativeRun(archive);
    native.push(n);
    console.log(`run ${r + 1}: native ${n.seconds.toFixed(3)} s, exit status ${n.status}, ${n.files} files`);
    for (const kind of kinds) {
      for (const { name, file, search, list } of pages) {
        const w = await pageRun(kind, urlOf(kind, file, search), archive, { list, zip: zipFigures && name !== 'baseline' });
        if (n.status !== w.status || n.files !== w.files) {
          throw new Error(`native: status ${n.status}, ${n.files} files; ${kind} ${name}: status ${w.status}, ${w.files} files`);
        }
        const key = `${kind} ${name}`;
        results.set(key, [...(results.get(key) || []), { ...w, native: n.seconds }]);
        let line = `  ${key}: walk ${w.tool.toFixed(3)} s, pick to exit ${w.total.toFixed(3)} s ` +
                   `(${(w.total / n.seconds).toFixed(2)}x), every row ${Number.isNaN(w.rowsAt) ? '-' : `${w.rowsAt.toFixed(3)} s`} ` +
                   `(${(w.rowsAt / n.seconds).toFixed(2)}x), ${w.rows} rows, first screen's thumbnails ${ms(w.thumbnails)} ms after its rows, ` +
                   `${w.reads ?? '-'} reads of the file by the walk; memory at rest ${mib(w.rest)}, peak ${mib(w.peak)} (+${mib(w.peak - w.rest)}), ` +
                   `at the end ${mib(w.end)}, 2 s after ${mib(w.after)} (+${mib(w.after - w.rest)})`;
        if (w.zip) {
          line += `; ${SAVE_WAY === 'folder' ? 'every file saved into a folder' : 'the whole zip saved'} in ${w.zip.seconds.toFixed(3)} s (${(w.zip.seconds / n.seconds).toFixed(2)}x), ` +
                  `from ${mib(w.zip.before)} (+${mib(w.zip.before - w.rest)}), ` +
                  `peak ${mib(w.zip.peak)} (+${mib(w.zip.peak - w.rest)}), 2 s after ${mib(w.zip.after)} (+${mib(w.zip.after - w.rest)})`;
        }
        console.log(line);
        if (w.keys) {
          console.log(`    "${TYPED}" typed at a key every ${TYPED_GAP_MS} ms, each key to the frame after it: ${w.typed.map(ms).join(', ')} ms`);
          console.log(`    filter keystrokes shown in ${w.keys.map((k) => ms(k.shown)).join(', ')} ms (grouped, "v", "vo", "voq", "vo", "v", "": ` +
                      `${w.groupedKeys.map((k) => ms(k.shown)).join(', ')} ms); scrolled through in ` +
                      `${(w.scroll.ms / 1000).toFixed(1)} s, longest task ${w.scroll.longestTask === null ? '(not reported)' : `${ms(w.scroll.longestTask)} ms`}, ` +
                      `longest frame ${ms(w.scroll.longestFrame)} ms, memory then +${mib(w.scroll.memory - w.rest)} ` +
                      `(${[...w.scroll.kinds].map(([kind, bytes]) => `${kind} ${mib(bytes)}`).join(', ')}; at rest ` +
                      `${[...w.restKinds].map(([kind, bytes]) => `${kind} ${mib(bytes)}`).join(', ')})`);
          console.log(`    order and groups (first screen / longest task / longest frame, ms): ${w.orders.map((o) =>
            `${o.change} ${ms(o.shown)}/${o.longestTask === null ? '-' : ms(o.longestTask)}/${ms(o.longestFrame)}`).join(', ')}`);
          for (const arrow of w.arrows.filter((a) => a.drawn === null)) {
            console.log(`    row ${arrow.row}: the large waveform was not drawn${arrow.problem === null ? '' : `: ${arrow.problem}`}`);
          }
          console.log(`    arrow key to the next frame ${w.arrows.map((a) => ms(a.moved ?? NaN)).join(', ')} ms; to the large waveform ` +
                      `${w.arrows.map((a) => ms(a.drawn ?? NaN)).join(', ')} ms; a row not made, its play button to its sound ${w.play.clicked.map(ms).join(', ')} ms, ` +
                      `the arrow key and Enter ${w.play.entered.map(ms).join(', ')} ms; ` +
                      `play-next ${w.playNext.map(ms).join(', ')} ms`);
        }
      }
    }
  }
  const nativeSeconds = median(native.map((n) => n.seconds));
  console.log(`medians: native ${nativeSeconds.toFixed(3)} s`);
  for (const [key, list] of results) {
    const total = median(list.map((w) => w.total));
    const rowsAt = median(list.map((w) => w.rowsAt));
    const highest = (values) => Math.max(...values);
    let line = `  ${key}: walk ${median(list.map((w) => w.tool)).toFixed(3)} s, pick to exit ${total.toFixed(3)} s ` +
               `(${(total / nativeSeconds).toFixed(2)}x, highest ${highest(list.map((w) => w.total / w.native)).toFixed(2)}x), ` +
               `every row ${rowsAt.toFixed(3)} s (highest ${highest(list.map((w) => w.rowsAt / w.native)).toFixed(2)}x); ` +
               `first screen's thumbnails within ${ms(highest(list.map((w) => w.thumbnails)))} ms; memory over the page at rest: ` +
               `peak +${mib(highest(list.map((w) => w.peak - w.rest)))}, 2 s after +${mib(highest(list.map((w) => w.after - w.rest)))}`;
    if (list[0].zip) {
      line += `; ${SAVE_WAY === 'folder' ? 'every file into a folder' : 'the whole zip'} in ${median(list.map((w) => w.zip.seconds)).toFixed(3)} s (highest ${highest(list.map((w) => w.zip.seconds / w.native)).toFixed(2)}x), ` +
              `peak +${mib(highest(list.map((w) => w.zip.peak - w.rest)))}, 2 s after +${mib(highest(list.map((w) => w.zip.after - w.rest)))}`;
    }
    if (list[0].keys) {
      const orders = list.flatMap((w) => w.orders);
      const arrows = list.flatMap((w) => w.arrows);
      const tasks = orders.map((o) => o.longestTask).filter((task) => task !== null);
      line += `; "${TYPED}" typed, slowest key ${ms(highest(list.flatMap((w) => w.typed)))} ms`;
      line += `; slowest keystroke ${ms(highest(list.flatMap((w) => w.keys.map((k) => k.shown))))} ms (grouped, from no match to a ` +
              `match: ${ms(highest(list.map((w) => w.groupedKeys[3].shown)))} ms); scrolling's longest frame ` +
              `${ms(highest(list.map((w) => w.scroll.longestFrame)))} ms, memory once scrolled through +${mib(highest(list.map((w) => w.scroll.memory - w.rest)))}; order and groups: first screen within ` +
              `${ms(highest(orders.map((o) => o.shown)))} ms, longest task ${tasks.length === 0 ? '(not reported)' : `${ms(highest(tasks))} ms`}, ` +
              `longest frame ${ms(highest(orders.map((o) => o.longestFrame)))} ms; arrow key within ` +
              `${ms(highest(arrows.map((a) => a.moved ?? Infinity)))} ms (median ${ms(median(arrows.map((a) => a.moved ?? Infinity)))}), ` +
              `large waveform within ${ms(highest(arrows.map((a) => a.drawn ?? Infinity)))} ms (median ${ms(median(arrows.map((a) => a.drawn ?? Infinity)))}); ` +
              `a row not made played within ${ms(highest(list.flatMap((w) => w.play.clicked)))} ms (median ${ms(median(list.flatMap((w) => w.play.clicked)))}), ` +
              `the arrow key and Enter within ${ms(highest(list.flatMap((w) => w.play.entered)))} ms; ` +
              `play-next within ${ms(highest(list.flatMap((w) => w.playNext)))} ms`;
    }
    console.log(line);
  }
  served?.server.close();
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
