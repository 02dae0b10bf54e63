import { startBrowser } from '/work/main/web/test/browsers.js';
import * as h from '/work/main/web/test/harness.js';
import fs from 'node:fs';
const [archive, workers] = process.argv.slice(2);
const started = await startBrowser('chromium', {});
try {
  const { page } = await h.openPage(started, { workers: Number(workers) });
  const sessions = [];
  page.on('workercreated', async (worker) => {
    try { const s = worker.client; await s.send('Profiler.enable'); await s.send('Profiler.setSamplingInterval', { interval: 200 }); await s.send('Profiler.start'); sessions.push(s); } catch (e) { console.log('prof err', e.message); }
  });
  await new Promise(r => setTimeout(r, 2500));
  await h.picked(page, archive)();
  await new Promise(r => setTimeout(r, Number(process.argv[4] || 1500)));
  let k = 0;
  for (const s of sessions.slice(0, Number(workers))) {
    try { const { profile } = await s.send('Profiler.stop'); fs.writeFileSync(`/tmp/prof-${k++}.cpuprofile`, JSON.stringify(profile)); } catch (e) { }
  }
  console.log('profiles', k);
} finally { await started.close(); }
