// Times the page against the native tool on one archive, in turns: the native run (wall clock,
// in a new directory on a memory file system, as the page keeps its files in memory), and the
// page in a freshly started browser (Chromium, Firefox or both), opened anew for each run: the
// tool's run inside the page (its main, as the worker times it) and the whole way from picking
// the file to #status[data-exit], when the report, the list with every row and the downloads
// are there. Also the browser's memory (the proportional set size of all its processes,
// sampled: at rest with the page open, the peak during the run, at its end, and after a
// garbage collection with the list and the zip on offer), how many reads of the file the page
// made, and for the list: how long a keystroke in #filter takes to show its rows (to the frame
// after it), the longest task and the longest frame while the list is scrolled through from top
// to bottom, how long each change of order and grouping takes to show its first screen and to
// put every row in place, how long an arrow key takes to move the current row and to have the
// large waveform drawn, and how long after a sound ends the next one plays. BASELINE_PAGE=path adds an earlier page to the turns, run the same way.
// Prints what it measured and the medians; judges nothing. Each run must agree with the
// native one: the same exit status and as many files.
//
// usage: node web/tools/bench.js ARCHIVE [RUNS]   (WAVSIFT_PAGE, WAVSIFT_NATIVE_BUILD as for the
//        tests; WAVSIFT_BROWSERS=chromium,firefox, default chromium; WAVSIFT_WORKERS=1,2,4,8 for the
//        page with each count of workers; WAVSIFT_LIST=0 for the run's figures alone;
//        WAVSIFT_SAMPLE_MS=0 for no memory sampling during the run; BASELINE_PAGE=path)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startBrowser, newPage } from '../test/browsers.js';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const pagePath = path.resolve(process.env.WAVSIFT_PAGE || path.join(repo, 'build-web', 'wavsift.html'));
const nativeTool = path.join(path.resolve(process.env.WAVSIFT_NATIVE_BUILD || path.join(repo, 'build')), 'wavsift');
// How often the browser's memory is sampled during a run; 0 for not at all. Reading every
// process's proportional set size walks its pages and holds up its page faults meanwhile: at
// every 25 ms it made Chromium's runs of the 256 MiB bench archive a third longer, so the run's
// times and its peak are best taken in rotations of their own.
const SAMPLE_MS = Number(process.env.WAVSIFT_SAMPLE_MS ?? 25);
const MIB = 2 ** 20;
// Where the native run writes: a memory file system when the machine has one.
const MEMORY_DIR = fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir();
// The filter's keystrokes: letters that narrow the list step by step, then back to all of it.
const FILTER_KEYS = ['_', '1', '2', 'Backspace', 'Backspace', 'Backspace'];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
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
    const start = process.hrtime.bigint();
    const run = spawnSync(nativeTool, [name], { cwd: dir, stdio: ['ignore', 'ignore', 'ignore'] });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    return { seconds, status: run.status, files: countFiles(dir) - 1 };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The proportional set size (shared pages split among their sharers) of a process and all
