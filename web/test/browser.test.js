// The page in real browsers: headless Chromium and Firefox, and WebKitGTK, open
// build-web/wavsift.html from disk (WebKit also from 127.0.0.1) and run it on the demo archive,
// the test kit's samples, cut and refused archives, files past 2 GiB and every input kept in
// fuzz/regressions/, one after the other without reloading. For
// each, what the page shows (the report, the messages, the status, the list of sounds) and what
// it offers (the zip, the report, each sound and a zip of chosen ones) are compared with the
// native tool's run on the same archive, names mended by the web's rule. The list is played,
// drawn, filtered and chosen from as a user does; axe-core looks at every state of the page in
// both themes; no page or worker may report an error or a policy violation.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { browsersToTest, newPage, pagePath, startBrowser } from './browsers.js';
import { servePage } from './webkit.js';
import * as h from './harness.js';
import { crc32 as zipCrc32, readZip } from './zip_reader.js';

// Sizes of the files past 2 GiB: the demo followed by zeros, and zeros alone.
const JUST_BELOW_2_GIB = 2 ** 31 - 1;
const TWO_GIB = 2 ** 31;
const PAST_2_GIB = Math.round(2.2 * 2 ** 30);
const PAST_4_GIB = Math.round(4.5 * 2 ** 30);
// A PNG file's first bytes, for a picture picked by mistake.
const PNG_START = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);

// What a native run comes to, as the page's status words count it: the Info block's sound
// count, the sounds whose lines were printed, the chunk lines, the files written and the first
// message.
function runFacts(native) {
  const report = native.stdout.toString('utf8');
  const count = /^Info:\n(-?\d+) sound entries /m.exec(report);
  return {
    count: count === null ? null : Number(count[1]),
    visited: report.includes('\nsounds:\n') ? h.soundsOfReport(native.stdout).length : 0,
    chunks: (report.match(/^Chunk -?\d+ at /gm) || []).length,
    files: native.files.length,
    first: native.stderr.toString('utf8').split('\n')[0],
  };
}

// The count as the page writes it, and "N things".
const count = (n) => n.toLocaleString('en-US');
const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;
// The page's closing words on the files of a run that stopped at a sound.
const writtenBefore = (files) => (files === 0 ? 'No WAV file was written before it.'
  : `The ${plural(files, 'WAV file', 'WAV files')} written before it ${files === 1 ? 'is' : 'are'} in the zip.`);
// "(exit status 1, 3 of 12 sounds visited)"
const statusFacts = (facts) => `(exit status 1${facts.count === null ? '' : `, ${count(facts.visited)} of ${count(facts.count)} sounds visited`})`;

// The whole status the page must show for the archives the tool refuses or stops in, from the
// native run: the words and the facts after them.
const refusedWords = {
  'cut-in-header.brsar': (name, f) => `${name} is cut short or damaged: its chunk table points past what the file holds, so wavsift stopped after ${plural(f.chunks, 'chunk', 'chunks')} of it, before any sound.`,
  'cut-at-half.brsar': (name, f) => `${name} is cut short or damaged: the data of sound ${count(f.visited)} of ${count(f.count)} (${/^dump of (.*) failed$/.exec(f.first)[1]}) cannot be read, so wavsift stopped there. ${writtenBefore(f.files)}`,
  'not-an-archive.brsar': (name) => `${name} is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".`,
  'picture.png': (name) => `${name} is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".`,
  'tiny.brsar': (name) => `${name} is too short to be a Wii sound archive (.brsar): it holds only 4 bytes.`,
  'byte-order-cleared.brsar': (name) => `${name} is not a Wii sound archive (.brsar): it begins with "RSAR" as one does, but the two bytes after it are 00 00, not the byte-order mark FE FF that every archive has there.`,
  'rsar-zeros.brsar': (name) => `${name} is not a Wii sound archive (.brsar): it begins with "RSAR" as one does, but the two bytes after it are 00 00, not the byte-order mark FE FF that every archive has there.`,
  'empty.brsar': (name) => `${name} is empty: there is nothing in it to unpack.`,
  'long-names.brsar': (name, f) => `wavsift could not write ${/^error opening (.*) for writing$/.exec(f.first)[1]} (a name in its path is longer than the 255 bytes a file name may have), so it stopped at sound ${count(f.visited)} of ${count(f.count)}. ${writtenBefore(f.files)}`,
  'long-group.brsar': (name, f) => `wavsift could not write ${/^error opening (.*) for writing$/.exec(f.first)[1]} (a name in its path is longer than the 255 bytes a file name may have), so it stopped at sound ${count(f.visited)} of ${count(f.count)}. ${writtenBefore(f.files)}`,
};

// What a run that visited every sound passed over, by kind, as the closing sentence names them
// for one and for many, in its order; read from the native report's lines and notes.
const PASSED_OVER = [
  ['a sequence', 'sequences', (sound) => sound.notes.includes('skipping sequence')],
  ['a stereo wave', 'stereo waves', (sound) => sound.notes.includes('only mono supported, has 2 channels, skipping')],
  ['a wave of more than one channel', 'waves of more than one channel',
   (sound) => sound.notes.some((note) => /^only mono supported, has (?!2 )-?\d+ channels, skipping$/.test(note))],
  ['a wave not in GC ADPCM', 'waves not in GC ADPCM', (sound) => sound.notes.includes('not GC ADPCM, skipping')],
  ['a sound that is not a wave sound', 'sounds that are not wave sounds',
   (sound) => sound.notes.includes("I don't get it ******SKIPPING******")],
  ['a sound kept in a file of its own', 'sounds kept in files of their own', (sound) => / = /.test(sound.line)],
  ['a sound placed in no group', 'sounds placed in no group', (sound) => / where\?\[-?\d+\]$/.test(sound.line)],
];

// The closing sentence of a run that visited every sound: how many sounds were written, how
// many passed over and why, and the files that later sounds of the same names replaced.
function summaryOf(name, native) {
  const facts = runFacts(native);
  const sounds = h.soundsOfReport(native.stdout);
  if (facts.count === 0) {
    return `${name} lists no sounds.`;
  }
  const kinds = PASSED_OVER.map(([one, many, test]) => [one, many, sounds.filter(test).length]).filter(([, , n]) => n > 0);
  const passed = kinds.reduce((sum, [, , n]) => sum + n, 0);
  const written = sounds.length - passed;
  let text = `${name}: ${count(written)} of ${plural(facts.count, 'sound', 'sounds')} written as WAV files`;
  if (passed > 0) {
    text += `; ${count(passed)} passed over: ${kinds.map(([one, many, n]) => (n === 1 ? one : `${count(n)} ${many}`)).join(', ')}`;
  }
  text += '.';
  const replaced = written - facts.files;
  if (replaced === 1) {
    text += ` A later sound of the same name replaced one file, so the zip holds ${plural(facts.files, 'file', 'files')}.`;
  } else if (replaced > 1) {
    text += ` Later sounds of the same names replaced ${count(replaced)} files, so the zip holds ${plural(facts.files, 'file', 'files')}.`;
  }
  return text;
}

