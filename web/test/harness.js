// What the browser tests share: the native tool's run on an archive, the web's name rule written
// from its definition, the page driven as a user drives it (a file picked or dropped, links
// clicked, the downloads waited for), what the page shows and offers, and axe-core's findings.
//
// WAVSIFT_PAGE names the page (default build-web/wavsift.html), WAVSIFT_NATIVE_BUILD the native
// build with the tool, the demo archive and the sample generator (default build).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { newPage, pagePath } from './browsers.js';
import { crc32 as zipCrc32, readZip } from './zip_reader.js';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const nativeBuild = path.resolve(process.env.WAVSIFT_NATIVE_BUILD || path.join(repo, 'build'));
const nativeTool = path.join(nativeBuild, 'wavsift');
const demoArchive = path.join(nativeBuild, 'demo.brsar');
const sampleMaker = path.join(nativeBuild, 'testkit', 'wavsift_make_web_samples');
const benchMaker = path.join(nativeBuild, 'bench', 'wavsift_make_bench_archive');

// Writes the test kit's sample archives into dir (with '--huge' among options, the large one).
function makeSamples(dir, options = []) {
  const made = spawnSync(sampleMaker, [...options, dir], { encoding: 'utf8' });
  assert.equal(made.status, 0, `${sampleMaker} failed: ${made.stderr}`);
}

// Writes a bench archive of about mib MiB of wave data into dir (thousands of sounds under a few
// players and groups, as the bench's are); its path.
function makeBenchArchive(dir, mib) {
  const archive = path.join(dir, `bench-${mib}.brsar`);
  const made = spawnSync(benchMaker, [archive, path.join(dir, `bench-${mib}.waves`), String(mib)], { encoding: 'utf8' });
  assert.equal(made.status, 0, `${benchMaker} failed: ${made.stderr}`);
  return archive;
}

// How long one archive may take in the page, and a download to arrive.
const RUN_TIMEOUT_MS = 120000;
const DOWNLOAD_TIMEOUT_MS = 30000;
const UNDERSCORE = 0x5f;
// The WAV header's fields the list shows, and where the samples start.
const WAV_RATE_AT = 24;
const WAV_DATA_SIZE_AT = 40;
const WAV_DATA_AT = 44;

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

// The native tool on archive, as `wavsift NAME` in a new directory that holds it (a link to
// it, so that huge files are not copied); run once for each archive, as it stands.
const nativeRuns = new Map();
function runNative(archive) {
  const { size, mtimeMs } = fs.statSync(archive);
  const key = `${archive}\0${size}\0${mtimeMs}`;
  if (!nativeRuns.has(key)) {
    nativeRuns.set(key, runNativeOnce(archive));
  }
  return nativeRuns.get(key);
}

