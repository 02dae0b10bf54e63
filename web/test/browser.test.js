// The page in a real browser: headless Chromium opens build-web/wavsift.html from disk and runs
// it on the demo archive, the test kit's samples, cut and refused archives and every input kept
// in fuzz/regressions/, one after the other without reloading. For each, what the page shows
// (the report, the messages, the exit status, the count of sounds visited) and what it offers
// (the zip and the report, both downloaded by clicking their links) are compared with the
// native tool's run on the same archive, names mended by the web's rule.
//
// WAVSIFT_PAGE names the page (default build-web/wavsift.html), WAVSIFT_NATIVE_BUILD the native
// build with the tool, the demo archive and the sample generator (default build).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const { startBrowser } = require('./chromium.js');
const { readZip } = require('./zip_reader.js');

const repo = path.resolve(__dirname, '..', '..');
const pagePath = path.resolve(process.env.WAVSIFT_PAGE || path.join(repo, 'build-web', 'wavsift.html'));
const nativeBuild = path.resolve(process.env.WAVSIFT_NATIVE_BUILD || path.join(repo, 'build'));
const nativeTool = path.join(nativeBuild, 'wavsift');

// How long one archive may take in the page, and a download to arrive.
const RUN_TIMEOUT_MS = 60000;
const DOWNLOAD_TIMEOUT_MS = 30000;
const UNDERSCORE = 0x5f;
// An archive of zeros this long takes the page a good part of a second to read.
const SLOW_ARCHIVE_BYTES = 256 * 1024 * 1024;
const SLOW_RUN_MS = 2000;

// The web's name rule, written here from its definition: each byte that does not start a
// valid UTF-8 sequence (shortest form, no surrogate, at most U+10FFFF), and is not inside
// one, becomes '_'.
function validSequenceLength(bytes, i) {
  const lead = bytes[i];
  if (lead < 0x80) {
    return 1;
  }
  const length = lead >= 0xf8 ? 0 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length === 0 || i + length > bytes.length) {
    return 0;
  }
  let value = lead & (0x7f >> length);
  for (let k = 1; k < length; k++) {
    if ((bytes[i + k] & 0xc0) !== 0x80) {
      return 0;
    }
    value = (value << 6) | (bytes[i + k] & 0x3f);
  }
  const smallest = [0, 0, 0x80, 0x800, 0x10000][length];
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return 0;
  }
  return length;
}

function mendUtf8(bytes) {
  const mended = Buffer.from(bytes);
  for (let i = 0; i < mended.length;) {
    const length = validSequenceLength(mended, i);
    if (length === 0) {
      mended[i++] = UNDERSCORE;
    } else {
      i += length;
    }
  }
  return mended;
}

// Every file below dir (a Buffer, names on disk being bytes) but skip, as
// [path (bytes, '/' between its parts), contents].
function filesBelow(dir, skip, prefix = Buffer.alloc(0)) {
  const files = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, encoding: 'buffer' })) {
    const full = Buffer.concat([dir, Buffer.from('/'), entry.name]);
    const name = Buffer.concat([prefix, entry.name]);
    if (entry.isDirectory()) {
      files.push(...filesBelow(full, skip, Buffer.concat([name, Buffer.from('/')])));
    } else if (!name.equals(skip)) {
      files.push([name, fs.readFileSync(full)]);
    }
  }
  return files;
}

