import { startBrowser } from '/work/main/web/test/browsers.js';
import * as h from '/work/main/web/test/harness.js';
const started = await startBrowser('chromium', {});
try {
  const { page, problems } = await h.openPage(started, { workers: 1 });
  await h.runPage(page, h.picked(page, '/tmp/samples/names.brsar'));
  await h.picked(page, '/tmp/samples/many.brsar')();
  const pressed = await page.evaluate(async () => {
    for (let tries = 0; tries < 6000; tries++) {
      const row = document.querySelector('#sounds .sound.has-file');
      if ('exit' in document.getElementById('status').dataset) return 'exit';
      if (row !== null) { const info = `${row.dataset.line} rows ${document.querySelectorAll('#sounds .sound').length} status ${document.getElementById('status').textContent}`; row.querySelector('button.play').click(); document.getElementById('stop').click(); return info; }
      await new Promise((r) => setTimeout(r, 5));
    }
    return 'none';
  });
  console.log('pressed', pressed);
  await new Promise(r => setTimeout(r, 1000));
  console.log(await page.evaluate(() => ({ rows: document.querySelectorAll('#sounds .sound').length, status: document.getElementById('status').textContent })));
  console.log(problems);
} finally { await started.close(); }
