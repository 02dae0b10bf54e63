// The page as a sound browser's first screen, in headless Chromium and Firefox and in WebKitGTK:
// the rows in view after a run at the sizes of a phone, a laptop and a desktop; the list's one Tab
// stop whatever the groups, the folds and the order do; names shown whole; the groups' boxes that
// say none, some or all chosen; the filter's words, its empty list and a way out of it; the keys
// listed over the page; nothing that jumps when a row without a file is current; a row dragged out
// as its file; the keys at the list's ends and a page at a time; Home and End among the groups a
// filter leaves; the sound in full seeking by a page and drawn again at a new width; rows placed
// in the order chosen as they come; and a second archive picked during a run ending the first
// one's walk.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { browsersToTest, startBrowser } from './browsers.js';
import * as h from './harness.js';
import { wholeRows } from './layout_checks.js';
import { crc32 as referenceCrc32 } from './zip_reader.js';

// The sizes the first screen is looked at in, and the whole rows each must show at least.
const SIZES = [
  [{ width: 390, height: 844 }, 5], [{ width: 960, height: 1040 }, 8], [{ width: 1280, height: 800 }, 8],
  [{ width: 1366, height: 768 }, 8], [{ width: 1920, height: 1080 }, 12],
];
const WIDE = { width: 1280, height: 900 };

// The list's Tab stops: the rows and headings with tabindex 0, and whether each is shown.
const tabStops = (page) => page.evaluate(() => [...document.querySelectorAll('#sounds [tabindex="0"]')]
  .map((item) => ({ index: item.dataset.index ?? 'head', shown: item.getBoundingClientRect().height > 0 })));

// The texts of the rows in view and of the sound in full that do not fit their boxes (a text
// laid out inline has no box of its own: its container is measured).
const clipped = (page) => page.evaluate(() => {
  const parts = [...document.querySelectorAll('#sounds .sound .name, #sounds .sound .where, #sounds .sound .saved-as, #sounds .sound .facts, ' +
    '#sounds .group-name, #detail-name, #detail-where, #detail-path, #detail-facts dd')];
  return parts.filter((part) => part.getBoundingClientRect().height > 0 && getComputedStyle(part).display !== 'inline' &&
    part.scrollWidth > part.clientWidth + 1)
    .map((part) => `${part.id || part.className}: ${part.textContent}`);
});

const current = (page) => page.$eval('#sounds .sound.current', (row) => Number(row.dataset.index));
const focused = (page) => page.evaluate(() => (document.activeElement.matches('#sounds .sound') ? Number(document.activeElement.dataset.index)
  : document.activeElement.matches('#sounds .group-head') ? document.activeElement.textContent : null));