// The native tool on archive, as `wavsift NAME` in a new directory that holds it.
function runNative(archive) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-native-'));
  try {
    const name = path.basename(archive);
    fs.copyFileSync(archive, path.join(dir, name));
    const run = spawnSync(nativeTool, [name], { cwd: dir });
    if (run.error) {
      throw run.error;
    }
    return { stdout: run.stdout, stderr: run.stderr, status: run.status, files: filesBelow(Buffer.from(dir), Buffer.from(name)) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The native files as the web build must write them: names mended, none colliding.
function expectedFiles(files) {
  const expected = new Map();
  for (const [name, contents] of files) {
    const mended = mendUtf8(name).toString('latin1');
    assert.ok(!expected.has(mended), `two native files come out as one once mended: ${mended}`);
    expected.set(mended, contents);
  }
  return expected;
}

// Waits for a file of that name to be downloaded whole into dir; its bytes.
async function downloaded(dir, name) {
  const file = path.join(dir, name);
  const deadline = Date.now() + DOWNLOAD_TIMEOUT_MS;
  while (Date.now() < deadline) {
    const partial = fs.readdirSync(dir).some((entry) => entry.endsWith('.crdownload'));
    if (fs.existsSync(file) && !partial) {
      return fs.readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`${name} was not downloaded within ${DOWNLOAD_TIMEOUT_MS} ms (found: ${fs.readdirSync(dir)})`);
}

// Ways to hand the page an archive: picked with the file input, or dropped on the page.
function picked(page, archive) {
  return async () => {
    const input = await page.$('#archive');
    await input.uploadFile(archive);
  };
}

function dropped(page, archive) {
  return () => page.evaluate((name, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, path.basename(archive), fs.readFileSync(archive).toString('base64'));
}

// Hands the page an archive and waits for the run to end; what the page then shows.
async function runPage(page, handOver) {
  // A mark that the page's next run clears with its other data attributes, so that the wait
  // below sees this run's end and not the last one's.
  await page.$eval('#status', (status) => { status.dataset.previousRun = ''; });
  await handOver();
  await page.waitForFunction(() => {
    const { dataset } = document.getElementById('status');
    return !('previousRun' in dataset) && ('exit' in dataset || 'failed' in dataset);
  }, { timeout: RUN_TIMEOUT_MS, polling: 'mutation' });
  return shownBy(page);
}

// What the page shows of the last run.
function shownBy(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    return {
      exit: byId('status').dataset.exit,
      failed: byId('status').dataset.failed,
      status: byId('status').textContent,
      report: byId('report').textContent,
      errors: byId('errors').textContent,
      messagesHidden: byId('messages').hidden,
      zipName: byId('download').getAttribute('download'),
      reportName: byId('report-download').getAttribute('download'),
    };
  });
}

// The files the page's two links offer, saved by clicking them as a user does.
async function clickDownloads(page, session, shown) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-downloads-'));
  try {
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click('#download');
    const zip = await downloaded(dir, shown.zipName);
    await page.click('#report-download');
    const report = await downloaded(dir, shown.reportName);
    return { zip, report };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The files the page's two links offer, read through their URLs. (Chromium holds back a
// download now and then when a page makes many in a row, so only one run clicks.)
async function fetchDownloads(page) {
  const [zip, report] = await page.evaluate(async () => {
    const read = async (id) => {
      const bytes = new Uint8Array(await (await fetch(document.getElementById(id).href)).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    };
    return [await read('download'), await read('report-download')];
  });
  return { zip: Buffer.from(zip, 'base64'), report: Buffer.from(report, 'base64') };
}

// Checks what the page showed and offered against the native run on the same archive.
function checkAgainstNative(name, native, shown, offered) {
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  assert.equal(shown.failed, undefined, 'the page could not finish the run');
  assert.equal(shown.exit, String(native.status));
  assert.equal(shown.report, decoder.decode(native.stdout));
  assert.equal(shown.errors, decoder.decode(native.stderr));
  assert.equal(shown.messagesHidden, native.stderr.length === 0, 'messages shown when there are some');

  // The downloads: the report byte for byte, the zip with the native files.
  assert.equal(shown.zipName, `${stem(name)}.zip`);
  assert.equal(shown.reportName, `${stem(name)}.txt`);
  assert.ok(offered.report.equals(native.stdout), 'the report offered is the standard output');
  const entries = readZip(offered.zip);
  const expected = expectedFiles(native.files);
  assert.deepEqual(entries.map((entry) => entry.name.toString('latin1')).sort(), [...expected.keys()].sort());
  for (const entry of entries) {
    assert.ok(entry.data.equals(expected.get(entry.name.toString('latin1'))), `${entry.name} differs`);
  }

  // The count of sounds visited, against the Info block's sound count.
  const count = /^Info:\n(-?\d+) sound entries /m.exec(shown.report);
  if (count !== null && Number(count[1]) >= 0) {
    const visited = new RegExp(`(\\d+) of ${count[1]} sounds visited`).exec(shown.status);
    assert.ok(visited !== null, `the status gives the count of ${count[1]}: ${shown.status}`);
    if (native.status === 0) {
      assert.equal(visited[1], count[1]);
    }
  }
}

// The archives the page is run on, each under a name of its own, in a new directory.
function makeArchives(dir) {
  const generator = path.join(nativeBuild, 'testkit', 'wavsift_make_web_samples');
  const made = spawnSync(generator, [dir], { encoding: 'utf8' });
  assert.equal(made.status, 0, `${generator} failed: ${made.stderr}`);
  const demo = path.join(nativeBuild, 'demo.brsar');
  const mixed = fs.readFileSync(path.join(dir, 'mixed.brsar'));
  const extra = [
    ['demo.brsar', fs.readFileSync(demo)],
    ['Démo – ünïcode.brsar', fs.readFileSync(demo)],
    ['cut-in-header.brsar', mixed.subarray(0, 20)],
    ['cut-at-half.brsar', mixed.subarray(0, mixed.length >> 1)],
    ['cut-near-end.brsar', mixed.subarray(0, mixed.length - 10)],
    ['not-an-archive.brsar', Buffer.from('These are notes, not a sound archive.\n')],
    ['empty.brsar', Buffer.alloc(0)],
  ];
  for (const [name, bytes] of extra) {
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  const samples = ['mixed.brsar', 'names.brsar', 'replaced.brsar', 'long-names.brsar', 'long-group.brsar'];
  const archives = [...samples, ...extra.map(([name]) => name)]
    .map((name) => path.join(dir, name));
  const regressions = path.join(repo, 'fuzz', 'regressions');
  for (const name of fs.readdirSync(regressions).sort()) {
    archives.push(path.join(regressions, name));
  }
  return archives;
}

// NAME without its extension.
function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// A browser with the built page open, and the errors the page raises.
async function openPage({ bypassPolicy }) {
  assert.ok(fs.existsSync(pagePath), `no page at ${pagePath}: build it with emcmake cmake -S . -B build-web && cmake --build build-web`);
  assert.ok(fs.existsSync(nativeTool), `no native tool at ${nativeTool}`);
  const started = await startBrowser();
  const page = await started.browser.newPage();
  const errors = [];
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      errors.push(message.text());
    }
  });
  await page.setBypassCSP(bypassPolicy);
  await page.goto(pathToFileURL(pagePath).href);
  return { ...started, page, errors, requests };
}

test('the page as shipped runs the demo, and its links save the zip and the report', async () => {
  const { browser, page, errors, requests, close } = await openPage({ bypassPolicy: false });
  try {
    const demo = path.join(nativeBuild, 'demo.brsar');
    const native = runNative(demo);
    const shown = await runPage(page, picked(page, demo));
    const session = await browser.target().createCDPSession();
    checkAgainstNative('demo.brsar', native, shown, await clickDownloads(page, session, shown));
    assert.ok(native.files.length > 0);
    assert.deepEqual(errors, [], 'the page raised errors or broke its policy');
    // Nothing but the page itself and what it makes in memory.
    const pageUrl = pathToFileURL(pagePath).href;
    assert.deepEqual(requests.filter((url) => url !== pageUrl && !/^(blob|data):/.test(url)), []);
    assert.ok(requests.includes(pageUrl));
  } finally {
    await close();
  }
});

test('the page gives the native run on every archive, one after the other', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-archives-'));
  // The test reads the offered files through their URLs, which the page's policy (no
  // connection of any kind) would refuse.
  const { page, errors, close } = await openPage({ bypassPolicy: true });
  try {
    for (const archive of makeArchives(dir)) {
      const name = path.basename(archive);
      await t.test(name, async () => {
        const native = runNative(archive);
        const shown = await runPage(page, picked(page, archive));
        checkAgainstNative(name, native, shown, await fetchDownloads(page));
      });
    }
    const names = path.join(dir, 'names.brsar');
    await t.test('an archive dropped on the page', async () => {
      const shown = await runPage(page, dropped(page, names));
      checkAgainstNative('names.brsar', runNative(names), shown, await fetchDownloads(page));
    });
    await t.test('an archive picked while another runs, which stops', async () => {
      // Zeros the page takes a while to read in: that run is still going when the next comes.
      const slow = path.join(dir, 'zeros.brsar');
      fs.closeSync(fs.openSync(slow, 'w'));
      fs.truncateSync(slow, SLOW_ARCHIVE_BYTES);
      await runPage(page, async () => {
        await picked(page, slow)();
        await picked(page, names)();
      });
      // Time for the stopped run to have ended, had it gone on, and shown anything.
      await new Promise((resolve) => setTimeout(resolve, SLOW_RUN_MS));
      checkAgainstNative('names.brsar', runNative(names), await shownBy(page), await fetchDownloads(page));
    });
    assert.deepEqual(errors, [], 'the page raised errors');
  } finally {
    await close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