function runNativeOnce(archive) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-native-'));
  try {
    const name = path.basename(archive);
    try {
      fs.linkSync(archive, path.join(dir, name));
    } catch {
      fs.copyFileSync(archive, path.join(dir, name));
    }
    const run = spawnSync(nativeTool, [name], { cwd: dir, maxBuffer: 256 * 1024 * 1024 });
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

// The sample rate and sample count a WAV file's header gives.
function wavFacts(bytes) {
  return { rate: bytes.readUInt32LE(WAV_RATE_AT), samples: Math.floor(bytes.readUInt32LE(WAV_DATA_SIZE_AT) / 2) };
}

// The samples of a WAV file.
function wavSamples(bytes) {
  const samples = [];
  for (let at = WAV_DATA_AT; at + 2 <= bytes.length; at += 2) {
    samples.push(bytes.readInt16LE(at));
  }
  return samples;
}

// The sounds of a native report whose names hold no line break and no tab, read from its bytes:
// each sound's line (bytes and text) and the notes after it, without their tabs. A sequence's
// note ends without a line break, so the next sound's line goes on after it.
function soundsOfReport(stdout) {
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const marker = Buffer.from('\nsounds:\n');
  const start = stdout.indexOf(marker);
  assert.ok(start >= 0, 'the report has no list of sounds');
  const sequence = Buffer.from('\tskipping sequence');
  const sounds = [];
  let rest = stdout.subarray(start + marker.length);
  while (rest.length > 0) {
    let end = rest.indexOf(0x0a);
    if (end < 0) {
      end = rest.length;
    }
    let line = rest.subarray(0, end);
    rest = rest.subarray(end + 1);
    while (line.length > 0 && line[0] === 0x09) {
      if (line.subarray(0, sequence.length).equals(sequence)) {
        sounds[sounds.length - 1].notes.push('skipping sequence');
        line = line.subarray(sequence.length);
      } else {
        sounds[sounds.length - 1].notes.push(decoder.decode(line.subarray(1)));
        line = line.subarray(line.length);
      }
    }
    if (line.length > 0) {
      sounds.push({ bytes: line, line: decoder.decode(line), notes: [] });
    }
  }
  return sounds;
}

// A deadline DOWNLOAD_TIMEOUT_MS away that moves on while a save gets on: while the files in
// dir grow (a download on its way), or the page's save has done more (page, when given). A
// large zip made in memory takes WebKit longer than the timeout, its download most of it.
function progressDeadline(dir, page = null) {
  let deadline = Date.now() + DOWNLOAD_TIMEOUT_MS;
  let last = -1;
  return async () => {
    let done = 0;
    for (const entry of fs.readdirSync(dir)) {
      // A download's partial file is renamed when it is whole, maybe between the two calls.
      done += fs.statSync(path.join(dir, entry), { throwIfNoEntry: false })?.size ?? 0;
    }
    if (page !== null) {
      done += await page.$eval('#saving-progress', (bar) => Number(bar.value) || 0);
    }
    if (done > last) {
      last = done;
      deadline = Date.now() + DOWNLOAD_TIMEOUT_MS;
    }
    return Date.now() < deadline;
  };
}

// Waits for a file of that name to be downloaded whole into dir; its bytes.
async function downloaded(dir, name) {
  const file = path.join(dir, name);
  const going = progressDeadline(dir);
  while (await going()) {
    const partial = fs.readdirSync(dir).some((entry) => entry.endsWith('.crdownload') || entry.endsWith('.part'));
    if (fs.existsSync(file) && !partial) {
      return fs.readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`${name} was not downloaded, nothing coming for ${DOWNLOAD_TIMEOUT_MS} ms (found: ${fs.readdirSync(dir)})`);
}

// Chromium drops a page's download when ten others came from it in the last second (one in
// eleven of the tests' quick downloads never came, in "three files dropped at once" most often):
// a download waits until fewer than that were started in the last DOWNLOAD_WINDOW_MS.
const DOWNLOADS_IN_WINDOW = 8;
const DOWNLOAD_WINDOW_MS = 1200;
const downloadTimes = [];
async function paceDownloads() {
  for (;;) {
    const now = Date.now();
    while (downloadTimes.length > 0 && downloadTimes[0] < now - DOWNLOAD_WINDOW_MS) {
      downloadTimes.shift();
    }
    if (downloadTimes.length < DOWNLOADS_IN_WINDOW) {
      downloadTimes.push(now);
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, downloadTimes[0] + DOWNLOAD_WINDOW_MS - now + 1));
  }
}

// What clicking the element saves: the folder emptied first, so that the browser keeps the
// file's own name.
async function saveByClicking(started, page, selector, name) {
  for (const entry of fs.readdirSync(started.downloads)) {
    fs.rmSync(path.join(started.downloads, entry), { recursive: true, force: true });
  }
  await paceDownloads();
  // The report's link is a plain download; the others are saves the page makes.
  if (await page.$eval(selector, (element) => element.id === 'report-download')) {
    await page.click(selector);
  } else {
    await clickToSave(page, selector);
    await holdInMemoryWhereAsked(page);
  }
  return downloaded(started.downloads, name);
}

// Ways to hand the page an archive: picked with the file input, or dropped on the page (with
// more files after it).
function picked(page, archive) {
  return async () => {
    const input = await page.$('#archive');
    await input.uploadFile(archive);
  };
}

function dropped(page, archive, others = []) {
  return () => page.evaluate((items) => {
    const transfer = new DataTransfer();
    for (const [name, base64] of items) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [archive, ...others].map((file) => [path.basename(file), fs.readFileSync(file).toString('base64')]));
}

// Hands the page an archive and waits for the run to end; what the page then shows (without
// rows, its list is not read).
async function runPage(page, handOver, { rows = true } = {}) {
  // A mark that the page's next run clears with its other data attributes, so that the wait
  // below sees this run's end and not the last one's.
  await page.$eval('#status', (status) => { status.dataset.previousRun = ''; });
  await handOver();
  await page.waitForFunction(() => {
    const { dataset } = document.getElementById('status');
    return !('previousRun' in dataset) && ('exit' in dataset || 'failed' in dataset);
  }, { timeout: RUN_TIMEOUT_MS, polling: 100 });
  await controlsInView(page);
  return shownBy(page, { rows });
}

// Scrolls the row of sound index into view: its block is scrolled to until the page has put
// the row into the document.
async function revealRow(page, index) {
  const found = await page.evaluate(async (wanted) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const row = () => document.querySelector(`#sounds .sound[data-index="${wanted}"]`);
    for (const block of [null, ...document.querySelectorAll('#sounds .block')]) {
      if (row() !== null) {
        break;
      }
      if (block !== null && !block.hidden) {
        block.scrollIntoView({ block: 'start' });
        for (let tries = 0; tries < 300 && block.querySelector('.sound') === null; tries++) {
          await frame();
        }
      }
    }
    row()?.scrollIntoView({ block: 'nearest' });
    return row() !== null;
  }, String(index));
  assert.ok(found, `the row of sound ${index} is in the list`);
}

// The selector of part (a control: 'button.play', 'a.save', 'input.choose', 'svg.wave') of the
// row of sound index, once the row is scrolled into view and has it.
async function rowPart(page, index, part) {
  const row = `#sounds .sound[data-index="${index}"]`;
  await revealRow(page, index);
  await page.waitForSelector(`${row} ${part}`, { timeout: 10000 });
  return `${row} ${part}`;
}

// Waits until every row in view that holds its file has its controls.
async function controlsInView(page) {
  await page.waitForFunction(() => [...document.querySelectorAll('#sounds .sound[data-file]')].every((row) => {
    const box = row.getBoundingClientRect();
    return box.bottom <= 0 || box.top >= window.innerHeight || row.querySelector('button.play') !== null;
  }), { timeout: 10000, polling: 50 });
}

// Every row of the list, in its order, as the document shows it: only the blocks of rows near
// the view are in the document, so the list is scrolled through block by block, each read once
// the page has put its rows in. Each row's line, file, rate and samples, names, notes, whether
// it says its file was replaced, its text, whether the filter hides it, its group (when the list
// is grouped) and the block it stands in (counted from 1).
function listRows(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const rows = [];
    const scroll = [window.scrollX, window.scrollY];
    let blockCount = 0;
    for (const block of document.querySelectorAll('#sounds .block')) {
      if (block.hidden || block.closest('.group')?.hidden || block.closest('.group.folded')) {
        continue;
      }
      block.scrollIntoView({ block: 'start' });
      for (let tries = 0; tries < 300 && block.querySelector('.sound') === null; tries++) {
        await frame();
      }
      blockCount++;
      for (const row of block.querySelectorAll('.sound')) {
        rows.push({
          block: blockCount,
          group: row.closest('.group')?.dataset.group,
          index: row.dataset.index,
          line: row.dataset.line,
          file: row.dataset.file,
          rate: row.dataset.rate,
          samples: row.dataset.samples,
          hidden: row.hidden,
          notes: [...row.querySelectorAll('.notes > li:not(.problem):not(.replaced-note)')].map((note) => note.textContent),
          replaced: row.classList.contains('replaced'),
          text: row.textContent,
          name: row.querySelector('.name')?.textContent,
          where: row.querySelector('.where')?.textContent,
        });
      }
    }
    window.scrollTo(...scroll);
    return rows;
  });
}

