// The list as a sound browser, in headless Chromium and Firefox and in WebKitGTK, on the demo archive against the
// native run: each order and the groups, the keyboard alone (into the list, through it, playing,
// out again), the next sound played when one ends and the current row played as it moves, the
// sound in full (its path, its length, a click on its large waveform, a loop), no row hidden
// under the player at a wide and at a phone's width, the filter's words, the notes in plain
// words, and the layout's sizes; axe-core looks at each new state in the light and the dark theme.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { browsersToTest, startBrowser } from './browsers.js';
import * as h from './harness.js';
import { crc32 as referenceCrc32, readZip } from './zip_reader.js';

const WIDE = { width: 1280, height: 900 };
// A name as the name order compares it, written here on its own: its letters without case, its
// digits as numbers.
const nameKey = (name) => name.toLowerCase().replace(/\d+/g, (digits) => digits.padStart(16, '0'));
const PHONE = { width: 390, height: 844 };

// The rows as the list stands: each row's report index, name, file and whether it is shown.
function listed(page) {
  return page.evaluate(() => [...document.querySelectorAll('#sounds .sound')].map((row) => ({
    index: Number(row.dataset.index),
    name: row.querySelector('.name').textContent,
    file: row.dataset.file,
    rate: Number(row.dataset.rate),
    samples: Number(row.dataset.samples),
    visible: row.offsetParent !== null,
    current: row.classList.contains('current'),
    playing: row.classList.contains('playing'),
  })));
}

// Whether the element the page has focus in is a row of the list, and which.
const focusedRow = (page) => page.evaluate(() => {
  const active = document.activeElement;
  return active.matches('#sounds .sound') ? Number(active.dataset.index) : active.matches('#sounds .group-head') ? 'head' : null;
});

const playerState = (page) => page.evaluate(() => {
  const player = document.getElementById('player');
  return { paused: player.paused, time: player.currentTime, duration: player.duration, loop: player.loop };
});

// Waits until the row of that report index plays.
function playing(page, index) {
  return page.waitForFunction((wanted) => {
    const row = document.querySelector('#sounds .sound.playing');
    const player = document.getElementById('player');
    return row !== null && Number(row.dataset.index) === wanted && !player.paused && player.currentTime > 0;
  }, { timeout: 15000, polling: 20 }, index);
}

async function stopPlayer(page) {
  await page.evaluate(() => document.getElementById('player').pause());
  await page.waitForFunction(() => document.querySelectorAll('#sounds .sound.playing').length === 0, { polling: 20 });
}

async function assertAccessible(page, state) {
  assert.deepEqual(await h.axeViolations(page), [], `axe finds violations ${state}`);
}

