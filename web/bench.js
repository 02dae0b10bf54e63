// Times the page against the native tool on one archive, in turns: the native run (wall
// clock, in a new directory holding the archive), and in headless Chromium the tool's run
// inside the page (its main, as the worker times it) and the whole way from picking the file
// to a ready download. Also the browser's memory (the proportional set size of all its
// processes, sampled: at rest, the peak during each run, and after it with the zip on offer;
// the page's garbage is collected between runs, so that each run's peak is its own) and how
// many different progress counts the page showed during the run. Prints medians; judges
// nothing. Both must agree: the same exit status and as many files.
//
// usage: node web/bench.js ARCHIVE [RUNS]   (WAVSIFT_PAGE, WAVSIFT_NATIVE_BUILD as for the tests)
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const { startBrowser } = require('./test/chromium.js');

const repo = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.WAVSIFT_PAGE || path.join(repo, 'build-web', 'wavsift.html'));
const nativeTool = path.join(path.resolve(process.env.WAVSIFT_NATIVE_BUILD || path.join(repo, 'build')), 'wavsift');
const SAMPLE_MS = 25;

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
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-bench-'));
  try {
    const name = path.basename(archive);
    fs.copyFileSync(archive, path.join(dir, name));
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

// One run in the page: what it timed, the browser's peak memory and the progress counts seen.
async function pageRun(page, browserPid, archive) {
  await page.$eval('#status', (status) => { status.dataset.previousRun = ''; });
  const input = await page.$('#archive');
  const counts = new Set();
  let peak = 0;
  let done = false;
  const sampler = (async () => {
    while (!done) {
      peak = Math.max(peak, treeMemory(browserPid));
      const text = await page.$eval('#status', (status) => status.textContent).catch(() => '');
      const count = /(\d+) of \d+ sounds visited/.exec(text);
      if (count) counts.add(count[1]);
      await new Promise((resolve) => setTimeout(resolve, SAMPLE_MS));
    }
  })();
  await input.uploadFile(archive);
  await page.waitForFunction(() => {
    const { dataset } = document.getElementById('status');
    return !('previousRun' in dataset) && ('exit' in dataset || 'failed' in dataset);
  }, { timeout: 0, polling: 'mutation' });
  done = true;
  await sampler;
  const result = await page.$eval('#status', (status) => ({ ...status.dataset, text: status.textContent }));
  if (result.failed !== undefined) {
    throw new Error(`the page failed: ${result.failed}`);
  }
  const summary = await page.$eval('#summary', (s) => s.textContent);
  const files = Number(/(\d+) WAV files?/.exec(summary)?.[1] ?? 0);
  const size = /WAV files?, ([\d.]+ [KM]B|\d+ bytes?)/.exec(summary)?.[1] ?? 'no bytes';
  return {
    tool: Number(result.toolMs) / 1000, total: Number(result.totalMs) / 1000, load: Number(result.loadMs) / 1000,
    status: Number(result.exit), files, size, peak, progress: counts.size,
  };
}

async function main() {
  const archive = path.resolve(process.argv[2] || '');
  const runs = Number(process.argv[3] || 5);
  if (!process.argv[2] || !fs.existsSync(archive)) {
    console.error('usage: node web/bench.js ARCHIVE [RUNS]');
    process.exit(2);
  }
  const { browser, close } = await startBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(pagePath).href);
    const browserPid = browser.process().pid;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const atRest = treeMemory(browserPid);
    console.log(`browser at rest with the page open: ${(atRest / 2 ** 20).toFixed(0)} MiB`);
    const collector = await page.createCDPSession();
    const native = [];
    const web = [];
    for (let run = 0; run < runs; run++) {
      native.push(nativeRun(archive));
      web.push(await pageRun(page, browserPid, archive));
      // The last run's zip stays until the garbage collector meets it, which at rest takes
      // some seconds: collected here, so that each run's peak is its own.
      await collector.send('HeapProfiler.collectGarbage');
      await new Promise((resolve) => setTimeout(resolve, 500));
      web[run].after = treeMemory(browserPid);
      const n = native[run];
      const w = web[run];
      if (n.status !== w.status || n.files !== w.files) {
        throw new Error(`native: status ${n.status}, ${n.files} files; page: status ${w.status}, ${w.files} files`);
      }
      console.log(`run ${run + 1}: native ${n.seconds.toFixed(3)} s; page: tool ${w.tool.toFixed(3)} s, ` +
                  `whole ${w.total.toFixed(3)} s (reading the file ${w.load.toFixed(3)} s), ` +
                  `browser peak ${(w.peak / 2 ** 20).toFixed(0)} MiB, then ${(w.after / 2 ** 20).toFixed(0)} MiB ` +
                  `with the zip on offer, ${w.progress} progress counts seen`);
    }
    const nativeSeconds = median(native.map((n) => n.seconds));
    const toolSeconds = median(web.map((w) => w.tool));
    const totalSeconds = median(web.map((w) => w.total));
    const size = fs.statSync(archive).size;
    console.log(`archive: ${path.basename(archive)}, ${(size / 2 ** 20).toFixed(2)} MiB, ${web[0].files} WAV files (${web[0].size}), ` +
                `exit status ${web[0].status}; ${runs} runs, medians`);
    console.log(`native ${nativeSeconds.toFixed(3)} s | page: tool ${toolSeconds.toFixed(3)} s ` +
                `(${(toolSeconds / nativeSeconds).toFixed(2)}x), pick to download ${totalSeconds.toFixed(3)} s ` +
                `(${(totalSeconds / nativeSeconds).toFixed(2)}x) | browser peak ` +
                `${(Math.max(...web.map((w) => w.peak)) / 2 ** 20).toFixed(0)} MiB`);
  } finally {
    await close();
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