// its descendants, in bytes.
function treeMemory(pid) {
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

// How long each keystroke in #filter takes to show its rows: from the key going down to the
// frame after its input was handled, and to the last of the rows out of view following it.
async function filterTimes(page) {
  await page.evaluate(() => {
    const filter = document.getElementById('filter');
    const panel = document.getElementById('sounds-panel');
    window.benchKeys = [];
    let down = 0;
    filter.addEventListener('keydown', () => { down = performance.now(); });
    filter.addEventListener('input', () => {
      requestAnimationFrame(() => setTimeout(() => {
        const shown = performance.now() - down;
        const settled = () => {
          if ('filtering' in panel.dataset) {
            setTimeout(settled, 1);
          } else {
            window.benchKeys.push({ shown, settled: performance.now() - down });
          }
        };
        settled();
      }, 0));
    });
  });
  await page.focus('#filter');
  for (const [k, key] of FILTER_KEYS.entries()) {
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.benchKeys.length >= n, { polling: 10 }, k + 1);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return page.evaluate(() => window.benchKeys);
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
// is shown (the frame after the change), until every row is in its place, and the longest task
// and frame meanwhile.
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
      while ('arranging' in document.getElementById('sounds-panel').dataset) {
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      const settled = performance.now() - start;
      await new Promise((resolve) => setTimeout(resolve, 100));
      return { change: `${wanted.selector.slice(1)} ${wanted.value}`, shown, settled, ...watch.stop() };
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
    list.addEventListener('keydown', () => {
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

// With "play the next one" on, the time from the end of a short sound to the next one playing,
// a few times over.
const PLAY_NEXT_TIMES = 3;
async function playNextTimes(page) {
  return page.evaluate(async (count) => {
    const player = document.getElementById('player');
    const playNext = document.getElementById('play-next');
    playNext.checked = true;
    const rows = [...document.querySelectorAll('#sounds .sound[data-file]')];
    const short = rows.filter((row) => Number(row.dataset.samples) / Number(row.dataset.rate) < 0.6);
    const gaps = [];
    for (const row of short.slice(0, count)) {
      const ended = new Promise((resolve) => player.addEventListener('ended', () => resolve(performance.now()), { once: true }));
      // A row gets its controls once its block has come near the view.
      row.scrollIntoView({ block: 'nearest' });
      for (let frame = 0; frame < 300 && row.querySelector('button.play') === null; frame++) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      row.querySelector('button.play').click();
      const end = await ended;
      const next = await new Promise((resolve) => player.addEventListener('playing', () => resolve(performance.now()), { once: true }));
      gaps.push(next - end);
      player.pause();
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    playNext.checked = false;
    return gaps;
  }, PLAY_NEXT_TIMES);
}

// One run of a page in a fresh browser of kind: what it timed, memory, reads and the list's figures.
async function pageRun(kind, url, archive, withList) {
  const started = await startBrowser(kind);
  try {
    const { page } = await newPage(started);
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(url);
    await page.waitForSelector('#archive');
    const pid = started.browser.process().pid;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const rest = treeMemory(pid);
    const input = await page.$('#archive');
    let peak = SAMPLE_MS > 0 ? 0 : NaN;
    let done = false;
    const sampler = (async () => {
      while (!done && SAMPLE_MS > 0) {
        peak = Math.max(peak, treeMemory(pid));
        await new Promise((resolve) => setTimeout(resolve, SAMPLE_MS));
      }
    })();
    await input.uploadFile(archive);
    await page.waitForFunction(() => {
      const { dataset } = document.getElementById('status');
      return 'exit' in dataset || 'failed' in dataset;
    }, { timeout: 0, polling: 50 });
    done = true;
    await sampler;
    const end = treeMemory(pid);
    const result = await page.evaluate(() => ({
      ...document.getElementById('status').dataset,
      summary: document.getElementById('summary').textContent,
      rows: document.querySelectorAll('#sounds .sound').length,
    }));
    if (result.failed !== undefined) {
      throw new Error(`the page failed: ${result.failed}`);
    }
    const files = Number(/([\d,]+) WAV files?/.exec(result.summary)?.[1].replace(/,/g, '') ?? 0);
    const run = {
      tool: Number(result.toolMs) / 1000, total: Number(result.totalMs) / 1000, rowsAt: Number(result.rowsMs ?? NaN) / 1000,
      status: Number(result.exit), files, rows: result.rows, reads: result.archiveReads, workers: result.workers, rest, peak, end,
    };
    if (withList && result.rows > 0) {
      await page.evaluate(installWatch);
      run.keys = await filterTimes(page);
      run.scroll = await scrollThrough(page);
      // An older page may have no orders, no detail panel and no next sound to play.
      if (await page.$('#sort') !== null) {
        run.orders = await orderTimes(page);
        run.arrows = await arrowTimes(page);
        run.playNext = await playNextTimes(page);
      }
    }
    if (kind === 'chromium') {
      const session = await page.createCDPSession();
      await session.send('HeapProfiler.collectGarbage');
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    run.after = treeMemory(pid);
    return run;
  } finally {
    await started.close();
  }
}

const mib = (bytes) => (Number.isNaN(bytes) ? '-' : `${(bytes / MIB).toFixed(0)} MiB`);

async function main() {
  const archive = path.resolve(process.argv[2] || '');
  const runs = Number(process.argv[3] || 5);
  if (!process.argv[2] || !fs.existsSync(archive)) {
    console.error('usage: node web/tools/bench.js ARCHIVE [RUNS]');
    process.exit(2);
  }
  const kinds = (process.env.WAVSIFT_BROWSERS || 'chromium').split(',');
  // The page with each count of workers asked for (WAVSIFT_WORKERS, a comma-separated list;
  // the machine's default when not given), the list's figures with the last of them.
  const counts = (process.env.WAVSIFT_WORKERS || '').split(',').map((count) => count.trim()).filter(Boolean);
  // WAVSIFT_LIST=0 leaves the list's figures out, for the run's figures alone.
  const listFigures = process.env.WAVSIFT_LIST !== '0';
  const pages = counts.length === 0 ? [{ name: 'page', url: pathToFileURL(pagePath).href, list: listFigures }]
    : counts.map((count, k) => {
      const url = pathToFileURL(pagePath);
      url.search = `?workers=${count}`;
      return { name: `page, ${count} ${count === '1' ? 'worker' : 'workers'}`, url: url.href, list: listFigures && k === counts.length - 1 };
    });
  if (process.env.BASELINE_PAGE) {
    pages.push({ name: 'baseline', url: pathToFileURL(path.resolve(process.env.BASELINE_PAGE)).href, list: false });
  }
  const size = fs.statSync(archive).size;
  console.log(`archive: ${path.basename(archive)}, ${(size / MIB).toFixed(2)} MiB; native runs write to ${MEMORY_DIR}; ` +
              `${os.cpus().length} cores; ${runs} runs`);
  const native = [];
  const results = new Map();
  for (let r = 0; r < runs; r++) {
    const n = nativeRun(archive);
    native.push(n);
    console.log(`run ${r + 1}: native ${n.seconds.toFixed(3)} s, exit status ${n.status}, ${n.files} files`);
    for (const kind of kinds) {
      for (const { name, url, list } of pages) {
        const w = await pageRun(kind, url, archive, list);
        if (n.status !== w.status || n.files !== w.files) {
          throw new Error(`native: status ${n.status}, ${n.files} files; ${kind} ${name}: status ${w.status}, ${w.files} files`);
        }
        const key = `${kind} ${name}`;
        results.set(key, [...(results.get(key) || []), w]);
        let line = `  ${key}: tool ${w.tool.toFixed(3)} s, pick to exit ${w.total.toFixed(3)} s ` +
                   `(${(w.total / n.seconds).toFixed(2)}x), every row in ${Number.isNaN(w.rowsAt) ? '-' : `${w.rowsAt.toFixed(3)} s`}, ` +
                   `${w.rows} rows, ${w.reads ?? '-'} reads of the file; memory at rest ` +
                   `${mib(w.rest)}, peak ${mib(w.peak)}, at the end ${mib(w.end)}, after GC ${mib(w.after)}`;
        if (w.keys) {
          line += `; filter keystrokes shown in ${w.keys.map((key) => key.shown.toFixed(0)).join(', ')} ms, all rows in ` +
                  `${w.keys.map((key) => key.settled.toFixed(0)).join(', ')} ms; scrolled through in ` +
                  `${(w.scroll.ms / 1000).toFixed(1)} s, longest task ${w.scroll.longestTask === null ? '(not reported)' : `${w.scroll.longestTask.toFixed(0)} ms`}, ` +
                  `longest frame ${w.scroll.longestFrame.toFixed(0)} ms`;
        }
        console.log(line);
        if (w.orders) {
          console.log(`    order and groups (first screen / every row / longest task / longest frame, ms): ${w.orders.map((o) =>
            `${o.change} ${o.shown.toFixed(0)}/${o.settled.toFixed(0)}/${o.longestTask === null ? '-' : o.longestTask.toFixed(0)}/${o.longestFrame.toFixed(0)}`).join(', ')}`);
          for (const arrow of w.arrows.filter((a) => a.drawn === null)) {
            console.log(`    row ${arrow.row}: the large waveform was not drawn${arrow.problem === null ? '' : `: ${arrow.problem}`}`);
          }
          console.log(`    arrow key to the next frame ${w.arrows.map((a) => a.moved?.toFixed(0)).join(', ')} ms; to the large waveform ` +
                      `${w.arrows.map((a) => a.drawn?.toFixed(0) ?? '-').join(', ')} ms; play-next ${w.playNext.map((g) => g.toFixed(0)).join(', ')} ms`);
        }
      }
    }
  }
  const nativeSeconds = median(native.map((n) => n.seconds));
  console.log(`medians: native ${nativeSeconds.toFixed(3)} s`);
  for (const [key, list] of results) {
    const total = median(list.map((w) => w.total));
    const rowsAt = median(list.map((w) => w.rowsAt));
    let line = `  ${key}: tool ${median(list.map((w) => w.tool)).toFixed(3)} s, pick to exit ${total.toFixed(3)} s ` +
               `(${(total / nativeSeconds).toFixed(2)}x, highest ${Math.max(...list.map((w, k) => w.total / native[k].seconds)).toFixed(2)}x), ` +
               `every row in ${Number.isNaN(rowsAt) ? '-' : `${rowsAt.toFixed(3)} s`}; memory at rest ${mib(median(list.map((w) => w.rest)))}, peak ` +
               `${mib(median(list.map((w) => w.peak)))} (highest ${mib(Math.max(...list.map((w) => w.peak)))}), ` +
               `at the end ${mib(median(list.map((w) => w.end)))}, after GC ${mib(median(list.map((w) => w.after)))}`;
    if (list[0].keys && list[0].orders) {
      line += `; slowest keystroke ${Math.max(...list.flatMap((w) => w.keys.map((key) => key.shown))).toFixed(0)} ms ` +
              `(all rows ${Math.max(...list.flatMap((w) => w.keys.map((key) => key.settled))).toFixed(0)} ms); longest task while scrolling ` +
              `${list[0].scroll.longestTask === null ? '(not reported)' : `${Math.max(...list.map((w) => w.scroll.longestTask)).toFixed(0)} ms`}, ` +
              `longest frame ${Math.max(...list.map((w) => w.scroll.longestFrame)).toFixed(0)} ms`;
      const orders = list.flatMap((w) => w.orders);
      const arrows = list.flatMap((w) => w.arrows);
      const tasks = orders.map((o) => o.longestTask).filter((task) => task !== null);
      line += `; order and groups: first screen within ${Math.max(...orders.map((o) => o.shown)).toFixed(0)} ms, every row within ` +
              `${Math.max(...orders.map((o) => o.settled)).toFixed(0)} ms, longest task ${tasks.length === 0 ? '(not reported)' : `${Math.max(...tasks).toFixed(0)} ms`}, ` +
              `longest frame ${Math.max(...orders.map((o) => o.longestFrame)).toFixed(0)} ms; arrow key within ` +
              `${Math.max(...arrows.map((a) => a.moved ?? Infinity)).toFixed(0)} ms (median ${median(arrows.map((a) => a.moved ?? Infinity)).toFixed(0)}), ` +
              `large waveform within ${Math.max(...arrows.map((a) => a.drawn ?? Infinity)).toFixed(0)} ms (median ${median(arrows.map((a) => a.drawn ?? Infinity)).toFixed(0)}); ` +
              `play-next within ${Math.max(...list.flatMap((w) => w.playNext)).toFixed(0)} ms`;
    }
    console.log(line);
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