for (const kind of browsersToTest()) {
  test(`${kind}: the demo's list ordered, grouped, moved through by keys, heard and seen in full`, async (t) => {
    const started = await startBrowser(kind);
    const { page, problems } = await h.openPage(started);
    try {
      await page.setViewport(WIDE);
      const native = h.runNative(h.demoArchive);
      const shown = await h.runPage(page, h.picked(page, h.demoArchive));
      h.checkAgainstNative('demo.brsar', native, shown, {
        zip: await h.saveByClicking(started, page, '#download', shown.zipName),
        report: await h.saveByClicking(started, page, '#report-download', shown.reportName),
      });
      const files = h.expectedFiles(native.files);
      const sizeOf = (row) => (row.file === undefined ? null : files.get(Buffer.from(row.file, 'utf8').toString('latin1')).length);
      const rows = await listed(page);

      await t.test('each order puts the rows in order, ties in the report\'s order, either way', async () => {
        const keys = {
          name: (row) => nameKey(row.name),
          length: (row) => (row.file === undefined || row.rate === 0 ? null : row.samples / row.rate),
          size: sizeOf,
        };
        for (const order of ['report', 'name', 'length', 'size']) {
          for (const reversed of [false, true]) {
            await h.setControl(page, '#sort', order);
            await h.setControl(page, '#reverse', reversed);
            const expected = [...rows].sort((a, b) => {
              if (order === 'report') {
                return reversed ? b.index - a.index : a.index - b.index;
              }
              const [x, y] = [keys[order](a), keys[order](b)];
              if (x !== y) {
                if (x === null || y === null) {
                  return x === null ? 1 : -1;
                }
                return (x < y ? -1 : 1) * (reversed ? -1 : 1);
              }
              return a.index - b.index;
            }).map((row) => row.index);
            assert.deepEqual((await listed(page)).map((row) => row.index), expected, `${order}${reversed ? ', reversed' : ''}`);
          }
        }
        await h.setControl(page, '#reverse', false);
        await h.setControl(page, '#sort', 'report');
      });

      await t.test('grouped: a heading for each player and group with its count, folded, chosen at once', async () => {
        await h.setControl(page, '#sort', 'name');
        await h.setControl(page, '#grouped', true);
        const groups = await page.evaluate(() => [...document.querySelectorAll('#sounds .group')].map((group) => ({
          player: group.dataset.player,
          group: group.dataset.group,
          count: group.querySelector('.group-count').textContent,
          rows: [...group.querySelectorAll('.sound')].map((row) => row.dataset.line),
          expanded: group.querySelector('.group-fold').getAttribute('aria-expanded'),
        })));
        // The groups in the order of their first sound in the report, each with its sounds by name.
        const expected = [];
        for (const row of shown.rows) {
          const placed = !/ = |where\?\[/.test(row.line);
          const key = placed ? row.where : row.where.replace(/ · .*/, ` · ${/ = /.test(row.line) ? 'external' : 'unplaced'}`);
          let group = expected.find((candidate) => candidate.key === key);
          if (group === undefined) {
            const [player, name] = placed ? row.where.split(' / ') : [row.where.replace(/ · .*/, ''), ''];
            group = { key, player, group: name, rows: [] };
            expected.push(group);
          }
          group.rows.push(row);
        }
        assert.deepEqual(groups.map((group) => [group.player, group.group]), expected.map((group) => [group.player, group.group]));
        groups.forEach((group, k) => {
          const names = expected[k].rows.map((row) => row.name);
          const byName = [...expected[k].rows].sort((a, b) => (nameKey(a.name) < nameKey(b.name) ? -1 : nameKey(a.name) > nameKey(b.name) ? 1 : 0));
          assert.equal(group.count, `${names.length} ${names.length === 1 ? 'sound' : 'sounds'}`, `${group.player} / ${group.group}: count`);
          assert.deepEqual(group.rows, byName.map((row) => row.line), `${group.player} / ${group.group}: its rows by name`);
          assert.equal(group.expanded, 'true');
        });
        // The filter counts each group's rows shown, and a group it leaves nothing of goes.
        await h.typeFilter(page, 'hum');
        const counted = await page.evaluate(() => [...document.querySelectorAll('#sounds .group')].filter((group) => !group.hidden)
          .map((group) => group.querySelector('.group-count').textContent));
        assert.deepEqual(counted, ['2 of 3 sounds']);
        await h.typeFilter(page, '');
        // Folding hides a group's rows, and unfolding shows them again.
        const voice = '#sounds .group[data-group="GROUP_VOICE"]';
        await page.click(`${voice} .group-fold`);
        const folded = await page.evaluate((selector) => ({
          expanded: document.querySelector(`${selector} .group-fold`).getAttribute('aria-expanded'),
          shown: [...document.querySelectorAll(`${selector} .sound`)].filter((row) => row.offsetParent !== null).length,
        }), voice);
        assert.deepEqual(folded, { expanded: 'false', shown: 0 });
        await page.click(`${voice} .group-fold`);
        // A group chosen at once: exactly its rows with a file, in a zip of their own.
        await page.click('#sounds .group[data-group="GROUP_JINGLE"] .group-choose');
        const chosen = shown.rows.filter((row) => row.file !== undefined && row.line.includes('/GROUP_JINGLE/')).map((row) => row.file);
        assert.ok(chosen.length >= 2);
        const zip = readZip(await h.saveByClicking(started, page, '#download-chosen', 'demo-chosen.zip'));
        assert.deepEqual(zip.map((entry) => entry.name.toString('utf8')), chosen);
        for (const entry of zip) {
          assert.ok(entry.data.equals(files.get(entry.name.toString('latin1'))), `${entry.name} differs`);
        }
        await assertAccessible(page, 'grouped, ordered by name, with a group chosen');
        await page.click('#choose-none');
        await h.setControl(page, '#grouped', false);
        await h.setControl(page, '#sort', 'report');
      });

      await t.test('the keyboard alone: into the list, through it, playing, and out in a few presses', async () => {
        await page.focus('#filter');
        let presses = 0;
        while ((await focusedRow(page)) === null && presses < 10) {
          await page.keyboard.press('Tab');
          presses++;
        }
        const marks = () => page.evaluate(() => [...document.querySelectorAll('#sounds .sound.current')].map((row) => Number(row.dataset.index)));
        const [current] = await marks();
        assert.equal(await focusedRow(page), current, 'Tab from the filter reaches the list at its current row');
        await page.keyboard.press('Home');
        assert.deepEqual(await marks(), [0]);
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        assert.deepEqual(await marks(), [2]);
        assert.equal(await focusedRow(page), 2);
        await page.keyboard.press('End');
        assert.deepEqual(await marks(), [rows.length - 1]);
        await page.keyboard.press('Home');
        assert.deepEqual(await marks(), [0]);
        await page.keyboard.press('PageDown');
        const paged = (await marks())[0];
        assert.ok(paged > 1, `Page Down moves by a screenful: to ${paged}`);
        await page.keyboard.press('Home');
        await page.keyboard.press('ArrowDown');
        // Enter plays the current row, and again stops it.
        await page.keyboard.press('Enter');
        await playing(page, 1);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.getElementById('player').paused && !document.querySelector('#sounds .sound.playing'),
                                   { polling: 20 });
        // The current row's box by its key, and Tab out of the list in at most four presses.
        await page.keyboard.press('c');
        await page.waitForFunction(() => document.getElementById('download-chosen').textContent === 'Download 1 chosen file', { polling: 20 });
        await page.keyboard.press('c');
        await page.waitForFunction(() => document.getElementById('download-chosen').disabled, { polling: 20 });
        let out = 0;
        while ((await page.evaluate(() => document.getElementById('sounds').contains(document.activeElement))) && out < 10) {
          await page.keyboard.press('Tab');
          out++;
        }
        assert.ok(out >= 1 && out <= 4, `${out} presses of Tab leave the list`);
        // Shift+Tab comes back to the current row.
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
        assert.equal(await focusedRow(page), 1);
        // From the top of the page, the link that skips past its controls is the first stop,
        // and Enter on it puts the focus on the current row: two presses.
        await h.focusTop(page);
        await page.keyboard.press('Tab');
        assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.textContent]),
                         ['skip-to-list', 'Skip to the list of sounds']);
        await page.keyboard.press('Enter');
        assert.equal(await focusedRow(page), 1, 'the skip link leads to the current row');
      });

      await t.test('the next row plays when a sound ends, and the current row plays as it moves', async () => {
        const withFile = rows.filter((row) => row.file !== undefined);
        const [a, b] = withFile;
        await page.click(`#sounds .sound[data-index="${a.index}"] .names`);
        await h.setControl(page, '#play-next', true);
        await page.keyboard.press('Enter');
        await playing(page, a.index);
        // The first ends after its length; the next row with a file plays and becomes current.
        await playing(page, b.index);
        assert.deepEqual((await listed(page)).filter((row) => row.current).map((row) => row.index), [b.index]);
        assert.equal(await focusedRow(page), b.index);
        await h.setControl(page, '#play-next', false);
        await stopPlayer(page);
        await h.setControl(page, '#audition', true);
        await page.keyboard.press('ArrowDown');
        const next = rows.find((row) => row.index > b.index);
        if (next.file !== undefined) {
          await playing(page, next.index);
        }
        await h.setControl(page, '#audition', false);
        await stopPlayer(page);
      });

      await t.test('the detail panel: names, path, length, a click on the large waveform, the keys on it, a loop', async () => {
        const row = rows.find((candidate) => candidate.file !== undefined && candidate.samples / candidate.rate >= 1);
        await page.click(`#sounds .sound[data-index="${row.index}"] .names`);
        const detail = await page.evaluate(() => ({
          name: document.getElementById('detail-name').textContent,
          path: document.getElementById('detail-path').textContent,
          length: document.getElementById('detail-length').textContent,
          samples: document.getElementById('detail-samples').textContent,
          rate: document.getElementById('detail-rate').textContent,
          width: document.getElementById('detail-wave').getBoundingClientRect().width,
          panel: document.getElementById('detail').getBoundingClientRect().width,
        }));
        assert.equal(detail.name, row.name);
        assert.equal(detail.path, row.file);
        assert.equal(detail.length, `${(row.samples / row.rate).toFixed(3)} s`);
        assert.equal(detail.samples, row.samples.toLocaleString('en-US'));
        assert.equal(detail.rate, `${row.rate.toLocaleString('en-US')} Hz`);
        assert.ok(detail.width > detail.panel * 0.8, 'the large waveform has the panel\'s width');
        // A click at 75% of the waveform plays from 75% of the sound.
        const box = await page.$eval('#detail-wave', (wave) => {
          const { left, top, width, height } = wave.getBoundingClientRect();
          return { left, top, width, height };
        });
        const started75 = Date.now();
        await page.mouse.click(box.left + box.width * 0.75, box.top + box.height / 2);
        await playing(page, row.index);
        const state = await playerState(page);
        const elapsed = (Date.now() - started75) / 1000;
        const fraction = state.time / state.duration;
        assert.ok(fraction >= 0.74 && fraction <= 0.75 + (elapsed + 0.05) / state.duration,
                  `the player stands at ${fraction} of the sound after a click at 75%`);
        assert.ok(Math.abs(state.duration - row.samples / row.rate) < 0.002);
        // The playhead moves: the time shown goes on.
        const time = await page.$eval('#detail-time', (element) => element.textContent);
        assert.match(time, /^\d+\.\d{3} \/ \d+\.\d{3} s$/);
        await stopPlayer(page);
        // Focused, the waveform seeks with the arrow keys and to its ends with Home and End.
        await page.focus('#detail-wave');
        await page.keyboard.press('Home');
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => document.getElementById('player').readyState >= 1, { polling: 20 });
        const sought = await playerState(page);
        assert.ok(Math.abs(sought.time / sought.duration - 0.05) < 0.01, `Right moves a twentieth on: ${sought.time / sought.duration}`);
        assert.ok(sought.paused, 'seeking with the keys does not play');
        // The loop: a short sound goes on playing past its length.
        const short = rows.find((candidate) => candidate.file !== undefined && candidate.samples / candidate.rate < 0.5);
        await h.setControl(page, '#loop', true);
        await page.click(await h.rowPart(page, short.index, 'button.play'));
        await playing(page, short.index);
        await new Promise((resolve) => setTimeout(resolve, (1000 * short.samples / short.rate) + 400));
        const looped = await playerState(page);
        assert.deepEqual([looped.paused, looped.loop], [false, true], 'still playing, looping, past its length');
        await h.setControl(page, '#loop', false);
        await stopPlayer(page);
      });

      await t.test('the filter finds what a row shows: words in any order, its notes, a slash with spaces or not', async () => {
        const visible = async (text) => {
          await h.typeFilter(page, text);
          return (await listed(page)).filter((row) => row.visible).map((row) => row.name);
        };
        assert.deepEqual(await visible('menu beep'), ['SE_MENU_BEEP']);
        assert.deepEqual(await visible('BEEP menu'), ['SE_MENU_BEEP']);
        assert.deepEqual(await visible('stereo'), ['JINGLE_STEREO']);
        assert.deepEqual(await visible('sequence'), ['SEQ_THEME']);
        const spaced = await visible('PLAYER_SE / GROUP_MENU');
        assert.deepEqual(spaced, await visible('player_se/group_menu'));
        assert.deepEqual(spaced, ['SE_MENU_BEEP', 'SE_MENU_BACK', 'SE_MENU_CHORD']);
        assert.deepEqual(await visible('nothing like this'), []);
        assert.equal(await page.$eval('#shown', (element) => element.textContent), `0 of ${rows.length} sounds shown`);
        await h.typeFilter(page, '');
      });

      await t.test('notes in plain words, the tool\'s own beside them', async () => {
        const notes = await page.evaluate(() => [...document.querySelectorAll('#sounds .sound')].map((row) => ({
          says: [...row.querySelectorAll('.says > li')].map((item) => item.textContent),
          own: [...row.querySelectorAll('.notes > li:not(.problem):not(.replaced-note)')].map((item) => item.textContent),
        })));
        const plain = {
          'skipping sequence': 'passed over: a sequence, not a wave',
          'only mono supported, has 2 channels, skipping': 'passed over: stereo, 2 channels; only mono waves are unpacked',
          'not GC ADPCM, skipping': 'passed over: not GC ADPCM',
          "I don't get it ******SKIPPING******": 'passed over: not a wave sound',
          'looping not supported': 'loops in the game: written once, without its loop',
        };
        const sounds = h.soundsOfReport(native.stdout);
        notes.forEach((row, k) => {
          assert.deepEqual(row.own, sounds[k].notes, `${sounds[k].line}: the tool's notes`);
          assert.deepEqual(row.says, sounds[k].notes.map((note) => plain[note]), `${sounds[k].line}: in plain words`);
        });
        assert.ok(notes.some((row) => row.says.length > 0));
      });

      await t.test('nothing covers the playing row or the current row, wide and at a phone\'s width', async () => {
        for (const size of [WIDE, PHONE]) {
          await page.setViewport(size);
          for (const index of rows.filter((row) => row.file !== undefined).map((row) => row.index)) {
            // The row's bottom edge at the foot of the window, then played by its button.
            const seen = await page.evaluate(async (at) => {
              const row = document.querySelector(`#sounds .sound[data-index="${at}"]`);
              row.scrollIntoView({ block: 'end' });
              // A row gets its controls once its block has come near the view.
              for (let frame = 0; frame < 300 && row.querySelector('button.play') === null; frame++) {
                await new Promise((resolve) => requestAnimationFrame(resolve));
              }
              row.querySelector('button.play').click();
              await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
              const box = row.getBoundingClientRect();
              const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
              return { inside: row.contains(found), playing: row.classList.contains('playing') || !document.getElementById('player').paused,
                top: box.top, bottom: box.bottom, height: innerHeight, found: found?.outerHTML.slice(0, 80) };
            }, index);
            assert.ok(seen.inside, `${size.width} px: row ${index} is under ${seen.found} (${seen.top} to ${seen.bottom} of ${seen.height})`);
            await stopPlayer(page);
          }
          // The current row moved by the keys to the foot of the window stays in view too.
          await page.focus('#sounds .sound.current');
          await page.keyboard.press('Home');
          for (let k = 1; k < rows.length; k++) {
            await page.keyboard.press('ArrowDown');
            const seen = await page.evaluate(() => {
              const row = document.querySelector('#sounds .sound.current');
              const box = row.getBoundingClientRect();
              return row.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
            });
            assert.ok(seen, `${size.width} px: the current row ${k} is covered`);
          }
          if (size === PHONE) {
            // On a phone the player is a line (the last row's name fits in one) with the name
            // whole; More opens it and says Less, and Less closes it.
            const bar = await page.$eval('#detail', (panel) => ({
              height: panel.getBoundingClientRect().height,
              cut: document.getElementById('detail-name').scrollWidth > document.getElementById('detail-name').clientWidth,
            }));
            assert.ok(bar.height <= 64, `the player is ${bar.height} px tall`);
            assert.equal(bar.cut, false, 'the name is whole');
            await page.click('#detail-more');
            assert.deepEqual(await page.$eval('#detail-more', (more) => [more.textContent, more.getAttribute('aria-expanded')]), ['Less', 'true']);
            await assertAccessible(page, 'at a phone\'s width, with the sound in full opened');
            await page.click('#detail-more');
            assert.deepEqual(await page.$eval('#detail-more', (more) => [more.textContent, more.getAttribute('aria-expanded')]), ['More', 'false']);
          }
        }
        await page.setViewport(WIDE);
      });

      await t.test('the layout at a phone\'s width and wide', async () => {
        await page.setViewport(PHONE);
        // At a phone's width the report folds away, above the list.
        await page.waitForFunction(() => document.getElementById('report').hidden, { timeout: 5000, polling: 20 });
        await page.evaluate(() => window.scrollTo(0, 0));
        const phone = await page.evaluate(() => {
          const list = document.getElementById('sounds');
          const bar = document.getElementById('detail').getBoundingClientRect();
          const rowsOf = [...list.querySelectorAll('.sound')];
          return {
            overflow: getComputedStyle(list).overflowY,
            firstThree: rowsOf.slice(0, 3).map((row) => row.getBoundingClientRect().bottom),
            barTop: bar.top,
            tallest: Math.max(...rowsOf.filter((row) => !row.querySelector('.says, .notes')).map((row) => row.getBoundingClientRect().height)),
          };
        });
        assert.equal(phone.overflow, 'visible', 'the list scrolls with the page');
        assert.ok(phone.firstThree.every((bottom) => bottom <= phone.barTop), `the first three rows end at ${phone.firstThree}, the player starts at ${phone.barTop}`);
        assert.ok(phone.tallest <= 90, `a row is ${phone.tallest} px tall`);
        await page.setViewport(WIDE);
        const wide = await page.evaluate(() => {
          const rowsOf = [...document.querySelectorAll('#sounds .sound')];
          const voice = rowsOf.find((row) => row.dataset.line.startsWith('PLAYER_VOICE/GROUP_VOICE/')).querySelector('.where');
          const report = document.getElementById('report');
          return {
            plain: Math.max(...rowsOf.filter((row) => !row.querySelector('.says, .notes')).map((row) => row.getBoundingClientRect().height)),
            noted: Math.max(...rowsOf.map((row) => row.getBoundingClientRect().height)),
            voiceLines: voice.getBoundingClientRect().height / parseFloat(getComputedStyle(voice).lineHeight),
            voiceCut: voice.scrollWidth > voice.clientWidth,
            reportOverflow: report.scrollWidth - report.clientWidth,
          };
        });
        assert.ok(wide.plain <= 64, `a row is ${wide.plain} px tall`);
        assert.ok(wide.noted <= 110, `a row with notes is ${wide.noted} px tall`);
        assert.ok(wide.voiceLines < 1.5 && !wide.voiceCut, 'PLAYER_VOICE / GROUP_VOICE on one line, whole');
        assert.ok(wide.reportOverflow <= 0, 'the report\'s lines are wrapped, not cut');
      });

      await page.click('#keys-button');
      assert.equal(await page.$eval('#keys', (keys) => keys.hidden), false, 'the keys are listed');
      await assertAccessible(page, 'with the keys listed');
      await page.click('#keys-button');
      assert.deepEqual(problems, [], 'the page or a worker reported errors or broke the policy');
    } finally {
      await started.close();
    }
  });

  test(`${kind}: thousands of rows keep the order and groups chosen, as they come and when changed`, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-browse-'));
    const started = await startBrowser(kind);
    const { page, problems } = await h.openPage(started);
    try {
      h.makeSamples(dir);
      const many = path.join(dir, 'many.brsar');
      const native = h.runNative(many);
      // Chosen before the run: each row is put in its place as it comes.
      await h.setControl(page, '#sort', 'name');
      await h.setControl(page, '#reverse', true);
      await h.setControl(page, '#grouped', true);
      const shown = await h.runPage(page, h.picked(page, many));
      // Every sound of the report has its row, and every file its row (the zip of all of them is
      // checked elsewhere, in the report's order).
      const sounds = h.soundsOfReport(native.stdout);
      assert.equal(shown.exit, String(native.status));
      assert.deepEqual(shown.rows.map((row) => row.line).sort(), sounds.map((sound) => sound.line).sort());
      assert.equal(shown.rows.filter((row) => row.file !== undefined).length, native.files.length);
      // The list as it stands, read as it is scrolled through: its groups in order with their
      // rows, and its blocks.
      const layout = async () => {
        const rows = await h.listRows(page);
        const groups = [];
        for (const row of rows) {
          if (row.group !== undefined && groups.at(-1)?.group !== row.group) {
            groups.push({ group: row.group, rows: [] });
          }
          groups.at(-1)?.rows.push(Number(row.index));
        }
        const perBlock = new Map();
        rows.forEach((row) => perBlock.set(row.block, (perBlock.get(row.block) ?? 0) + 1));
        return {
          groups,
          rows: rows.map((row) => Number(row.index)),
          // Only blocks (or groups of them) stand in the list, none with more than twice its share.
          parts: await page.evaluate(() => [...document.getElementById('sounds').children].every((part) => part.matches('.block, .group'))),
          largest: Math.max(...perBlock.values()),
        };
      };
      // The zip of all of them, some hundreds of MiB: where the browser can write a file the
      // user picks (Chromium), written to it part by part; elsewhere saved as a download.
      const expectedFiles = h.expectedFiles(native.files);
      const zipName = 'many.zip';
      const { entries, streamed } = await h.savedZip(started, page, '#download', zipName);
      assert.equal(streamed, kind === 'chromium', 'written part by part where the browser can write a file the user picks');
      // Every file written (each sound of the archive wrote one of its own), in the order their
      // frames lie in the archive, which is not the list's (see saving.test.js).
      assert.deepEqual(entries.map((entry) => entry.name).sort(), sounds.map((sound) => `${h.mendUtf8(sound.bytes).toString('latin1')}.wav`).sort());
      for (const entry of entries) {
        const bytes = expectedFiles.get(entry.name);
        assert.deepEqual([entry.size, entry.crc, entry.whole], [bytes.length, referenceCrc32(bytes), true], entry.name);
      }
      const count = shown.rows.length;
      const groups = 12;
      const grouped = await layout();
      assert.deepEqual(grouped.groups.map((group) => group.group), Array.from({ length: groups }, (_, g) => `GROUP_${g}`));
      grouped.groups.forEach((group, g) => {
        const expected = Array.from({ length: count }, (_, k) => count - 1 - k).filter((index) => index % groups === g);
        assert.deepEqual(group.rows, expected, `${group.group}: its sounds by name, reversed (NOISE_10 after NOISE_9)`);
      });
      assert.ok(grouped.parts && grouped.largest <= 128, `blocks of at most 128 rows: ${grouped.largest}`);
      // Changed after the run: every row in its place once the rows have all been moved.
      await h.setControl(page, '#grouped', false);
      await h.setControl(page, '#reverse', false);
      await h.setControl(page, '#sort', 'length');
      const byLength = await layout();
      assert.deepEqual(byLength.rows, Array.from({ length: count }, (_, k) => k), 'sounds of one length in the report\'s order');
      assert.ok(byLength.parts && byLength.largest <= 128);
      await h.setControl(page, '#sort', 'name');
      await h.setControl(page, '#reverse', true);
      assert.deepEqual((await layout()).rows, Array.from({ length: count }, (_, k) => count - 1 - k));
      assert.deepEqual(problems, []);
    } finally {
      await started.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test(`${kind}, dark: axe finds nothing grouped, with the keys listed and the sound in full opened`, async () => {
    const started = await startBrowser(kind, { dark: true });
    const { page, problems } = await h.openPage(started);
    try {
      await page.setViewport(WIDE);
      await h.runPage(page, h.picked(page, h.demoArchive));
      await h.setControl(page, '#grouped', true);
      await page.click('#sounds .group:last-child .group-fold');
      await page.click('#keys-button');
      await page.click('#sounds .sound.has-file button.play');
      await assertAccessible(page, 'grouped, a group folded, the keys listed, a row playing');
      await page.setViewport(PHONE);
      await page.click('#detail-more');
      await assertAccessible(page, 'at a phone\'s width with the sound in full opened');
      assert.deepEqual(problems, []);
    } finally {
      await started.close();
    }
  });
}