for (const kind of browsersToTest()) {
  test(`${kind}: the first screen shows the sounds, whole, and the list behaves as a sound browser's`, async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-browser-'));
    const started = await startBrowser(kind);
    const { page, problems } = await h.openPage(started);
    try {
      h.makeSamples(dir);
      await t.test('after a run, the rows fill the first screen at every size, and no text of a row or the sound in full is cut', async () => {
        for (const archive of [h.demoArchive, path.join(dir, 'long-names.brsar')]) {
          for (const [size, least] of SIZES) {
            await page.setViewport(size);
            await h.runPage(page, h.picked(page, archive));
            await page.evaluate(() => window.scrollTo(0, 0));
            await h.settled(page);
            if (archive === h.demoArchive) {
              const rows = await wholeRows(page);
              assert.ok(rows >= least, `${size.width} x ${size.height}: ${rows} whole rows, at least ${least}`);
              assert.equal(await page.$eval('#report', (report) => report.hidden), true, 'the report folded');
            }
            assert.deepEqual(await clipped(page), [], `${path.basename(archive)} at ${size.width} px`);
          }
        }
        // A row whose name was mended on its way shows the file's name whole.
        await page.setViewport({ width: 1280, height: 800 });
        await h.runPage(page, h.picked(page, path.join(dir, 'names.brsar')));
        assert.deepEqual(await clipped(page), []);
        assert.ok(await page.$$eval('#sounds .saved-as', (parts) => parts.length > 0));
      });

      await page.setViewport(WIDE);
      await h.runPage(page, h.picked(page, h.demoArchive));

      await t.test('the list keeps one Tab stop, on a row or heading shown, whatever the groups and the folds do', async () => {
        const first = '#sounds .group:first-child';
        const cases = [
          // Fold and unfold the current row's group, then no groups.
          async () => {
            await page.click(`${first} .group-fold`);
            await page.click(`${first} .group-fold`);
          },
          // The current row's group's heading clicked, then no groups.
          async () => page.click(`${first} .group-title`),
          // The current row's group folded, then no groups.
          async () => page.click(`${first} .group-fold`),
        ];
        for (const act of cases) {
          await h.setControl(page, '#grouped', true);
          await act();
          const stops = await tabStops(page);
          assert.equal(stops.length, 1, `grouped: one Tab stop: ${JSON.stringify(stops)}`);
          assert.ok(stops[0].shown);
          await h.setControl(page, '#grouped', false);
          const after = await tabStops(page);
          assert.deepEqual(after.length === 1 && after[0].shown, true, `groups off: one Tab stop, shown: ${JSON.stringify(after)}`);
          // Tab from the filter goes through the list's controls into the list.
          await page.focus('#filter');
          for (let presses = 0; presses < 10 && await focused(page) === null; presses++) {
            await page.keyboard.press('Tab');
          }
          assert.notEqual(await focused(page), null, 'Tab from the filter reaches the list');
        }
      });

      await t.test('a group\'s box says whether none, some or all of its rows shown are chosen, and chooses only those', async () => {
        await h.setControl(page, '#grouped', true);
        const menu = '#sounds .group[data-group="GROUP_MENU"]';
        const state = () => page.$eval(menu, (group) => {
          const box = group.querySelector('.group-choose input');
          return { checked: box.checked, mixed: box.indeterminate, count: group.querySelector('.group-count').textContent };
        });
        assert.deepEqual(await state(), { checked: false, mixed: false, count: '3 sounds' });
        await page.click(`${menu} .sound input.choose`);
        assert.deepEqual(await state(), { checked: false, mixed: true, count: '3 sounds · 1 of 3 chosen' });
        await page.click(`${menu} .group-choose`);
        assert.deepEqual(await state(), { checked: true, mixed: false, count: '3 sounds · 3 of 3 chosen' });
        await page.click(`${menu} .group-choose`);
        assert.deepEqual(await state(), { checked: false, mixed: false, count: '3 sounds' });
        // Under a filter, the box takes the rows shown and no other.
        await h.typeFilter(page, 'beep');
        await page.click(`${menu} .group-choose`);
        assert.equal(await page.$eval('#download-chosen', (button) => button.dataset.count), '1');
        assert.deepEqual(await state(), { checked: true, mixed: false, count: '1 of 3 sounds · 1 of 1 chosen' });
        await h.typeFilter(page, '');
        assert.deepEqual(await state(), { checked: false, mixed: true, count: '3 sounds · 1 of 3 chosen' });
        await page.click('#choose-none');
        // Grouped, a row does not repeat its heading's player and group.
        const where = await page.$eval(`${menu} .sound .where`, (part) => part.getBoundingClientRect().height);
        assert.equal(where, 0);
        await h.setControl(page, '#grouped', false);
      });

      await t.test('the filter: words at the start of a word, facts as the row shows them, and a list that says when nothing matches', async () => {
        const shownNames = () => page.$$eval('#sounds .sound', (rows) => rows.filter((row) => row.getBoundingClientRect().height > 0)
          .map((row) => row.querySelector('.name').textContent));
        for (const [typed, expected] of [['32,000 Hz', ['SE_MENU_BEEP', 'SE_MENU_BACK', 'SE_MENU_CHORD', 'JINGLE_RISE', 'JINGLE_LOOP']], ['0.25 s', ['SE_MENU_BEEP']],
          ['no group', ['JINGLE_LOOP', 'SE_PCM16', 'SEQ_THEME', 'BANK_DRUMS', 'SE_UNUSED']], ['hum', ['VO_HUM_LOW', 'VO_HUM_HIGH']], ['um', []]]) {
          await h.typeFilter(page, typed);
          assert.deepEqual(await shownNames(), expected, typed);
        }
        // Spaces around a slash count as none.
        for (const [spaced, plain] of [['PLAYER_SE  /  GROUP_MENU', 'PLAYER_SE/GROUP_MENU'], ['menu  /  beep', 'menu/beep']]) {
          await h.typeFilter(page, spaced);
          const withSpaces = await shownNames();
          await h.typeFilter(page, plain);
          assert.deepEqual(withSpaces, await shownNames(), spaced);
        }
        await h.typeFilter(page, 'nothing like this');
        const empty = await page.evaluate(() => ({
          said: document.getElementById('no-match').hidden ? null : document.getElementById('no-match-words').textContent,
          quoted: document.querySelector('#no-match-words q')?.textContent,
          count: document.getElementById('shown').textContent,
        }));
        assert.deepEqual(empty, { said: 'None of the 18 sounds matches nothing like this.', quoted: 'nothing like this', count: '0 of 18 sounds shown' });
        await page.click('#no-match-clear');
        assert.deepEqual(await page.evaluate(() => [document.getElementById('filter').value, document.getElementById('no-match').hidden,
          document.activeElement.id]), ['', true, 'filter']);
        assert.equal((await shownNames()).length, 18);
      });

      await t.test('the keys are listed over the page, the rows staying where they are, and Esc closes the list', async () => {
        const top = () => page.$eval('#sounds .sound', (row) => row.getBoundingClientRect().top);
        const before = await top();
        await page.click('#keys-button');
        assert.deepEqual(await page.evaluate(() => [document.getElementById('keys').open, document.getElementById('keys-button').getAttribute('aria-expanded')]),
          [true, 'true']);
        assert.equal(await top(), before, 'the rows did not move');
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => document.getElementById('keys-button').getAttribute('aria-expanded') === 'false', { polling: 20, timeout: 5000 });
        assert.deepEqual(await page.evaluate(() => [document.getElementById('keys').open, document.getElementById('keys-button').getAttribute('aria-expanded')]),
          [false, 'false']);
      });

      await t.test('a row without a file as the current row leaves the sound in full as large, and the report where it was or lower', async () => {
        // The sound in full's height, and where the report stands in the page.
        const measure = () => page.evaluate(() => ({
          detail: Math.round(document.getElementById('detail').getBoundingClientRect().height),
          report: Math.round(document.getElementById('report-panel').getBoundingClientRect().top + window.scrollY),
        }));
        await page.click(await h.rowPart(page, 0, '.name'));
        const withFile = await measure();
        const without = (await h.listRows(page)).findIndex((row) => row.file === undefined);
        await page.click(await h.rowPart(page, without, '.name'));
        assert.equal(await current(page), without);
        // Its notes may add to the panel; nothing of it is taken away.
        const withoutFile = await measure();
        assert.ok(withoutFile.detail >= withFile.detail && withoutFile.report >= withFile.report,
          `with a file ${JSON.stringify(withFile)}, without ${JSON.stringify(withoutFile)}`);
        await page.click(await h.rowPart(page, 0, '.name'));
      });

      await t.test('the keys at the ends of the list and a page at a time', async () => {
        await page.setViewport({ width: 1280, height: 900 });
        await page.click(await h.rowPart(page, 0, '.name'));
        await page.keyboard.press('End');
        await page.keyboard.press('ArrowDown');
        assert.equal(await current(page), 17, 'End then Down stays on the last row');
        await page.keyboard.press('Home');
        assert.equal(await current(page), 0);
        const height = await page.$eval('#sounds .sound', (row) => row.getBoundingClientRect().height);
        await page.keyboard.press('PageDown');
        assert.equal(await current(page), Math.floor(900 / height) - 1, `Page Down: the rows in view (of ${height} px) less one`);
        await page.keyboard.press('PageUp');
        assert.equal(await current(page), 0);
        // A page from near the end goes to the last row.
        await page.click(await h.rowPart(page, 16, '.name'));
        await page.keyboard.press('PageDown');
        assert.equal(await current(page), 17, 'Page Down from the row before the last');
        // Playing as the current row moves, Down on the last row does not play it again from its
        // start (in name order, the last row has a file).
        await h.setControl(page, '#sort', 'name');
        await h.setControl(page, '#audition', true);
        await page.keyboard.press('End');
        await page.waitForFunction(() => document.getElementById('player').currentTime > 0.2, { polling: 20, timeout: 10000 });
        const before = await page.$eval('#player', (player) => player.currentTime);
        await page.keyboard.press('ArrowDown');
        await h.settled(page);
        const after = await page.$eval('#player', (player) => ({ time: player.currentTime, paused: player.paused }));
        assert.ok(!after.paused && after.time >= before, `played on from ${before} s: at ${after.time} s`);
        await page.evaluate(() => document.getElementById('player').pause());
        await h.setControl(page, '#audition', false);
        await h.setControl(page, '#sort', 'report');
        // Grouped, with a filter that leaves one group: Home and End reach only what is shown.
        await h.setControl(page, '#grouped', true);
        await h.typeFilter(page, 'hum');
        await page.focus('#sounds [tabindex="0"]');
        await page.keyboard.press('End');
        assert.equal(await focused(page), (await h.listRows(page)).filter((row) => !row.hidden).map((row) => Number(row.index)).at(-1));
        await page.keyboard.press('Home');
        assert.match(String(await focused(page)), /GROUP_VOICE/, 'the heading shown, not a hidden one');
        await h.typeFilter(page, '');
        await h.setControl(page, '#grouped', false);
      });

      await t.test('the sound in full seeks by a page with Page Up and Page Down, and is drawn again at a new width', async () => {
        const chord = (await h.listRows(page)).findIndex((row) => row.line.endsWith('/SE_MENU_CHORD'));
        await page.click(await h.rowPart(page, chord, '.name'));
        await page.waitForFunction((index) => document.getElementById('detail-wave').dataset.drawn === String(index), { polling: 20, timeout: 10000 }, chord);
        await page.focus('#detail-wave');
        const at = () => page.$eval('#detail-wave', (wave) => Number(wave.getAttribute('aria-valuenow')));
        await page.keyboard.press('Home');
        await page.waitForFunction(() => document.getElementById('detail-wave').getAttribute('aria-valuenow') === '0', { polling: 20, timeout: 10000 });
        await page.keyboard.press('PageUp');
        await page.waitForFunction(() => Number(document.getElementById('detail-wave').getAttribute('aria-valuenow')) > 0, { polling: 20, timeout: 10000 });
        const total = await page.$eval('#detail-wave', (wave) => Number(wave.getAttribute('aria-valuemax')));
        assert.ok(Math.abs((await at()) - total / 5) <= 2, `a fifth of ${total} ms: ${await at()}`);
        await page.keyboard.press('PageDown');
        await page.waitForFunction(() => Number(document.getElementById('detail-wave').getAttribute('aria-valuenow')) === 0, { polling: 20, timeout: 10000 });
        await page.evaluate(() => document.getElementById('player').pause());
        const width = () => page.$eval('#detail-wave canvas', (canvas) => canvas.width);
        const before = await width();
        await page.setViewport({ width: 1600, height: 900 });
        await page.waitForFunction((old) => document.querySelector('#detail-wave canvas').width !== old &&
          document.getElementById('detail-wave').dataset.drawn !== undefined, { polling: 20, timeout: 10000 }, before);
        assert.equal(await width(), await page.$eval('#detail-wave', (wave) => Math.round(wave.clientWidth * devicePixelRatio)));
        await page.setViewport(WIDE);
      });

      if (kind === 'chromium') {
        await t.test('a row dragged out carries its WAV file (Chromium\'s DownloadURL)', async () => {
          const row = 2;
          await page.hover(await h.rowPart(page, row, '.name'));
          const name = (await h.listRows(page))[row].file;
          // Its file is made when the pointer comes onto it.
          const dragged = await page.evaluate(async (index) => {
            const element = document.querySelector(`#sounds .sound[data-index="${index}"]`);
            for (let tries = 0; tries < 100; tries++) {
              const transfer = new DataTransfer();
              element.dispatchEvent(new DragEvent('dragstart', { dataTransfer: transfer, bubbles: true, cancelable: true }));
              const url = transfer.getData('DownloadURL');
              if (url !== '') {
                // The page may fetch nothing, so the address is saved as a download to be read.
                const address = url.slice(url.indexOf(':', url.indexOf(':') + 1) + 1);
                const link = Object.assign(document.createElement('a'), { href: address, download: 'dragged.wav' });
                document.body.append(link);
                link.click();
                link.remove();
                return { draggable: element.draggable, head: url.slice(0, url.length - address.length) };
              }
              await new Promise((resolve) => setTimeout(resolve, 20));
            }
            return null;
          }, row);
          assert.ok(dragged !== null, 'the drag carries a DownloadURL');
          const file = h.expectedFiles(h.runNative(h.demoArchive).files).get(name);
          assert.deepEqual([dragged.draggable, dragged.head], [true, `audio/wav:${name.slice(name.lastIndexOf('/') + 1)}:`]);
          assert.equal(referenceCrc32(await h.downloaded(started.downloads, 'dragged.wav')), referenceCrc32(file));
        });
      }

      await t.test('rows in name order as they come, a group of 400 in shuffled order', async () => {
        await h.setControl(page, '#sort', 'name');
        await h.runPage(page, h.picked(page, path.join(dir, 'shuffled.brsar')));
        const names = (await h.listRows(page)).map((row) => row.line.slice(row.line.lastIndexOf('/') + 1));
        assert.deepEqual(names, Array.from({ length: 400 }, (_, k) => `S_${k}`));
        await h.setControl(page, '#sort', 'report');
      });

      await t.test('ordered by length as the rows come, a row whose file a row 20,000 rows on took over goes last', async () => {
        // Every row is as long as the others but the first, which has no file once the last
        // row, told of in a later part of the walk's output, takes it over.
        await h.setControl(page, '#sort', 'length');
        const shown = await h.runPage(page, h.picked(page, path.join(dir, 'late-replaced.brsar')), { rows: false });
        assert.equal(shown.exit, '0');
        await page.focus('#sounds [tabindex="0"]');
        await page.keyboard.press('End');
        assert.equal(await current(page), 0);
        assert.equal(await page.$eval('#sounds .sound.current', (row) => row.classList.contains('replaced')), true);
        await h.setControl(page, '#sort', 'report');
      });

      // Firefox's protocol does not list a page's workers (WebKit's are counted from its threads).
      if (kind !== 'firefox') {
        await t.test('an archive picked during a run ends the first one\'s walk: the page keeps its makers and one walker', async () => {
          await h.runPage(page, async () => {
            await h.picked(page, path.join(dir, 'long-walk.brsar'))();
            await page.waitForFunction(() => Number(document.getElementById('sounds').getAttribute('aria-rowcount')) > 0, { polling: 20, timeout: 30000 });
            await h.picked(page, h.demoArchive)();
          });
          // A worker ended in the middle of its work leaves the browser's list of workers a moment later.
          const makers = await page.$eval('#status', (status) => Number(status.dataset.workers));
          for (let waited = 0; waited < 5000 && page.workers().length > makers + 1; waited += 50) {
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
          assert.equal(page.workers().length, makers + 1, 'the makers and the next run\'s walker, no more');
        });
      }
      assert.deepEqual(problems, []);
    } finally {
      await started.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