// The whole status for an archive of that name and the native run on it.
function expectedStatus(name, native, words = refusedWords) {
  const facts = runFacts(native);
  if (native.status === 0) {
    return `${summaryOf(name, native)} (exit status 0, ${count(facts.visited)} of ${count(facts.count)} sounds visited)`;
  }
  const said = words[name];
  return said === undefined ? null : `${said(name, facts)} ${statusFacts(facts)}`;
}

// The archives the page is run on, each under a name of its own, in a new directory.
function makeArchives(dir) {
  h.makeSamples(dir);
  const mixed = fs.readFileSync(path.join(dir, 'mixed.brsar'));
  const demo = fs.readFileSync(h.demoArchive);
  const extra = [
    ['demo.brsar', demo],
    ['Démo – ünïcode.brsar', demo],
    ['cut-in-header.brsar', mixed.subarray(0, 20)],
    ['cut-at-half.brsar', mixed.subarray(0, mixed.length >> 1)],
    ['cut-near-end.brsar', mixed.subarray(0, mixed.length - 10)],
    ['not-an-archive.brsar', Buffer.from('These are notes, not a sound archive.\n')],
    ['picture.png', Buffer.concat([PNG_START, Buffer.alloc(200)])],
    ['tiny.brsar', Buffer.from('RSAR')],
    ['byte-order-cleared.brsar', Buffer.concat([demo.subarray(0, 4), Buffer.alloc(2), demo.subarray(6)])],
    ['rsar-zeros.brsar', Buffer.concat([Buffer.from('RSAR'), Buffer.alloc(4)])],
    ['empty.brsar', Buffer.alloc(0)],
  ];
  for (const [name, bytes] of extra) {
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  const samples = ['mixed.brsar', 'names.brsar', 'replaced.brsar', 'far-replaced.brsar', 'long-names.brsar', 'long-group.brsar',
    'blocks.brsar', 'unplaced.brsar', 'shuffled.brsar'];
  const archives = [...samples, ...extra.map(([name]) => name)].map((name) => path.join(dir, name));
  const regressions = path.join(h.repo, 'fuzz', 'regressions');
  for (const name of fs.readdirSync(regressions).sort()) {
    archives.push(path.join(regressions, name));
  }
  return { archives, many: path.join(dir, 'many.brsar'), names: path.join(dir, 'names.brsar'), longWalk: path.join(dir, 'long-walk.brsar') };
}

// A sparse file of size bytes that begins with head.
function sparseFile(file, head, size) {
  fs.writeFileSync(file, head);
  fs.truncateSync(file, size);
  return file;
}

// Waits until the page's run has listed at least count rows and is still going.
async function midRun(page, count) {
  await page.waitForFunction((n) => {
    const status = document.getElementById('status');
    return Number(document.getElementById('sounds').getAttribute('aria-rowcount')) >= n && !('exit' in status.dataset);
  }, { timeout: 60000, polling: 20 }, count);
}

function assertNoProblems(problems) {
  assert.deepEqual(problems, [], 'the page or a worker reported errors or broke the policy');
}

async function assertAccessible(page, state, exclude = []) {
  assert.deepEqual(await h.axeViolations(page, exclude), [], `axe finds violations ${state}`);
}

for (const kind of browsersToTest()) {
  test(`${kind}: the page as shipped runs the demo; its list plays, draws, saves, filters and zips what is chosen`, async (t) => {
    const started = await startBrowser(kind);
    const { page, problems, url, requests } = await h.openPage(started);
    try {
      await assertAccessible(page, 'on the empty page');
      const native = h.runNative(h.demoArchive);
      const shown = await h.runPage(page, h.picked(page, h.demoArchive));
      const offered = {
        zip: await h.saveByClicking(started, page, '#download', shown.zipName),
        report: await h.saveByClicking(started, page, '#report-download', shown.reportName),
      };
      h.checkAgainstNative('demo.brsar', native, shown, offered);
      h.checkRowsExactly(native, shown);
      assert.ok(native.files.length > 0);
      const files = h.expectedFiles(native.files);

      await t.test('a row plays its own file through #player, and a second press stops it', async () => {
        const row = shown.rows.findIndex((r) => r.file !== undefined && Number(r.samples) / Number(r.rate) > 0.5);
        const button = await h.rowPart(page, row, 'button.play');
        await page.click(button);
        await page.waitForFunction(() => {
          const player = document.getElementById('player');
          return !player.paused && player.currentTime > 0.05;
        }, { timeout: 15000, polling: 20 });
        const playing = await page.evaluate((selector) => {
          const player = document.getElementById('player');
          const button = document.querySelector(selector);
          return {
            duration: player.duration, pressed: button.getAttribute('aria-pressed'),
            marked: button.closest('.sound').classList.contains('playing'),
            marks: document.querySelectorAll('#sounds .sound.playing').length,
          };
        }, button);
        const { rate, samples } = shown.rows[row];
        assert.ok(Math.abs(playing.duration - Number(samples) / Number(rate)) < 0.002,
                  `duration ${playing.duration} against ${samples} / ${rate}`);
        assert.deepEqual([playing.pressed, playing.marked, playing.marks], ['true', true, 1]);
        // Its waveform shows how far it has played: some of its columns drawn as played.
        await page.waitForFunction((selector) => {
          const played = document.querySelector(selector).closest('.sound').querySelector('svg.wave .played');
          return (played.getAttribute('d') || '').includes('M');
        }, { timeout: 15000, polling: 50 }, button);
        await page.click(button);
        const stopped = await page.evaluate((selector) => ({
          paused: document.getElementById('player').paused,
          pressed: document.querySelector(selector).getAttribute('aria-pressed'),
        }), button);
        assert.deepEqual(stopped, { paused: true, pressed: 'false' });
        // Another row's button switches to its sound.
        const other = shown.rows.findIndex((r, k) => k !== row && r.file !== undefined);
        await page.click(await h.rowPart(page, other, 'button.play'));
        // Playing, and so its length known.
        await page.waitForFunction(() => {
          const player = document.getElementById('player');
          return !player.paused && player.currentTime > 0.05;
        }, { timeout: 15000, polling: 20 });
        const switched = await page.evaluate(() => ({
          duration: document.getElementById('player').duration,
          marks: [...document.querySelectorAll('#sounds .sound.playing')].map((r) => r.dataset.file),
        }));
        assert.deepEqual(switched.marks, [shown.rows[other].file]);
        assert.ok(Math.abs(switched.duration - Number(shown.rows[other].samples) / Number(shown.rows[other].rate)) < 0.002);
        await page.click(await h.rowPart(page, other, 'button.play'));
      });

      await t.test('a thumbnail draws the lowest and highest sample of each column, to the sound\'s own peak', async () => {
        const row = shown.rows.findIndex((r) => r.file !== undefined);
        const samples = h.wavSamples(files.get(Buffer.from(shown.rows[row].file, 'utf8').toString('latin1')));
        await h.rowPart(page, row, 'svg.wave');
        const drawn = await page.evaluate(async (index) => {
          const item = document.querySelectorAll('#sounds .sound')[index];
          const picture = item.querySelector('svg.wave');
          const d = () => ['.played', '.rest'].map((part) => picture.querySelector(part).getAttribute('d') || '').join('');
          for (let tries = 0; d() === '' && tries < 200; tries++) {
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
          const [, , width, height] = picture.getAttribute('viewBox').split(' ').map(Number);
          return { width, height, d: d() };
        }, row);
        // Each column's line: "Mx top Vbottom", drawn to the sound's own peak.
        const peak = Math.max(...samples.map(Math.abs));
        const lines = [...drawn.d.matchAll(/M([\d.]+) ([\d.-]+)V([\d.-]+)/g)].map((m) => m.slice(1).map(Number));
        assert.equal(lines.length, drawn.width, 'a line for every column');
        const middle = drawn.height / 2;
        lines.forEach(([x, top, bottom], column) => {
          assert.equal(x, column + 0.5);
          // The samples that fall in the column: those whose place i / n lies in [c / width, (c + 1) / width).
          const part = samples.filter((sample, i) => Math.floor((i * drawn.width) / samples.length) === column);
          const highest = Math.max(...part);
          const lowest = Math.min(...part);
          const expectedTop = Math.min(middle - (highest / peak) * middle, middle - 0.5);
          const expectedBottom = Math.max(middle - (lowest / peak) * middle, expectedTop + 1);
          // The envelope keeps 8 bits of each sample: a sixteenth of the picture's half height.
          assert.ok(Math.abs(top - expectedTop) <= 0.2, `column ${column}: top ${top}, highest sample ${highest}`);
          assert.ok(Math.abs(bottom - expectedBottom) <= 0.2, `column ${column}: bottom ${bottom}, lowest sample ${lowest}`);
        });
      });

      await t.test('a row saves exactly its file, under its own name', async () => {
        const row = shown.rows.findIndex((r) => r.file !== undefined && r.file.includes('GROUP_FIELD'));
        const name = shown.rows[row].file.slice(shown.rows[row].file.lastIndexOf('/') + 1);
        const saved = await h.saveByClicking(started, page, await h.rowPart(page, row, 'a.save'), name);
        assert.ok(saved.equals(files.get(shown.rows[row].file)));
      });

      await t.test('the filter shows the rows where a word of the line begins with the text, in any case', async () => {
        // The rows out of view follow the filter in tasks of their own: wait for them.
        const counts = async () => page.evaluate(async () => {
          while ('filtering' in document.getElementById('sounds-panel').dataset) {
            await new Promise((resolve) => setTimeout(resolve, 10));
          }
          return {
            shown: [...document.querySelectorAll('#sounds .sound')].filter((row) => !row.hidden).map((row) => row.dataset.line),
            says: document.getElementById('shown').textContent,
          };
        });
        // A word typed matches where a word of the line begins (after anything but a letter or
        // a digit), in any case.
        const begins = (line, text) => new RegExp(`(^|[^\\p{L}\\p{N}])${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`, 'iu').test(line);
        for (const [text, some] of [['group_field', true], ['JINGLE', true], ['nothing like this', false], ['menu_b', true], ['e_menu_b', false]]) {
          await page.click('#filter', { count: 3 });
          await page.type('#filter', text);
          const seen = await counts();
          const expected = shown.rows.map((row) => row.line).filter((line) => begins(line, text));
          assert.equal(expected.length > 0, some, `filter ${text}: rows expected or not`);
          assert.deepEqual(seen.shown, expected, `filter ${text}`);
          assert.match(seen.says, new RegExp(`^${expected.length} of ${shown.rows.length} sounds shown$`));
        }
        await page.$eval('#filter', (filter) => {
          filter.value = '';
          filter.dispatchEvent(new Event('input'));
        });
        const all = await counts();
        assert.equal(all.shown.length, shown.rows.length);
        assert.equal(all.says, `${shown.rows.length} sounds`);
      });

      await t.test('choosing the shown rows and saving the chosen zip', async () => {
        await page.type('#filter', 'GROUP_MENU');
        await page.click('#choose-shown');
        // One more by its own box, past the filter.
        await page.$eval('#filter', (filter) => {
          filter.value = '';
          filter.dispatchEvent(new Event('input'));
        });
        const extra = shown.rows.findIndex((r) => r.file !== undefined && r.file.includes('GROUP_VOICE'));
        await page.click(await h.rowPart(page, extra, 'input.choose'));
        const chosen = shown.rows.filter((r, k) => r.file !== undefined && (r.line.includes('GROUP_MENU') || k === extra))
          .map((r) => r.file);
        const says = await page.$eval('#download-chosen', (button) => button.textContent);
        assert.equal(says, `Download ${chosen.length} chosen files`);
        const zip = await h.saveByClicking(started, page, '#download-chosen', 'demo-chosen.zip');
        const entries = readZip(zip);
        assert.deepEqual(entries.map((entry) => entry.name.toString('utf8')), chosen);
        for (const entry of entries) {
          assert.ok(entry.data.equals(files.get(entry.name.toString('latin1'))), `${entry.name} differs`);
        }
        await page.click('#choose-none');
        const cleared = await page.evaluate(() => ({
          boxes: document.querySelectorAll('#sounds input.choose:checked').length,
          disabled: document.getElementById('download-chosen').disabled,
        }));
        assert.deepEqual(cleared, { boxes: 0, disabled: true });
      });

      await t.test('Tab reaches the list at its current row, and Enter and Space play it and stop it', async () => {
        await page.focus('#filter');
        let reached = null;
        for (let k = 0; k < 10 && reached === null; k++) {
          await page.keyboard.press('Tab');
          reached = await page.evaluate(() => (document.activeElement.matches('#sounds .sound') ? document.activeElement.dataset.index : null));
        }
        assert.equal(reached, await page.$eval('#sounds .sound.current', (row) => row.dataset.index));
        // The third row, a sound of a second: long enough to be seen playing.
        await page.keyboard.press('Home');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        await page.waitForFunction(() => document.activeElement.querySelector('button.play') !== null, { timeout: 10000 });
        assert.match(await page.evaluate(() => document.activeElement.querySelector('button.play').getAttribute('aria-label')), /^Play SE_MENU_CHORD$/);
        for (const key of ['Enter', ' ']) {
          await page.keyboard.press(key);
          await page.waitForFunction(() => !document.getElementById('player').paused, { timeout: 15000, polling: 20 });
          await page.keyboard.press(key);
          await page.waitForFunction(() => document.getElementById('player').paused, { timeout: 15000, polling: 20 });
        }
      });

      await assertAccessible(page, 'after the demo, with its list');
      assertNoProblems(problems);
      // Nothing but the page itself and what it makes in memory: as the browser's protocol saw
      // the requests (Chromium's shows a file: page's; Firefox's does not), or the server that
      // served the page got them, and as the page's own resource timing lists them.
      if (kind === 'chromium' || kind === 'webkit-served') {
        assert.ok(requests.includes(url), `the page's own request was seen: ${requests}`);
      }
      assert.deepEqual(requests.filter((request) => request !== url && !/^(blob|data):/.test(request)), []);
      const resources = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
      assert.deepEqual(resources.filter((resource) => !/^(blob|data):/.test(resource)), []);
    } finally {
      await started.close();
    }
  });

  // One worker, several that share the frames, and 8, of which one only walks. Served, WebKit
  // runs the page as the other browsers do, and every archive is run once, with four workers
  // (each count takes WebKit, through WebDriver, about 90 s); from disk, where its page reads
  // the picked file for its workers, with each count.
  for (const workers of kind === 'webkit-served' ? [4] : [1, 4, 8]) {
    test(`${kind}, ${workers} ${workers === 1 ? 'worker' : 'workers'}: the page gives the native run on every archive, one after the other`, async (t) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-archives-'));
      const started = await startBrowser(kind);
      const { page, problems } = await h.openPage(started, { workers });
      try {
        const { archives, many, names, longWalk } = makeArchives(dir);
        for (const archive of archives) {
          const name = path.basename(archive);
          await t.test(name, async () => {
            const native = h.runNative(archive);
            const shown = await h.runPage(page, h.picked(page, archive));
            h.checkAgainstNative(name, native, shown, await h.fetchDownloads(started, page));
            if (['demo.brsar', 'names.brsar', 'replaced.brsar', 'far-replaced.brsar', 'mixed.brsar', 'blocks.brsar', 'unplaced.brsar', 'shuffled.brsar'].includes(name)) {
              h.checkRowsExactly(native, shown);
            }
            const { reads, largest, ran } = await page.$eval('#status', (element) => ({
              reads: Number(element.dataset.archiveReads), largest: Number(element.dataset.archiveLargestBlock),
              ran: Number(element.dataset.workers),
            }));
            assert.equal(ran, workers, 'the count of workers asked for');
            // The walk reads the tables and the wave-sound files, not the wave data: a few blocks.
            assert.ok(reads <= 8 && largest <= 4 * 1024 * 1024, `the walk read the file ${reads} times, at most ${largest} bytes`);
            if (name === 'blocks.brsar' && workers === 1) {
              // The files (the thumbnails of all 300 rows, which are all in the document, then the
              // zip) were made from the wave data read in blocks along it, up to 4 MiB: a read of
              // each wave alone would take 300.
              const made = await page.waitForFunction(() => {
                const { dataset } = document.getElementById('saving');
                return 'archiveReads' in dataset && { reads: Number(dataset.archiveReads), largest: Number(dataset.archiveLargestBlock) };
              }, { timeout: 10000, polling: 50 }).then((handle) => handle.jsonValue());
              assert.ok(made.reads >= 2 && made.reads <= 40, `${made.reads} reads of the file by the makers`);
              assert.ok(made.largest >= 256 * 1024 && made.largest <= 4 * 1024 * 1024, `the largest block: ${made.largest} bytes`);
            }
            const status = expectedStatus(name, native);
            if (status !== null) {
              assert.equal(shown.status, status);
            }
          });
        }
        await t.test('an archive dropped on the page', async () => {
          const shown = await h.runPage(page, h.dropped(page, names));
          h.checkAgainstNative('names.brsar', h.runNative(names), shown, await h.fetchDownloads(started, page));
        });
        await t.test('three files dropped at once: the first runs, and the page names the two it left', async () => {
          const others = [path.join(dir, 'mixed.brsar'), path.join(dir, 'replaced.brsar')];
          const shown = await h.runPage(page, h.dropped(page, names, others));
          h.checkAgainstNative('names.brsar', h.runNative(names), shown, await h.fetchDownloads(started, page));
          const left = await page.$eval('#left', (note) => (note.hidden ? '' : note.textContent));
          assert.match(left, /3 files were dropped.*took names\.brsar and left mixed\.brsar, replaced\.brsar/);
        });
        if (workers === 1) {
          await t.test('after a change of order, the rows in view have their controls when first drawn, and their thumbnails soon after', async () => {
            await h.runPage(page, h.picked(page, many));
            // A stretch of the list in the middle in view, away from the current row (which the
            // view would follow): reversed, rows that were never near the view come into it.
            await h.revealRow(page, 1500);
            for (const reversed of [true, false]) {
              const seen = await page.evaluate(async (on) => {
                const inView = () => [...document.querySelectorAll('#sounds .sound[data-file]')].filter((row) => {
                  const box = row.getBoundingClientRect();
                  return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
                });
                const before = inView()[0]?.dataset.index;
                const reverse = document.getElementById('reverse');
                reverse.checked = on;
                reverse.dispatchEvent(new Event('change', { bubbles: true }));
                await new Promise((resolve) => requestAnimationFrame(resolve));
                const rows = inView();
                const bare = rows.filter((row) => row.querySelector('button.play') === null).map((row) => row.dataset.index);
                // The makers work out the thumbnails of rows that were never near the view.
                const drawnBy = performance.now() + 5000;
                while (rows.some((row) => row.querySelector('svg.wave .rest[d]') === null) && performance.now() < drawnBy) {
                  await new Promise((resolve) => setTimeout(resolve, 10));
                }
                const undrawn = rows.filter((row) => row.querySelector('svg.wave .rest[d]') === null).map((row) => row.dataset.index);
                return { before, after: rows[0]?.dataset.index, bare, undrawn };
              }, reversed);
              assert.ok(Math.abs(Number(seen.after) - Number(seen.before)) > 1000, `other rows in view: ${seen.before}, then ${seen.after}`);
              const order = reversed ? 'reversed' : 'in the report order';
              assert.deepEqual(seen.bare, [], `rows in view without their controls at the first frame, ${order}`);
              assert.deepEqual(seen.undrawn, [], `rows in view without their thumbnails, ${order}`);
            }
          });
        }
        if (workers === 1) {
          await t.test('a thumbnail a row gave up, far from the view, draws only the wave of the row that takes it', async () => {
            await h.runPage(page, h.picked(page, many));
            // A stretch in the middle, away from the current row, whose block stays in the document.
            await h.revealRow(page, 1500);
            const pictures = await page.evaluate(async () => {
              const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
              const inView = () => [...document.querySelectorAll('#sounds .sound[data-file]')].filter((row) => {
                const box = row.getBoundingClientRect();
                return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
              });
              const picture = (row) => {
                const wave = row.querySelector('svg.wave');
                return { wave, d: ['.played', '.rest'].map((part) => wave.querySelector(part).getAttribute('d') ?? '').join('|') };
              };
              const settled = async () => {
                const until = performance.now() + 5000;
                while (inView().some((row) => row.querySelector('svg.wave .rest[d]') === null) && performance.now() < until) {
                  await new Promise((resolve) => setTimeout(resolve, 10));
                }
                return new Map(inView().map((row) => [row.dataset.index, picture(row).d]));
              };
              // Each thumbnail in the document marked with the row it was drawn for.
              const first = await settled();
              const middle = inView()[0].closest('.block');
              for (const row of document.querySelectorAll('#sounds .sound[data-file]')) {
                picture(row).wave.firstRow = row.dataset.index;
              }
              // The thumbnail of each row as it comes into the document (drawn at once if the row has
              // its envelope, else empty until the makers have worked it out), whichever row had it
              // before.
              const cameWith = new Map();
              let taken = 0;
              const watch = new MutationObserver((changes) => {
                for (const added of changes.flatMap((change) => [...change.addedNodes])) {
                  for (const row of added.matches?.('.sound[data-file]') ? [added] : added.querySelectorAll?.('.sound[data-file]') ?? []) {
                    const { wave, d } = picture(row);
                    taken += wave.firstRow !== undefined && wave.firstRow !== row.dataset.index ? 1 : 0;
                    cameWith.set(row.dataset.index, { d, from: wave.firstRow });
                  }
                }
              });
              watch.observe(document.getElementById('sounds'), { childList: true, subtree: true });
              // The last rows, whose blocks come into the document as the middle ones leave it.
              const blocks = [...document.querySelectorAll('#sounds .block')];
              for (const block of blocks.slice(blocks.indexOf(middle) + 1)) {
                block.scrollIntoView({ block: 'start' });
                await frame();
              }
              for (let tries = 0; tries < 300 && inView().length === 0; tries++) {
                await frame();
              }
              const last = await settled();
              watch.disconnect();
              const stale = [...last].filter(([index, d]) => cameWith.has(index) && !['|', d].includes(cameWith.get(index).d))
                .map(([index]) => `${index} (was ${cameWith.get(index).from})`);
              // Back to the middle: each row draws its own wave again.
              middle.scrollIntoView({ block: 'start' });
              const row = (index) => document.querySelector(`#sounds .sound[data-index="${index}"]`);
              const drawn = () => [...first.keys()].filter((index) => row(index)?.querySelector('svg.wave .rest[d]'));
              for (let tries = 0; tries < 300 && drawn().length < first.size; tries++) {
                await frame();
              }
              const again = new Map(drawn().map((index) => [index, picture(row(index)).d]));
              const changed = [...first].filter(([index, d]) => again.has(index) && again.get(index) !== d).map(([index]) => index);
              return { firstRows: first.size, taken, stale, changed, back: [...first.keys()].filter((index) => again.has(index)).length };
            });
            assert.ok(pictures.firstRows > 0 && pictures.taken > 0, `thumbnails of the middle rows taken by the last rows: ${pictures.taken}`);
            assert.deepEqual(pictures.stale, [], 'rows that came into the document with another wave drawn');
            assert.ok(pictures.back > 0, 'the middle rows in view again');
            assert.deepEqual(pictures.changed, [], 'middle rows drawn otherwise the second time');
          });
        }
        if (workers === 1) {
          await t.test('a thumbnail given up by a row played part of the way shows nothing played on the row that takes it', async () => {
            await h.runPage(page, h.picked(page, many), { rows: false });
            // The first row played part of the way: its thumbnail shows the part played.
            await page.click(await h.rowPart(page, 0, 'button.play'));
            await page.waitForFunction(() => document.getElementById('player').currentTime > 0.3, { timeout: 15000, polling: 20 });
            await page.evaluate(() => document.getElementById('player').pause());
            await h.settled(page);
            // Each row that comes into the document with that thumbnail, and what it shows then:
            // drawn at once when the row has its envelope, else nothing until it comes.
            const drawn = await page.evaluate(() => {
              const wave = document.querySelector('#sounds .sound[data-index="0"] svg.wave');
              wave.fromFirstRow = true;
              window.cameWith = [];
              const shows = (picture, part) => picture.querySelector(part).getAttribute('d') ?? '';
              window.watchThumbnail = new MutationObserver((changes) => {
                for (const added of changes.flatMap((change) => [...change.addedNodes])) {
                  const row = added.matches?.('.sound') ? added : null;
                  const picture = row?.querySelector('svg.wave');
                  if (picture?.fromFirstRow && row.dataset.index !== '0') {
                    window.cameWith.push({ index: row.dataset.index, played: shows(picture, '.played'), rest: shows(picture, '.rest') });
                  }
                }
              });
              window.watchThumbnail.observe(document.getElementById('sounds'), { childList: true, subtree: true });
              return shows(wave, '.played');
            });
            assert.notEqual(drawn, '', 'the part played is drawn');
            // The current row goes to the last, so that the first row's block leaves the document,
            // and the list is scrolled back up until a row whose envelope is not made yet takes
            // the thumbnail.
            await page.keyboard.press('End');
            const came = await page.evaluate(async () => {
              const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
              for (const block of [...document.querySelectorAll('#sounds .block')].reverse()) {
                if (window.cameWith.some((each) => each.rest === '')) {
                  break;
                }
                block.scrollIntoView({ block: 'start' });
                await frame();
              }
              window.watchThumbnail.disconnect();
              return window.cameWith;
            });
            assert.ok(came.some((each) => each.rest === ''), `taken by a row without its envelope: ${JSON.stringify(came)}`);
            assert.deepEqual(came.filter((each) => each.played !== ''), [], 'a row that came with the first row\'s part played');
          });
        }
        if (workers === 1 && kind === 'chromium') {
          await t.test('every file saved into a folder, and again once the maker has been idle a while: whole both times', async () => {
            // Files of 1 MiB: the last few that a save makes come back to the maker, past the
            // memory it keeps, and an idle maker lets go of what it kept.
            const archive = path.join(dir, 'long-noise.brsar');
            const expected = [...h.expectedFiles(h.runNative(archive).files)].map(([name, file]) => [name, { size: file.length, crc: zipCrc32(file) }]).sort();
            await h.runPage(page, h.picked(page, archive));
            for (const turn of ['first', 'second']) {
              if (turn === 'second') {
                await new Promise((resolve) => setTimeout(resolve, 1500));
              }
              const folder = await h.savedIntoFolder(page);
              assert.equal(folder.outcome, 'saved', `the ${turn} save`);
              assert.deepEqual(Object.entries(folder.files).sort(), expected, `the ${turn} save`);
            }
          });
        }
        await t.test('an archive picked while another runs, which stops', async () => {
          await h.runPage(page, async () => {
            await h.picked(page, longWalk)();
            await midRun(page, 1);
            await h.picked(page, names)();
          });
          // Time for the stopped run to have ended, had it gone on, and shown anything.
          await new Promise((resolve) => setTimeout(resolve, 1500));
          h.checkAgainstNative('names.brsar', h.runNative(names), await h.shownBy(page), await h.fetchDownloads(started, page));
        });
        await t.test('#stop ends a run at once: every row it listed keeps its file, the report so far is offered, and no zip', async () => {
          // A mark the run's start clears, so that the last run's rows and end are not taken for it.
          await page.$eval('#status', (status) => { status.dataset.previousRun = ''; });
          await h.picked(page, longWalk)();
          // A row playing when the run stops goes on playing. Both are pressed as soon as a row in
          // view has its controls, in the page, before the run can end. The list is scrolled into
          // view as soon as it has rows: only rows near the view have controls.
          const pressed = await page.evaluate(async () => {
            for (let tries = 0; tries < 6000; tries++) {
              const { dataset } = document.getElementById('status');
              if (!('previousRun' in dataset) && document.querySelector('#sounds .sound') !== null) {
                document.getElementById('sounds').scrollIntoView();
              }
              const play = 'previousRun' in dataset ? null : document.querySelector('#sounds .sound.has-file button.play');
              if ('exit' in dataset) {
                return false;
              }
              if (play !== null && Number(document.getElementById('sounds').getAttribute('aria-rowcount')) >= 200) {
                play.click();
                document.getElementById('stop').click();
                return true;
              }
              await new Promise((resolve) => setTimeout(resolve, 5));
            }
            return false;
          });
          assert.ok(pressed, 'the run was still going when a row had its controls');
          await page.waitForFunction(() => 'stopped' in document.getElementById('status').dataset, { timeout: 10000, polling: 50 });
          // The row pressed plays once its file is made, where the browser lets a page play without
          // the user's own press (the test's is the page's).
          await page.waitForFunction(() => !document.getElementById('player').paused || document.querySelector('#sounds .sound.playing') === null,
            { timeout: 10000, polling: 20 });
          const stopped = await page.evaluate(() => {
            const byId = (id) => document.getElementById(id);
            const status = byId('status');
            const rows = [...document.querySelectorAll('#sounds .sound')].filter((row) => row.getBoundingClientRect().height > 0);
            const inView = (row) => {
              const box = row.getBoundingClientRect();
              return box.bottom > 0 && box.top < window.innerHeight;
            };
            return {
              exit: 'exit' in status.dataset, stopShown: !byId('stop').hidden, downloads: !byId('downloads').hidden,
              zip: !byId('download').hidden, folder: !byId('save-folder').hidden,
              report: byId('report-download').hasAttribute('href') ? byId('report-download').getAttribute('download') : null,
              equipped: rows.filter(inView).every((row) => row.querySelector('button.play') && row.querySelector('a.save') &&
                row.querySelector('input.choose') && row.querySelector('svg.wave')),
              playingMarks: [...document.querySelectorAll('#sounds .sound.playing')].map((row) => row.dataset.file),
              playing: !byId('player').paused, loaded: byId('sounds').querySelector('.sound.current')?.dataset.file,
              chooseShown: byId('choose-shown').disabled, chooseNone: byId('choose-none').disabled,
              downloadChosen: byId('download-chosen').disabled,
              text: status.textContent,
            };
          });
          // Every row listed, read as the list is scrolled through.
          const listed = await h.listRows(page);
          stopped.files = listed.filter((row) => row.file !== undefined).map((row) => row.file);
          stopped.rows = listed.length;
          assert.equal(stopped.files.length, stopped.rows, 'every row listed has its file');
          const said = /^Stopped long-walk\.brsar with ([\d,]+) of 60,000 sounds visited: the (.*) written so far can be played, saved and chosen\.$/.exec(stopped.text);
          assert.ok(said !== null, stopped.text);
          assert.equal(Number(said[1].replace(/,/g, '')), stopped.rows, 'as many sounds visited as rows');
          assert.equal(said[2], plural(stopped.files.length, 'file', 'files'));
          assert.deepEqual([stopped.exit, stopped.stopShown, stopped.downloads, stopped.zip, stopped.folder, stopped.report, stopped.equipped],
                           [false, false, true, false, false, 'long-walk-report.txt', true],
                           'no exit, no stop, the report but no zip on offer; rows in view have their controls');
          assert.deepEqual(stopped.playingMarks, stopped.playing ? [stopped.loaded] : [], 'only the row that plays is marked');
          assert.deepEqual([stopped.chooseShown, stopped.chooseNone, stopped.downloadChosen], [false, true, true],
                           'what can be done is enabled, and only that');
          // The report offered is what the tool printed before the stop: the native report's start.
          const native = h.runNative(longWalk);
          const report = await h.saveByClicking(started, page, '#report-download', 'long-walk-report.txt');
          assert.ok(report.length > 0 && native.stdout.subarray(0, report.length).equals(report), 'the report so far');
          // A row far down gets its controls and thumbnail once it comes into view.
          await h.revealRow(page, stopped.rows - 1);
          await page.waitForFunction((last) => {
            const row = document.querySelector(`#sounds .sound[data-index="${last}"]`);
            return row.querySelector('button.play') !== null && row.querySelector('a.save') !== null &&
              row.querySelector('input.choose') !== null && row.querySelector('svg.wave path.rest[d]') !== null;
          }, { timeout: 10000, polling: 50 }, stopped.rows - 1);
          // The files are the tool's: a zip of them all against the native run's.
          await page.click('#choose-shown');
          const { entries } = await h.savedZip(started, page, '#download-chosen', 'long-walk-chosen.zip');
          const files = h.expectedFiles(native.files);
          assert.deepEqual(entries.map((entry) => Buffer.from(entry.name, 'latin1').toString('utf8')), stopped.files);
          for (const entry of entries) {
            const bytes = files.get(entry.name);
            assert.deepEqual([entry.size, entry.crc, entry.whole], [bytes.length, zipCrc32(bytes), true], `${entry.name} differs`);
          }
          await page.click('#choose-none');
          const shown = await h.runPage(page, h.picked(page, names));
          h.checkAgainstNative('names.brsar', h.runNative(names), shown, await h.fetchDownloads(started, page));
        });
        assertNoProblems(problems);
      } finally {
        await started.close();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }

  for (const workers of [1, 4]) {
    test(`${kind}, ${workers} ${workers === 1 ? 'worker' : 'workers'}: files of 2 GiB and more open, read where they lie, and give the native run`, async (t) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-large-'));
      const started = await startBrowser(kind);
      const { page, problems } = await h.openPage(started, { workers });
      try {
        const demo = fs.readFileSync(h.demoArchive);
        const files = [
          sparseFile(path.join(dir, 'demo-2GiB-less-1.brsar'), demo, JUST_BELOW_2_GIB),
          sparseFile(path.join(dir, 'demo-2GiB.brsar'), demo, TWO_GIB),
          sparseFile(path.join(dir, 'demo-2.2GiB.brsar'), demo, PAST_2_GIB),
          sparseFile(path.join(dir, 'zeros-4.5GiB.brsar'), Buffer.alloc(0), PAST_4_GIB),
        ];
        // What the status says when the tool stopped: a length of 2 GiB or more, kept in 32 bits,
        // leaves no room for the sound table.
        const pastOffsets = (size) => (name, f) => `${name} is ${size}, more than the 2 GiB that an archive's offsets reach: wavsift takes its length for less than its sound table needs (${plural(f.count, 'sound', 'sounds')} listed, ${count(Number(/only (\d+) fit/.exec(f.first)[1]))} of them fitting), and stopped.`;
        const words = {
          'demo-2GiB.brsar': pastOffsets('2.00 GiB'),
          'demo-2.2GiB.brsar': pastOffsets('2.20 GiB'),
          'zeros-4.5GiB.brsar': (name) => `${name} is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".`,
        };
        for (const file of files) {
          await t.test(path.basename(file), async () => {
            const native = h.runNative(file);
            const shown = await h.runPage(page, h.picked(page, file));
            h.checkAgainstNative(path.basename(file), native, shown, await h.fetchDownloads(started, page));
            assert.equal(shown.status, expectedStatus(path.basename(file), native, words));
            // Read in blocks, not whole: the demo's few hundred KiB are a block or two for each worker.
            const reads = await page.$eval('#status', (status) => Number(status.dataset.archiveReads));
            assert.ok(reads >= 1 && reads <= 4 * workers, `${reads} reads of the file`);
          });
        }
        assertNoProblems(problems);
      } finally {
        await started.close();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }

  test(`${kind}: a file too large to make in memory says so when played, and is saved and zipped whole; a save stopped keeps nothing; every file saved into a folder`, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-huge-'));
    const started = await startBrowser(kind);
    const { page, problems } = await h.openPage(started);
    try {
      h.makeSamples(dir, ['--huge']);
      const huge = path.join(dir, 'huge.brsar');
      const native = h.expectedFiles(h.runNative(huge).files);
      const shown = await h.runPage(page, h.picked(page, huge));
      const row = shown.rows.findIndex((r) => r.file === 'P/G/huge.wav');
      const bytes = native.get('P/G/huge.wav');
      assert.ok(bytes.length > 256 * 1024 * 1024, 'larger than the page makes in memory');
      // Played, it says why it is not.
      await page.click(await h.rowPart(page, row, 'button.play'));
      await page.waitForFunction(() => !document.getElementById('detail-problem').hidden, { timeout: 15000, polling: 50 });
      assert.equal(await page.$eval('#detail-problem', (problem) => problem.textContent),
                   'huge: its file is 280.0 MiB, too large for the page to make in memory and play: save it, and play it in another program');
      assert.equal(await page.$eval('#player', (player) => player.paused), true);
      // Its large waveform is drawn all the same, from the maker's sums.
      await page.waitForFunction((index) => document.getElementById('detail-wave').dataset.drawn === String(index), { timeout: 30000, polling: 50 }, row);
      // Saved, it is written part by part to a picked file where the browser can, else offered
      // from the private file system; either way whole.
      const saved = await h.savedFile(started, page, row, 'huge.wav');
      assert.deepEqual(saved, { size: bytes.length, crc: zipCrc32(bytes), streamed: kind === 'chromium' });
      const { entries, streamed } = await h.savedZip(started, page, '#download', 'huge.zip');
      assert.equal(streamed, kind === 'chromium');
      // Saved where it is there once the save is over; else handed to the browser, whose
      // download may not be over yet.
      await page.waitForFunction(() => document.getElementById('saving').dataset.outcome === 'saved', { timeout: 30000, polling: 20 });
      assert.equal(await page.$eval('#saving-status', (status) => status.textContent), kind === 'chromium'
        ? 'Saved huge.zip: 2 files, 280.0 MiB.' : 'huge.zip (2 files, 280.0 MiB) is handed to the browser, which saves it as a download.');
      assert.deepEqual(entries.map((entry) => [entry.name, entry.size, entry.crc, entry.whole]).sort(),
                       [...native].map(([name, file]) => [name, file.length, zipCrc32(file), true]).sort());
      // A save stopped after its first file, while the second is made in parts, leaves nothing:
      // the picked file is let go, or nothing is offered.
      await page.evaluate(() => { window.zipChecked = null; });
      await page.$eval('#saving', (saving) => { delete saving.dataset.outcome; });
      for (const entry of fs.readdirSync(started.downloads)) {
        fs.rmSync(path.join(started.downloads, entry), { recursive: true, force: true });
      }
      await h.clickToSave(page, '#download');
      await h.holdInMemoryWhereAsked(page);
      await page.waitForFunction(() => !document.getElementById('saving-stop').hidden && !document.getElementById('saving').hidden &&
        / 1 of 2 files, /.test(document.getElementById('saving-status').textContent), { timeout: 15000, polling: 10 });
      await page.click('#saving-stop');
      await page.waitForFunction(() => document.getElementById('saving').dataset.outcome !== undefined, { timeout: 30000, polling: 50 });
      const stopped = await page.evaluate(() => ({
        outcome: document.getElementById('saving').dataset.outcome, said: document.getElementById('saving-status').textContent,
        picked: window.zipChecked,
      }));
      assert.equal(stopped.outcome, 'stopped');
      assert.equal(stopped.said, 'Stopped saving huge.zip after 1 of 2 files; nothing was kept of it.');
      assert.equal(stopped.picked, kind === 'chromium' ? 'aborted' : null);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.deepEqual(fs.readdirSync(started.downloads), [], 'nothing downloaded');
      // Every file of the demo into a folder, at its path, where the browser can pick one.
      const demo = h.expectedFiles(h.runNative(h.demoArchive).files);
      await h.runPage(page, h.picked(page, h.demoArchive));
      const folderShown = await page.$eval('#save-folder', (button) => !button.hidden);
      assert.equal(folderShown, kind === 'chromium', 'offered where the browser has a folder picker');
      if (folderShown) {
        const folder = await h.savedIntoFolder(page);
        assert.equal(folder.outcome, 'saved');
        assert.deepEqual(Object.entries(folder.files).sort(), [...demo].map(([name, file]) => [name, { size: file.length, crc: zipCrc32(file) }]).sort());
      }
      assertNoProblems(problems);
    } finally {
      await started.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test(`${kind}: a large zip where the browser cannot write a file part by part is asked about first, and one written through a worker's sync access handle is whole`, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-ways-'));
    const started = await startBrowser(kind);
    try {
      h.makeSamples(dir, ['--huge']);
      const huge = path.join(dir, 'huge.brsar');
      const native = [...h.expectedFiles(h.runNative(huge).files)].map(([name, file]) => [name, file.length, zipCrc32(file), true]).sort();
      const entriesOf = (saved) => saved.entries.map((entry) => [entry.name, entry.size, entry.crc, entry.whole]).sort();
      const clearDownloads = () => fs.readdirSync(started.downloads).forEach((entry) => fs.rmSync(path.join(started.downloads, entry), { recursive: true, force: true }));

      // No picker and no private file system (as in WebKitGTK): the page says how large the zip
      // is before it makes any of it, and makes it only when asked to.
      {
        const { page, problems } = await h.openPage(started);
        await page.evaluate(() => {
          delete window.showSaveFilePicker;
          Object.defineProperty(navigator, 'storage', { value: undefined, configurable: true });
        });
        await h.runPage(page, h.picked(page, huge));
        clearDownloads();
        const asked = async () => {
          await page.click('#download');
          await page.waitForFunction(() => !document.getElementById('saving-choices').hidden, { timeout: 15000, polling: 50 });
          return page.$eval('#saving-status', (status) => status.textContent);
        };
        assert.match(await asked(), /^huge\.zip would be 280\.0 MiB\. This browser cannot save a file part by part, so the page would hold all of it in memory until it is saved\. For a smaller zip, choose the sounds you want and use "Download chosen"; /);
        await page.click('#saving-not-now');
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.deepEqual(fs.readdirSync(started.downloads), [], 'nothing made or saved');
        assert.equal(await page.$eval('#saving', (saving) => saving.hidden), true);
        // Asked again, and told to go on (as the harness does wherever the page asks).
        const saved = await h.savedZip(started, page, '#download', 'huge.zip');
        assert.equal(saved.streamed, false);
        assert.deepEqual(entriesOf(saved), native);
        assertNoProblems(problems);
        await page.close();
      }

      // A private file system whose files have no writable stream, only a sync access handle in
      // a worker (Safari before 26): the zip is written there part by part, then offered.
      if (kind === 'firefox') {
        const { page, problems } = await h.openPage(started);
        await page.evaluate(() => {
          delete FileSystemFileHandle.prototype.createWritable;
        });
        await h.runPage(page, h.picked(page, huge));
        const saved = await h.savedZip(started, page, '#download', 'huge.zip');
        assert.equal(saved.streamed, false);
        assert.deepEqual(entriesOf(saved), native);
        assertNoProblems(problems);
        await page.close();
      }
    } finally {
      await started.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  if (kind === 'chromium' || kind === 'firefox') {
    test(`${kind}: served from a web address, the page asks its host for nothing but itself, an icon neither`, async () => {
      const heard = [];
      const { server, url } = await servePage(pagePath, (request) => heard.push(request));
      const started = await startBrowser(kind);
      try {
        const { page, problems } = await newPage(started);
        await page.goto(url);
        await page.waitForSelector('#archive');
        await h.runPage(page, h.picked(page, h.demoArchive));
        // A browser asks for a page's icon once the page has loaded, and again when it is shown.
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.deepEqual(heard, [url]);
        assert.equal(await page.evaluate(() => document.querySelector('link[rel="icon"]').href.startsWith('data:image/svg+xml,')), true);
        assertNoProblems(problems);
      } finally {
        await started.close();
        server.close();
      }
    });
  }

  for (const dark of [false, true]) {
    test(`${kind}, ${dark ? 'dark' : 'light'}: axe finds nothing on the page empty, during a run, after the demo and after a refused archive`, async () => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-axe-'));
      const started = await startBrowser(kind, { dark });
      // One worker: the run lasts long enough for axe to look at it in the middle.
      const { page, problems } = await h.openPage(started, { workers: 1 });
      try {
        const { longWalk } = makeArchives(dir);
        const scheme = await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches);
        assert.equal(scheme, dark, 'the page sees the theme asked for');
        await assertAccessible(page, 'on the empty page');
        // The page in the middle of a run, and once stopped, held still for axe to look at (the
        // run is quicker than axe), with two blocks of rows.
        await h.picked(page, longWalk)();
        await midRun(page, 2 * 64);
        const running = await h.snapshot(started, page, { blocks: 2 });
        await page.click('#stop');
        const stopped = await h.snapshot(started, page, { blocks: 2 });
        const shown = await running.page.evaluate(() => ({
          rows: document.querySelectorAll('#sounds .sound').length,
          stop: !document.getElementById('stop').hidden,
          progress: !document.getElementById('progress').hidden,
        }));
        assert.ok(shown.rows >= 64 && shown.stop && shown.progress, `a run's state: ${JSON.stringify(shown)}`);
        await assertAccessible(running.page, 'during a run');
        await assertAccessible(stopped.page, 'after a stopped run');
        for (const held of [running, stopped]) {
          assertNoProblems(held.problems);
          await held.close();
        }
        await h.runPage(page, h.picked(page, h.demoArchive));
        await assertAccessible(page, 'after the demo');
        const refused = path.join(dir, 'notes.brsar');
        fs.writeFileSync(refused, 'These are notes, not a sound archive.\n');
        await h.runPage(page, h.picked(page, refused));
        await assertAccessible(page, 'after a refused archive');
        assertNoProblems(problems);
      } finally {
        await started.close();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
}
