// The page's layout at every size, in each browser the suite runs in: after a run on the demo, on
// the test kit's archive of the longest names a file may have and on a bench archive of hundreds
// of sounds, the window is swept through every width from 360 to 1920 px in steps of 20 px (below
// 720 px a phone's, 740 px high; the others 720 and 1000 px high), and a few sizes people's
// screens have besides. At each size: no sideways scroll; no text cut by its box, off the screen
// or over another text or a control; no name broken inside a word that fits on a line of its own;
// and, for the demo and the bench archive, at least max(3, floor((height - 250) / 100)) whole rows
// in the first screen. At 1280 x 900 the large waveform is at least 400 px wide.
//
// WAVSIFT_LAYOUT_BENCH_MIB sets the bench archive's MiB of wave data (default 32: 856 sounds,
// more than a list keeps whole in the document, so that its rows come and go in blocks as a large
// archive's do; 256 for the bench's own, which takes a minute to make).
import test, { after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { browsersToTest, startBrowser } from './browsers.js';
import * as h from './harness.js';
import { layoutFaults, leastRows, wholeRows } from './layout_checks.js';

const NARROWEST = 360;
const WIDEST = 1920;
const STEP = 20;
// Below this width a window is a phone's, held upright.
const PHONE_BELOW = 720;
const PHONE_HEIGHT = 740;
const HEIGHTS = [720, 1000];
// Sizes of people's screens between the steps: a phone, a small tablet's window, a tablet held
// sideways, a laptop and the sizes the first screen is tested at.
const MORE_SIZES = [[390, 844], [652, 740], [1024, 730], [1280, 800], [1280, 900], [1366, 768], [960, 1040], [1920, 1080]];
const WIDE = { width: 1280, height: 900 };
const LEAST_WAVE_WIDTH = 400;
const BENCH_MIB = Number(process.env.WAVSIFT_LAYOUT_BENCH_MIB || 32);

// Every size the layout is looked at.
function sweptSizes() {
  const sizes = [];
  for (let width = NARROWEST; width <= WIDEST; width += STEP) {
    for (const height of width < PHONE_BELOW ? [PHONE_HEIGHT] : HEIGHTS) {
      sizes.push({ width, height });
    }
  }
  return [...sizes, ...MORE_SIZES.map(([width, height]) => ({ width, height }))];
}

// The archives, made once for every browser.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-layout-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));
let archives = null;
function archivesToSweep() {
  if (archives === null) {
    h.makeSamples(dir);
    // Whether the first screen's rows are counted: names of 250 letters take lines enough to
    // fill a phone's screen.
    archives = [
      { archive: h.demoArchive, counted: true },
      { archive: path.join(dir, 'long-names.brsar'), counted: false },
      { archive: h.makeBenchArchive(dir, BENCH_MIB), counted: true },
    ];
  }
  return archives;
}

for (const kind of browsersToTest()) {
  test(`${kind}: the layout holds at every width from ${NARROWEST} to ${WIDEST} px`, async (t) => {
    const started = await startBrowser(kind);
    const { page, problems } = await h.openPage(started);
    try {
      for (const { archive, counted } of archivesToSweep()) {
        await t.test(`after a run on ${path.basename(archive)}`, async () => {
          await page.setViewport(WIDE);
          await h.runPage(page, h.picked(page, archive));
          const short = [];
          let sizes = 0;
          for (const size of sweptSizes()) {
            await page.setViewport(size);
            await page.evaluate(() => window.scrollTo(0, 0));
            await h.settled(page);
            const at = `${size.width} x ${size.height}`;
            const faults = await layoutFaults(page);
            const found = [...faults.sideways, ...faults.clipped, ...faults.overlapping, ...faults.broken];
            if (counted) {
              const rows = await wholeRows(page);
              if (rows < leastRows(size.height)) {
                found.push(`${rows} whole rows in the first screen, at least ${leastRows(size.height)}`);
              }
            }
            sizes++;
            if (found.length > 0) {
              short.push(`${at}: ${found.join('; ')}`);
            }
          }
          assert.deepEqual(short, [], `${short.length} of ${sizes} sizes fall short`);
          await page.setViewport(WIDE);
          await h.settled(page);
          const wave = await page.evaluate(() => document.getElementById('detail-wave').clientWidth);
          assert.ok(wave >= LEAST_WAVE_WIDTH, `the large waveform is ${wave} px wide at ${WIDE.width} x ${WIDE.height}`);
        });
      }
      assert.deepEqual(problems, []);
    } finally {
      await started.close();
    }
  });
}
