// Screenshots of the page for a person to look at: empty, during a run, after the demo (its
// list, one row playing with the sound in full, the list grouped and ordered with a group folded,
// the keys listed over it, the list filtered and some rows chosen, the link that skips to the
// list), after an archive of names that are not all UTF-8, after one of the longest names a file
// may have, after a refused archive, and the question before a large zip is held in memory,
// in the light and the dark theme, at each size asked for (1280 x 900 and 390 x 844 if none), in
// Chromium, Firefox or WebKit (from disk, or served from a local address).
//
// usage: node web/tools/screenshots.js OUT_DIR [chromium|firefox|webkit|webkit-served] [SIZES]   (WAVSIFT_PAGE,
//        WAVSIFT_NATIVE_BUILD as for the tests; SIZES: a comma-separated list of WIDTHxHEIGHT or
//        WIDTH, whose height is then 740 px below 720 px wide, as a phone's, else 900;
//        WAVSIFT_STATES=demo,playing for the shots of those states only)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startBrowser } from '../test/browsers.js';
import * as h from '../test/harness.js';

const DEFAULT_SIZES = '1280x900,390x844';
// The height of a size given by its width alone: a phone's below 720 px.
const heightFor = (width) => (width < 720 ? 740 : 900);

// The sizes SIZES names.
function sizesOf(list) {
  return list.split(',').map((size) => {
    const [width, height] = size.trim().split('x').map(Number);
    if (!(width > 0) || (height !== undefined && !(height > 0))) {
      throw new Error(`not a size: ${size}`);
    }
    return { width, height: height ?? heightFor(width) };
  });
}

async function main() {
  const out = path.resolve(process.argv[2] || '');
  const kind = process.argv[3] || 'chromium';
  if (!process.argv[2]) {
    console.error('usage: node web/tools/screenshots.js OUT_DIR [chromium|firefox|webkit|webkit-served] [SIZES]');
    process.exit(2);
  }
  const sizes = sizesOf(process.argv[4] || DEFAULT_SIZES);
  const states = process.env.WAVSIFT_STATES ? new Set(process.env.WAVSIFT_STATES.split(',')) : null;
  fs.mkdirSync(out, { recursive: true });
  const samples = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-shots-'));
  spawnSync(path.join(h.nativeBuild, 'testkit', 'wavsift_make_web_samples'), [samples]);
  if (process.env.WAVSIFT_STATES === undefined || process.env.WAVSIFT_STATES.split(',').includes('asked')) {
    spawnSync(path.join(h.nativeBuild, 'testkit', 'wavsift_make_web_samples'), ['--huge', samples]);
  }
  const refused = path.join(samples, 'notes.brsar');
  fs.writeFileSync(refused, 'These are notes, not a sound archive.\n');
  try {
    for (const dark of [false, true]) {
      const started = await startBrowser(kind, { dark });
      try {
        const { page, problems } = await h.openPage(started);
        for (const size of sizes) {
          await page.setViewport({ width: size.width, height: size.height });
          const shot = async (state) => {
            if (states !== null && !states.has(state)) {
              return;
            }
            const file = path.join(out, `${kind}-${dark ? 'dark' : 'light'}-${size.width}x${size.height}-${state}.png`);
            await new Promise((resolve) => setTimeout(resolve, 300));
            await page.screenshot({ path: file });
            console.log(file);
          };
          await page.reload();
          await shot('empty');
          await h.picked(page, path.join(samples, 'many.brsar'))();
          await page.waitForFunction(() => document.querySelectorAll('#sounds .sound').length > 30, { polling: 20 });
          await shot('running');
          // With several workers the run may be over by now.
          await page.evaluate(() => {
            const stop = document.getElementById('stop');
            if (!stop.hidden) {
              stop.click();
            }
          });
          await h.runPage(page, h.picked(page, h.demoArchive));
          await shot('demo');
          // The first Tab from the top of the page: the link that skips to the list.
          await h.focusTop(page);
          await page.keyboard.press('Tab');
          await shot('skip-link');
          await page.evaluate(() => document.getElementById('sounds-panel').scrollIntoView());
          await page.click(await h.rowPart(page, 2, 'button.play'));
          await new Promise((resolve) => setTimeout(resolve, 400));
          await shot('playing');
          // Where the sound in full is a bar at the foot of the screen, opened.
          if (await page.$eval('#detail-more', (more) => getComputedStyle(more).display !== 'none')) {
            await page.click('#detail-more');
            await shot('detail');
            await page.click('#detail-more');
          }
          await page.click(await h.rowPart(page, 2, 'button.play'));
          await page.click('#grouped');
          await page.select('#sort', 'length');
          await page.waitForSelector('#sounds .group[data-group="GROUP_FIELD"] .group-fold');
          await page.click('#sounds .group[data-group="GROUP_FIELD"] .group-fold');
          await page.evaluate(() => document.getElementById('sounds-panel').scrollIntoView());
          await shot('grouped');
          // The keys, listed in a dialog over the page.
          await page.click('#keys-button');
          await shot('keys');
          await page.keyboard.press('Escape');
          await page.click('#grouped');
          await page.select('#sort', 'report');
          await page.type('#filter', 'group_menu');
          await page.click('#choose-shown');
          await shot('filtered');
          await page.$eval('#filter', (filter) => {
            filter.value = '';
            filter.dispatchEvent(new Event('input'));
          });
          await h.runPage(page, h.picked(page, path.join(samples, 'names.brsar')));
          await page.evaluate(() => document.getElementById('sounds-panel').scrollIntoView());
          await shot('names');
          await h.runPage(page, h.picked(page, path.join(samples, 'long-names.brsar')));
          await page.evaluate(() => window.scrollTo(0, 0));
          await shot('long-names');
          await h.runPage(page, h.picked(page, refused));
          await page.evaluate(() => window.scrollTo(0, 0));
          await shot('refused');
          // The question before a zip is held in memory, as WebKitGTK asks it (elsewhere the
          // browser's ways of writing part by part are put out of reach first).
          if (states === null || states.has('asked')) {
            await h.runPage(page, h.picked(page, path.join(samples, 'huge.brsar')));
            await page.evaluate(() => {
              delete window.showSaveFilePicker;
              window.showSaveFilePicker = undefined;
              if (navigator.storage !== undefined) {
                Object.defineProperty(navigator, 'storage', { value: undefined, configurable: true });
              }
            });
            await page.click('#download');
            await page.waitForFunction(() => !document.getElementById('saving-choices').hidden, { polling: 20 });
            await shot('asked');
            await page.click('#saving-not-now');
          }
        }
        if (problems.length > 0) {
          console.log(`problems: ${problems.join('\n')}`);
        }
      } finally {
        await started.close();
      }
    }
  } finally {
    fs.rmSync(samples, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