// What the page shows of the last run, its list of sounds included unless rows is false.
async function shownBy(page, { rows = true } = {}) {
  const shown = await page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const zip = byId('download');
    return {
      exit: byId('status').dataset.exit,
      failed: byId('status').dataset.failed,
      stopped: 'stopped' in byId('status').dataset,
      status: `${byId('status').textContent} ${byId('status-detail').textContent}`,
      report: byId('report').textContent,
      errors: byId('errors').textContent,
      messagesHidden: byId('messages').hidden,
      zipOffered: !zip.hidden && zip.hasAttribute('href') && !byId('downloads').hidden,
      zipHidden: zip.hidden,
      zipName: zip.getAttribute('download'),
      reportName: byId('report-download').getAttribute('download'),
    };
  });
  return { ...shown, rows: rows ? await listRows(page) : null };
}

// Waits until the list has settled after a change: two frames drawn.
function settled(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Types text into the filter at once, as a paste does.
async function typeFilter(page, text) {
  await page.$eval('#filter', (filter, value) => {
    filter.value = value;
    filter.dispatchEvent(new Event('input'));
  }, text);
  await settled(page);
}

// Sets a control as a user does (a box checked or not, an option chosen).
async function setControl(page, selector, value) {
  await page.$eval(selector, (control, wanted) => {
    if (control.type === 'checkbox') {
      control.checked = wanted;
    } else {
      control.value = wanted;
    }
    control.dispatchEvent(new Event('change'));
  }, value);
  await settled(page);
}

// The files the page's two links offer, saved by clicking them as a user does.
async function fetchDownloads(started, page) {
  const shown = await page.evaluate(() => {
    const offered = (id) => {
      const link = document.getElementById(id);
      return link.hasAttribute('href') && !link.hidden && !document.getElementById('downloads').hidden ? link.getAttribute('download') : null;
    };
    return { zip: offered('download'), report: offered('report-download') };
  });
  return {
    zip: shown.zip === null ? null : await saveByClicking(started, page, '#download', shown.zip),
    report: await saveByClicking(started, page, '#report-download', shown.report),
  };
}

// Put into the page in place of the browser's "save as" dialog: a file the zip is written to
// part by part, in pieces of any length, which reads each entry as its bytes come (its local
// header, its bytes, their CRC-32, none of them kept) and at the end the central directory, and
// leaves in window.zipChecked each entry's name, size and CRC-32 as the directory gives them,
// and whether its bytes, its header and its place agree; window.zipWrites counts the writes.
function installZipCheck() {
  // The CRC-32 installCrc put into the page.
  const crc = window.testCrc;
  window.zipChecked = null;
  window.zipWrites = 0;
  if (typeof window.showSaveFilePicker !== 'function') {
    return;
  }
  const concat = (a, b) => {
    const joined = new Uint8Array(a.length + b.length);
    joined.set(a);
    joined.set(b, a.length);
    return joined;
  };
  window.showSaveFilePicker = async () => ({
    createWritable: async () => {
      // Local headers and files in turn, then the central directory and the end records.
      const local = [];
      let offset = 0;
      let pending = new Uint8Array(0);
      let mode = 'local';
      let entry = null;
      let central = new Uint8Array(0);
      const feed = (bytes) => {
        while (bytes.length > 0) {
          if (mode === 'data') {
            const take = Math.min(entry.left, bytes.length);
            entry.dataCrc = crc(bytes.subarray(0, take), entry.dataCrc);
            entry.dataSize += take;
            entry.left -= take;
            bytes = bytes.subarray(take);
            if (entry.left === 0) {
              local.push(entry);
              offset += entry.headerLength + entry.dataSize;
              mode = 'local';
            }
          } else if (mode === 'central') {
            central = concat(central, bytes);
            bytes = bytes.subarray(bytes.length);
          } else {
            pending = concat(pending, bytes);
            bytes = bytes.subarray(bytes.length);
            if (pending.length < 4) {
              break;
            }
            const view = new DataView(pending.buffer);
            if (view.getUint32(0, true) !== 0x04034b50) {
              mode = 'central';
              central = pending;
              pending = new Uint8Array(0);
              break;
            }
            if (pending.length < 30) {
              break;
            }
            const headerLength = 30 + view.getUint16(26, true) + view.getUint16(28, true);
            if (pending.length < headerLength) {
              break;
            }
            let size = view.getUint32(22, true);
            if (size === 0xffffffff) {
              size = Number(view.getBigUint64(30 + view.getUint16(26, true) + 4 + 8, true));
            }
            entry = { offset, crc: view.getUint32(14, true), size, dataCrc: 0, dataSize: 0, left: size, headerLength };
            const rest = pending.subarray(headerLength);
            pending = new Uint8Array(0);
            mode = 'data';
            if (size === 0) {
              local.push(entry);
              offset += headerLength;
              mode = 'local';
            }
            bytes = rest;
          }
        }
      };
      return {
        write: async (part) => {
          window.zipWrites++;
          feed(part instanceof Blob ? new Uint8Array(await part.arrayBuffer()) : new Uint8Array(part.buffer ?? part, part.byteOffset ?? 0, part.byteLength));
        },
        abort: async () => { window.zipChecked = 'aborted'; },
        close: async () => {
          const view = new DataView(central.buffer);
          const entries = [];
          for (let at = 0; view.getUint32(at, true) === 0x02014b50; ) {
            const nameLength = view.getUint16(at + 28, true);
            const extraLength = view.getUint16(at + 30, true);
            const name = String.fromCharCode(...central.subarray(at + 46, at + 46 + nameLength));
            const found = { name, size: view.getUint32(at + 24, true), crc: view.getUint32(at + 16, true) };
            const own = local[entries.length];
            found.whole = own !== undefined && own.offset === view.getUint32(at + 42, true) && own.crc === found.crc &&
              own.dataCrc === found.crc && own.size === found.size && own.dataSize === found.size;
            entries.push(found);
            at += 46 + nameLength + extraLength;
          }
          window.zipChecked = entries;
        },
      };
    },
  });
}

// Where the browser cannot save a large file part by part (WebKitGTK has neither a picker nor
// a private file system), the page asks before it holds one in memory: the test says yes. The
// question comes, if it does, as soon as the page has looked at what the browser offers.
async function holdInMemoryWhereAsked(page) {
  await page.waitForFunction(() => document.getElementById('saving').dataset.asked !== undefined, { timeout: DOWNLOAD_TIMEOUT_MS, polling: 20 });
  if (await page.$eval('#saving', (saving) => saving.dataset.asked === 'true')) {
    await page.waitForFunction(() => !document.getElementById('saving-choices').hidden, { timeout: DOWNLOAD_TIMEOUT_MS, polling: 20 });
    await page.click('#saving-in-memory');
  }
}

// Clicks the element that starts a save, once the page's word on the last one is let go.
async function clickToSave(page, selector) {
  await page.$eval('#saving', (saving) => { delete saving.dataset.asked; });
  await page.click(selector);
}

// The entries of the zip that clicking the element saves: where the page writes it part by part
// to a file the user picks, to the test's file above; else downloaded and read. Each entry's name,
// size, CRC-32 and whether its bytes, header and place agree with them; and which way it went.
async function savedZip(started, page, selector, name) {
  await page.evaluate(installCrc);
  await page.evaluate(installZipCheck);
  for (const entry of fs.readdirSync(started.downloads)) {
    fs.rmSync(path.join(started.downloads, entry), { recursive: true, force: true });
  }
  await paceDownloads();
  await clickToSave(page, selector);
  await holdInMemoryWhereAsked(page);
  const going = progressDeadline(started.downloads, page);
  while (await going()) {
    const checked = await page.evaluate(() => window.zipChecked);
    if (checked !== null) {
      return { entries: checked, streamed: true };
    }
    const partial = fs.readdirSync(started.downloads).some((entry) => entry.endsWith('.crdownload') || entry.endsWith('.part'));
    if (fs.existsSync(path.join(started.downloads, name)) && !partial) {
      const entries = readZip(fs.readFileSync(path.join(started.downloads, name))).map((entry) => ({
        name: entry.name.toString('latin1'), size: entry.data.length, crc: zipCrc32(entry.data), whole: true, data: entry.data,
      }));
      return { entries, streamed: false };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${name} was neither written nor downloaded, nothing coming for ${DOWNLOAD_TIMEOUT_MS} ms`);
}

// The CRC-32 of bytes, going on from crc, as the page's mocks take it.
function installCrc() {
  const table = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return c;
  });
  window.testCrc = (bytes, from = 0) => {
    let c = ~from;
    for (let i = 0; i < bytes.length; i++) {
      c = table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    }
    return ~c >>> 0;
  };
  // A writable that takes the size and CRC-32 of what is written to it, keeping none of it.
  window.testWritable = (done) => {
    let size = 0;
    let crc = 0;
    return {
      write: async (part) => {
        const bytes = part instanceof Blob ? new Uint8Array(await part.arrayBuffer()) : new Uint8Array(part.buffer ?? part, part.byteOffset ?? 0, part.byteLength);
        crc = window.testCrc(bytes, crc);
        size += bytes.length;
      },
      abort: async () => done(null),
      close: async () => done({ size, crc }),
    };
  };
}

// Put into the page in place of the browser's "save as" dialog, for a single file: its size and
// CRC-32 are left in window.fileChecked once it is closed (null while it is written; 'aborted').
function installFileCheck() {
  window.fileChecked = null;
  window.showSaveFilePicker = async ({ suggestedName }) => ({
    name: suggestedName,
    createWritable: async () => window.testWritable((result) => { window.fileChecked = result ?? 'aborted'; }),
  });
}

// Put into the page in place of the browser's folder picker (where the browser has one): a
// folder whose files' paths, sizes and CRC-32s are left in window.folderChecked as they are
// closed.
function installFolderCheck() {
  window.folderChecked = new Map();
  const folder = (at) => ({
    kind: 'directory',
    name: at === '' ? 'picked' : at.slice(at.lastIndexOf('/') + 1),
    getDirectoryHandle: async (name, { create } = {}) => {
      if (!create || /[\/]/.test(name) || name === '' || name === '.' || name === '..') {
        throw new TypeError(`no such folder: ${name}`);
      }
      return folder(at === '' ? name : `${at}/${name}`);
    },
    getFileHandle: async (name, { create } = {}) => {
      if (!create || /[\/]/.test(name)) {
        throw new TypeError(`no such file: ${name}`);
      }
      const filePath = at === '' ? name : `${at}/${name}`;
      return {
        kind: 'file', name,
        createWritable: async () => window.testWritable((result) => {
          if (result !== null) {
            window.folderChecked.set(filePath, result);
          }
        }),
      };
    },
  });
  window.showDirectoryPicker = async () => folder('');
}

// What saving the row of sound index with its Save link gives: where the page writes it part by
// part to a file the user picks, its size and CRC-32 as written there; else downloaded, its
// bytes' size and CRC-32.
async function savedFile(started, page, index, name) {
  await page.evaluate(installCrc);
  if (started.kind === 'chromium') {
    await page.evaluate(installFileCheck);
  }
  for (const entry of fs.readdirSync(started.downloads)) {
    fs.rmSync(path.join(started.downloads, entry), { recursive: true, force: true });
  }
  await paceDownloads();
  await clickToSave(page, await rowPart(page, index, 'a.save'));
  await holdInMemoryWhereAsked(page);
  const going = progressDeadline(started.downloads, page);
  while (await going()) {
    const checked = await page.evaluate(() => window.fileChecked ?? null);
    if (checked !== null) {
      return { ...checked, streamed: true };
    }
    const partial = fs.readdirSync(started.downloads).some((entry) => entry.endsWith('.crdownload') || entry.endsWith('.part'));
    if (fs.existsSync(path.join(started.downloads, name)) && !partial) {
      const bytes = fs.readFileSync(path.join(started.downloads, name));
      return { size: bytes.length, crc: zipCrc32(bytes), streamed: false };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${name} was neither written nor downloaded, nothing coming for ${DOWNLOAD_TIMEOUT_MS} ms`);
}

// What "Save into a folder" writes into the folder the test's picker gives: each file's path,
// size and CRC-32, once the save is over; and how it ended.
async function savedIntoFolder(page) {
  await page.evaluate(installCrc);
  await page.evaluate(installFolderCheck);
  await page.$eval('#saving', (saving) => { delete saving.dataset.outcome; });
  await page.click('#save-folder');
  await page.waitForFunction(() => document.getElementById('saving').dataset.outcome !== undefined &&
    !('saving' in document.getElementById('saving').dataset), { timeout: RUN_TIMEOUT_MS, polling: 50 });
  return page.evaluate(() => ({
    files: Object.fromEntries(window.folderChecked), outcome: document.getElementById('saving').dataset.outcome,
  }));
}

// NAME without its extension.
function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// Checks what the page showed and offered against the native run on the same archive: the
// report, the messages, the status, the downloads and the list of sounds.
function checkAgainstNative(name, native, shown, offered) {
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  assert.equal(shown.failed, undefined, 'the page could not finish the run');
  assert.equal(shown.exit, String(native.status));
  assert.equal(shown.report, decoder.decode(native.stdout));
  assert.equal(shown.errors, decoder.decode(native.stderr));
  assert.equal(shown.messagesHidden, native.stderr.length === 0, 'messages shown when there are some');

  // The downloads: the report byte for byte, the zip with the native files, and no zip when
  // there are none.
  assert.equal(shown.reportName, `${stem(name)}-report.txt`);
  assert.ok(offered.report.equals(native.stdout), 'the report offered is the standard output');
  const expected = expectedFiles(native.files);
  assert.equal(shown.zipOffered, expected.size > 0, 'a zip is offered when, and only when, files were written');
  assert.equal(shown.zipHidden, expected.size === 0, "the zip's link is hidden when no file was written");
  if (expected.size > 0) {
    assert.equal(shown.zipName, `${stem(name)}.zip`);
    const entries = readZip(offered.zip);
    assert.deepEqual(entries.map((entry) => entry.name.toString('latin1')).sort(), [...expected.keys()].sort());
    for (const entry of entries) {
      assert.ok(entry.data.equals(expected.get(entry.name.toString('latin1'))), `${entry.name} differs`);
    }
  }

  // The count of sounds visited, against the Info block's sound count.
  const count = /^Info:\n(-?\d+) sound entries /m.exec(shown.report);
  if (count !== null && Number(count[1]) >= 0) {
    const visited = new RegExp(`([\\d,]+) of ${Number(count[1]).toLocaleString()} sounds visited`).exec(shown.status);
    assert.ok(visited !== null, `the status gives the count of ${count[1]}: ${shown.status}`);
    if (native.status === 0) {
      assert.equal(visited[1], Number(count[1]).toLocaleString());
      assert.equal(shown.rows.length, Number(count[1]), 'a row for every sound');
    }
  }
  checkList(shown, expected);
}

// What holds of every list: each row's line is in the report, in the report's order; the rows
// with a file are exactly the files written, each once, with its header's rate and samples.
function checkList(shown, expected) {
  let from = shown.report.indexOf('\nsounds:\n');
  for (const row of shown.rows) {
    const at = shown.report.indexOf(row.line, from);
    assert.ok(at >= 0, `the row's line is in the report after the one before it: ${JSON.stringify(row.line)}`);
    from = at + row.line.length;
  }
  const withFile = shown.rows.filter((row) => row.file !== undefined);
  const paths = withFile.map((row) => Buffer.from(row.file, 'utf8').toString('latin1'));
  assert.deepEqual([...paths].sort(), [...expected.keys()].sort(), 'the rows with a file are the files written');
  withFile.forEach((row, k) => {
    const facts = wavFacts(expected.get(paths[k]));
    assert.equal(Number(row.rate), facts.rate, `${row.file}: rate`);
    assert.equal(Number(row.samples), facts.samples, `${row.file}: samples`);
  });
}

// The rows a report whose names hold no line break must give: each sound's line and notes,
// and its file (the path its names give, mended) when the tool wrote it and no later sound
// of the same path replaced it. The rows are read in full.
function checkRowsExactly(native, shown) {
  const sounds = soundsOfReport(native.stdout);
  const written = expectedFiles(native.files);
  const lastOfPath = new Map();
  sounds.forEach((sound, k) => {
    sound.path = `${mendUtf8(sound.bytes).toString('latin1')}.wav`;
    if (written.has(sound.path)) {
      lastOfPath.set(sound.path, k);
    }
  });
  assert.deepEqual(shown.rows.map((row) => row.line), sounds.map((sound) => sound.line), 'one row per sound, its line');
  shown.rows.forEach((row, k) => {
    const sound = sounds[k];
    assert.deepEqual(row.notes, sound.notes, `${sound.line}: notes`);
    // A placed sound's line is PLAYER/GROUP/SOUND (no name here holds a slash): the row shows
    // the sound's name, and its player and group as the line gives them.
    if (!/ = |where\?\[/.test(sound.line)) {
      assert.ok(sound.line.endsWith(`/${row.name}`), `${sound.line}: the row's name ${row.name}`);
      const place = sound.line.slice(0, sound.line.length - row.name.length - 1);
      assert.equal(row.where, place.replace('/', ' / '), `${sound.line}: its player and group`);
    }
    const file = lastOfPath.get(sound.path) === k ? Buffer.from(sound.path, 'latin1').toString('utf8') : undefined;
    assert.equal(row.file, file, `${sound.line}: file`);
    if (file === undefined && written.has(sound.path)) {
      assert.ok(row.replaced && /replaced/.test(row.text), `${sound.line}: says its file was replaced`);
    }
  });
}

// The page's address for the browser started (where it is served to the browser, there; else
// on disk), asking for a count of workers when workers is given.
function pageUrl(started, workers) {
  assert.ok(fs.existsSync(pagePath), `no page at ${pagePath}: build it with emcmake cmake -S . -B build-web && cmake --build build-web`);
  assert.ok(fs.existsSync(nativeTool), `no native tool at ${nativeTool}`);
  const url = started.pageUrl ? new URL(started.pageUrl) : pathToFileURL(pagePath);
  if (workers !== undefined) {
    url.search = `?workers=${workers}`;
  }
  return url.href;
}

// A new page of the browser with the page loaded (run by that many workers, when given),
// watched, and the URLs it requested.
// Puts the point Tab goes on from at the top of the page (the page's body, focused), scrolled
// to its top.
function focusTop(page) {
  return page.evaluate(() => {
    window.scrollTo(0, 0);
    document.body.tabIndex = -1;
    document.body.focus();
    document.body.removeAttribute('tabindex');
  });
}

async function openPage(started, { workers } = {}) {
  const { page, problems } = await newPage(started);
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const url = pageUrl(started, workers);
  await page.goto(url);
  await page.waitForSelector('#archive');
  return { page, problems, url, requests };
}

// axe-core's violations on the page as it stands, as readable lines; exclude lists selectors
// of parts left out (the list's rows past its first block, so that a look during a run is over
// before the run is).
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
async function axeViolations(page, exclude = []) {
  await page.bringToFront();
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async (left) => {
    const context = left.length === 0 ? document : { include: [document], exclude: left.map((selector) => [selector]) };
    const results = await globalThis.axe.run(context, { resultTypes: ['violations'] });
    return results.violations.map((violation) => `${violation.id}: ${violation.help} (${violation.nodes.length} nodes: ${
      violation.nodes.slice(0, 3).map((node) => node.target.join(' ')).join('; ')})`);
  }, exclude);
  return violations;
}

// The page as it stands, without its scripts, opened in a new tab of the browser: a look at a
// moment (the middle of a run) that stays as it was for as long as the look takes. The list
// keeps its first blocks of rows only, when blocks is given: the rows after them are made
// alike, and axe takes minutes over thousands of them.
async function snapshot(started, page, { blocks = Infinity } = {}) {
  const html = (await page.content()).replace(/<script\b[\s\S]*?<\/script>/gi, '');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-snapshot-')), 'snapshot.html');
  fs.writeFileSync(file, html);
  const opened = await newPage(started);
  await opened.page.goto(pathToFileURL(file).href);
  await opened.page.evaluate((kept) => {
    [...document.querySelectorAll('#sounds > .block')].slice(kept).forEach((block) => block.remove());
  }, blocks);
  // A tab out of sight gets no animation frames, which clicks wait for.
  await page.bringToFront();
  return { ...opened, close: async () => {
    await opened.page.close();
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  } };
}

export {
  repo, nativeBuild, demoArchive, makeSamples, makeBenchArchive, mendUtf8, runNative, expectedFiles, wavFacts, wavSamples, soundsOfReport,
  downloaded, saveByClicking, clickToSave, holdInMemoryWhereAsked, savedZip, savedFile, savedIntoFolder, picked, dropped, runPage, revealRow, rowPart, shownBy, listRows, settled, typeFilter, setControl, fetchDownloads, stem, checkAgainstNative,
  checkRowsExactly, openPage, focusTop, axeViolations, snapshot,
};
