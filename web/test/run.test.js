// A run's workers under node, played by the test: the walk (what the walker says, in order, and
// its end, failure and stop) and the makers (how many, which job goes to which maker and when,
// the parts of a file from one maker, a maker that stops, and the end of the run).

import test from 'node:test';
import assert from 'node:assert/strict';

import { JOBS_AHEAD, NOW, SAVE, SAVE_AHEAD, VIEW, makerCount, saveMakerCount, startMakers } from '../run/makers.js';
import { createRecordPacker } from '../run/record_bytes.js';
import { runWalk } from '../run/run.js';

const STDOUT = 1;
const STDERR = 2;
const bytes = (text) => new TextEncoder().encode(text);
const text = (pieces) => new TextDecoder().decode(Buffer.concat(pieces.map((piece) => Buffer.from(piece))));

// A worker that keeps what it is sent.
function fakeWorker() {
  return {
    sent: [], transferred: [], terminated: false,
    postMessage(message, transfer = []) { this.sent.push(message); this.transferred.push(...transfer); },
    terminate() { this.terminated = true; },
  };
}

// The walk in a worker played by the test, and what it told the page.
function fakeWalk() {
  const worker = fakeWorker();
  const told = { output: { [STDOUT]: [], [STDERR]: [] }, sounds: [], visited: [], done: [], failed: [], problems: [], unreadable: [] };
  const control = runWalk(worker, { size: 10 }, 'a.brsar', { probe: true }, {
    output: (stream, chunk) => told.output[stream].push(chunk),
    sounds: (records) => told.sounds.push(records.map((record) => record.index)),
    visited: (n) => told.visited.push(n),
    done: (result) => told.done.push(result),
    failed: (message) => told.failed.push(message),
    problem: (problem) => told.problems.push(problem),
    unreadable: (reason) => told.unreadable.push(reason),
  });
  const say = (data) => worker.onmessage({ data });
  // Output as the walker sends it: its records packed.
  const output = ({ sounds = [], ...fields }) => {
    const packer = createRecordPacker();
    sounds.forEach(packer.add);
    say({ type: 'output', pieces: [], visited: 0, ...fields, records: packer.take() });
  };
  const record = (index) => ({
    index, kind: 0, line: `P/G/S${index}`, player: 'P', group: 'G', name: `S${index}`, external: null,
    notes: ['a, "b"], {c}'], errors: '', opened: null, file: null,
  });
  return { worker, told, control, say, output, record };
}

test('the walk: its output, records and count as they come, and its end', () => {
  const walk = fakeWalk();
  assert.deepEqual(walk.worker.sent, [{ type: 'walk', file: { size: 10 }, name: 'a.brsar', probe: true }]);
  walk.output({ pieces: [{ stream: STDOUT, bytes: bytes('Hello, ') }, { stream: STDERR, bytes: bytes('oops\n') }], sounds: [0, 1].map(walk.record), visited: 2 });
  walk.output({ pieces: [{ stream: STDOUT, bytes: bytes('world!\n') }], sounds: [2].map(walk.record), visited: 3 });
  walk.output({ visited: 3 });
  assert.equal(text(walk.told.output[STDOUT]), 'Hello, world!\n');
  assert.equal(text(walk.told.output[STDERR]), 'oops\n');
  assert.deepEqual(walk.told.sounds, [[0, 1], [2]]);
  assert.deepEqual(walk.told.visited, [2, 3], 'a count told once');
  const spent = walk.worker.sent.filter((message) => message.type === 'spent');
  assert.equal(spent.length, 2, 'each buffer of records goes back to the walker');
  assert.ok(spent.every(({ bytes }) => walk.worker.transferred.includes(bytes.buffer)), 'handed over, not copied');
  walk.say({ type: 'done', status: 0, visited: 3 });
  assert.deepEqual(walk.told.done.map((result) => result.status), [0]);
  assert.ok(walk.worker.terminated, 'the walker goes once the tool has ended');
  walk.output({ sounds: [3].map(walk.record) });
  assert.deepEqual(walk.told.sounds, [[0, 1], [2]], 'nothing comes after the end');
});

test('a walk that fails, crashes or is stopped ends its worker, and nothing comes after', () => {
  const failing = fakeWalk();
  failing.say({ type: 'failed', message: 'out of memory', runtime: 'abort' });
  assert.deepEqual(failing.told.failed, ['out of memory; abort']);
  assert.ok(failing.worker.terminated);
  failing.output({ sounds: [0].map(failing.record) });
  failing.say({ type: 'done', status: 0 });
  assert.deepEqual([failing.told.sounds, failing.told.done], [[], []]);

  const stopped = fakeWalk();
  stopped.control.stop();
  assert.ok(stopped.worker.terminated);
  stopped.output({ sounds: [0].map(stopped.record) });
  assert.deepEqual(stopped.told.sounds, []);
  // An error the worker raised before it was ended comes after the stop: the run was not a failure.
  stopped.worker.onerror({ message: 'RuntimeError: unreachable', preventDefault() {} });
  stopped.say({ type: 'failed', message: 'out of memory' });
  assert.deepEqual(stopped.told.failed, []);

  const crashed = fakeWalk();
  let prevented = false;
  crashed.worker.onerror({ message: 'RuntimeError: unreachable', preventDefault: () => { prevented = true; } });
  assert.deepEqual(crashed.told.failed, ['RuntimeError: unreachable']);
  assert.ok(prevented);

  const noisy = fakeWalk();
  noisy.say({ type: 'problem', text: 'policy violation' });
  assert.deepEqual(noisy.told.problems, ['policy violation']);
});

test('the count of makers: as the address asks, else by the cores, at least one and at most 4; a save\'s', () => {
  const cases = [
    ['', 16, 4], ['', 4, 2], ['', 3, 1], ['', 2, 1], ['', 1, 1], ['', 0, 1], ['', undefined, 1],
    ['?workers=1', 16, 1], ['?workers=3', 1, 3], ['?workers=8', 2, 8], ['?workers=20', 4, 8], ['?workers=0', 16, 4],
    ['?workers=x', 16, 4], ['?workers=2.5', 16, 4],
  ];
  for (const [search, cores, expected] of cases) {
    assert.equal(makerCount(search, cores), expected, `${search} on ${cores} cores`);
  }
  // A save's: every core but the page's, at least two, at most 4; as the address asks.
  const saves = [['', 16, 4], ['', 5, 4], ['', 4, 3], ['', 2, 2], ['', 1, 2], ['', undefined, 2], ['?workers=1', 16, 1], ['?workers=20', 4, 8]];
  for (const [search, cores, expected] of saves) {
    assert.equal(saveMakerCount(search, cores), expected, `a save, ${search} on ${cores} cores`);
  }
});

// Makers played by the test: each answers when the test says, and the jobs it was sent.
function fakeMakers(count) {
  const workers = Array.from({ length: count }, fakeWorker);
  const problems = [];
  const pool = startMakers(workers, { size: 10 }, (problem) => problems.push(problem));
  // What maker k says, for the run it was opened for last.
  const say = (k, data) => workers[k].onmessage({ data: { run: workers[k].sent.filter((m) => m.type === 'open').at(-1).run, ...data } });
  const ready = () => workers.forEach((_, k) => say(k, { type: 'ready' }));
  // The jobs each maker was sent, as 'type:frame'.
  const jobs = (k) => workers[k].sent.filter((message) => message.type !== 'open').map((message) => `${message.type}:${message.wave?.frame}`);
  // Maker k answers its job under way.
  const answer = (k, fields = {}) => {
    const job = workers[k].sent.filter((message) => message.type !== 'open').at(-1);
    say(k, { type: 'made', id: job.id, reads: 1, ...fields });
  };
  const wave = (frame) => ({ frame, samples: 14, rate: 32000, coefficients: [] });
  return { workers, problems, pool, say, ready, jobs, answer, wave };
}

test('the makers: a few jobs each ahead, the most wanted first, and none before a maker is ready', async () => {
  const run = fakeMakers(1);
  assert.deepEqual(run.workers[0].sent.map(({ type, file }) => ({ type, file })), [{ type: 'open', file: { size: 10 } }]);
  const results = [];
  const asked = [[1, SAVE], [2, VIEW], [3, NOW], [4, SAVE], [5, NOW], [6, VIEW]];
  const filler = Array.from({ length: JOBS_AHEAD - 4 }, (_, k) => [10 + k, NOW]);
  const jobs = [...asked, ...filler].map(([frame, priority]) =>
    run.pool.make(run.wave(frame), { bytes: true }, priority).then((r) => results.push([frame, r.crc])));
  assert.deepEqual(run.jobs(0), [], 'nothing is sent before the maker is ready');
  run.ready();
  const nows = ['make:3', 'make:5', ...filler.map(([frame]) => `make:${frame}`)];
  assert.deepEqual(run.jobs(0), [...nows, 'make:2', 'make:6'], 'the most wanted first, as many as it takes ahead');
  // A maker answers in the order it was given its jobs; each answer makes room for the next.
  let answered = 0;
  const answer = () => {
    const job = run.workers[0].sent.filter((message) => message.type === 'make')[answered++];
    run.say(0, { type: 'made', id: job.id, crc: job.wave.frame });
  };
  answer();
  assert.deepEqual(run.jobs(0).slice(JOBS_AHEAD), ['make:1']);
  for (let k = 0; k < JOBS_AHEAD + 1; k++) {
    answer();
  }
  await Promise.all(jobs);
  const frames = [...nows, 'make:2', 'make:6', 'make:1', 'make:4'].map((job) => Number(job.slice(5)));
  assert.deepEqual(results, frames.map((frame) => [frame, frame]));
  assert.equal(run.pool.pending(), 0);
});

test('a job no longer wanted when its turn comes is let go; jobs in runs go to the maker of their stretch', async () => {
  const run = fakeMakers(2);
  run.ready();
  // Both makers have their jobs ahead; the next job waits for its turn.
  const busy = Array.from({ length: 2 * JOBS_AHEAD }, () => run.pool.make(run.wave(0), {}, NOW));
  let near = true;
  const far = run.pool.make(run.wave(100), { columns: 4 }, VIEW, () => near);
  near = false;
  const answerFirst = (k) => {
    const job = run.workers[k].sent.find((message) => message.type === 'make' && !message.answered);
    job.answered = true;
    run.say(k, { type: 'made', id: job.id });
  };
  answerFirst(0);
  assert.equal(await far, null, 'a thumbnail gone far from the view is not made');
  assert.ok(!run.jobs(0).includes('make:100') && !run.jobs(1).includes('make:100'));
  // A job still wanted right after one that is not goes out all the same, to an idle maker.
  const idle = fakeMakers(1);
  const gone = idle.pool.make(idle.wave(200), { columns: 4 }, VIEW, () => false);
  const kept = idle.pool.make(idle.wave(300), { columns: 4 }, VIEW, () => true);
  idle.ready();
  assert.equal(await gone, null);
  assert.deepEqual(idle.jobs(0), ['make:300']);
  idle.answer(0, { crc: 3 });
  assert.equal((await kept).crc, 3);
  for (let k = 1; k < 2 * JOBS_AHEAD; k++) {
    answerFirst(k % 2);
  }
  await Promise.all(busy);
  // Stretches of 4 MiB, in turn: the second stretch is the second maker's, the third the first's.
  const stretch = 4 * 1024 * 1024;
  const before = [run.jobs(0).length, run.jobs(1).length];
  const saved = [stretch + 5, 2 * stretch + 5, stretch + 9].map((frame) => run.pool.make(run.wave(frame), { bytes: true, ahead: SAVE_AHEAD }, SAVE));
  assert.deepEqual([run.jobs(0).slice(before[0]), run.jobs(1).slice(before[1])],
                   [[`make:${2 * stretch + 5}`], [`make:${stretch + 5}`, `make:${stretch + 9}`]]);
  answerFirst(0);
  answerFirst(1);
  answerFirst(1);
  await Promise.all(saved);
});

test('a save takes as many makers as it is given, those missing started for it and ended with the run; each run\'s pieces go to its job, in order; thumbnails go to every maker', async () => {
  const workers = [fakeWorker(), fakeWorker()];
  const started = [];
  const pool = startMakers(workers, { size: 10 }, () => {}, false, {
    spawn: () => {
      started.push(fakeWorker());
      return started.at(-1);
    },
    saveCount: 3,
  });
  const all = () => [...workers, ...started];
  const say = (worker, data) => worker.onmessage({ data: { run: worker.sent.find((m) => m.type === 'open').run, ...data } });
  workers.forEach((worker) => say(worker, { type: 'ready' }));
  const wave = (frame) => ({ frame, samples: 14, rate: 32000, coefficients: [] });
  // Six runs of a save, in turn: the third maker is started for them, and takes its share once
  // it is ready.
  assert.equal(pool.saveLanes(), 3);
  assert.equal(started.length, 1);
  const got = [];
  const runs = [0, 1, 2, 3, 4, 5].map((k) => pool.segment([{ wave: wave(k), header: null }], (piece) => got.push([k, piece.bytes.length]), k));
  const segments = (worker) => worker.sent.filter((message) => message.type === 'segment').map((message) => message.files[0].wave.frame);
  assert.deepEqual(all().map(segments), [[0, 3], [1, 4], []], 'nothing before the new maker is ready');
  say(started[0], { type: 'ready' });
  assert.deepEqual(all().map(segments), [[0, 3], [1, 4], [2, 5]]);
  // A run's pieces, then its answer: each goes to the job its maker is on.
  for (const worker of all()) {
    for (const message of worker.sent.filter((sent) => sent.type === 'segment')) {
      const frame = message.files[0].wave.frame;
      say(worker, { type: 'piece', bytes: new Uint8Array(frame + 1), ranges: [] });
      say(worker, { type: 'piece', bytes: new Uint8Array(10 * (frame + 1)), ranges: [] });
      say(worker, { type: 'made', id: message.id, crcs: [frame] });
    }
  }
  assert.deepEqual(await Promise.all(runs.map((run) => run.done)), [[0], [1], [2], [3], [4], [5]]);
  assert.deepEqual(got.sort((a, b) => a[0] - b[0] || a[1] - b[1]), [0, 1, 2, 3, 4, 5].flatMap((k) => [[k, k + 1], [k, 10 * (k + 1)]]));
  // Thumbnails go to every maker, the one started for the save among them.
  const viewed = [0, 1, 2].map((k) => pool.make(wave(k * 4 * 1024 * 1024 + 7), { columns: 4, ahead: 1 }, VIEW));
  assert.deepEqual(all().map((worker) => worker.sent.filter((message) => message.type === 'make').length), [1, 1, 1]);
  all().forEach((worker) => {
    const job = worker.sent.find((message) => message.type === 'make');
    say(worker, { type: 'made', id: job.id });
  });
  await Promise.all(viewed);
  // The run is over: the maker started for the save ends; the others serve the next run.
  const kept = pool.release();
  assert.deepEqual([kept.length, kept.includes(started[0]), started[0].terminated], [2, false, true]);
});

test('the parts of a file come from one maker, in turn; a maker that fails loses its jobs, and a stop ends them all', async () => {
  const run = fakeMakers(2);
  run.ready();
  const parts = run.pool.parts(run.wave(7));
  const first = parts.next(100);
  const k = run.jobs(0).length > 0 ? 0 : 1;
  run.answer(k, { bytes: new Uint8Array(100), done: false });
  assert.equal((await first).done, false);
  const second = parts.next(100);
  assert.deepEqual(run.jobs(k), ['part:7', 'part:7'], 'the same maker goes on with the file');
  assert.equal(run.workers[k].sent.at(-1).id, run.workers[k].sent.at(-2).id, 'as one file');
  run.answer(k, { bytes: new Uint8Array(20), done: true, crc: 5 });
  assert.deepEqual([(await second).done, (await second).crc], [true, 5]);
  parts.close();
  assert.ok(!run.workers[k].sent.some((message) => message.type === 'close'), 'a file handed over whole needs no close');

  // A maker that stops loses what it was doing; the other goes on, with the job it has (files
  // in runs go to the maker of their stretch: the first maker's, then the second's) and the next.
  const stretch = 4 * 1024 * 1024;
  const lost = run.pool.make(run.wave(1), { ahead: 1 }, VIEW);
  const onOther = run.pool.make(run.wave(stretch + 1), { ahead: 1 }, VIEW);
  const [loser, other] = run.jobs(0).includes('make:1') ? [0, 1] : [1, 0];
  assert.equal(run.jobs(other).at(-1), `make:${stretch + 1}`);
  run.workers[loser].onerror({ message: 'RuntimeError: unreachable', preventDefault() {} });
  await assert.rejects(lost, /unreachable/);
  run.answer(other, { crc: 8 });
  assert.equal((await onOther).crc, 8);
  const kept = run.pool.make(run.wave(2), {}, NOW);
  assert.deepEqual(run.jobs(other).at(-1), 'make:2');
  run.answer(other, { crc: 9 });
  assert.equal((await kept).crc, 9);

  const waiting = [run.pool.make(run.wave(3), {}, NOW), run.pool.make(run.wave(4), {}, SAVE)];
  run.pool.stop();
  assert.ok(run.workers.every((worker) => worker.terminated));
  for (const job of waiting) {
    await assert.rejects(job, /the run is over/);
  }
  await assert.rejects(run.pool.make(run.wave(5), {}, NOW), /the run is over/);
});

test('a maker that cannot open the archive is said so, and once none is left every job fails', async () => {
  const run = fakeMakers(1);
  const job = run.pool.make(run.wave(1), {}, NOW);
  run.say(0, { type: 'failed', message: 'the maker could not open the archive' });
  assert.deepEqual(run.problems, ['a maker could not start: the maker could not open the archive']);
  await assert.rejects(job, /every maker stopped/);
});

test('makers handed back serve the next run, and what they answer for the last one is not taken for it', async () => {
  const run = fakeMakers(1);
  run.ready();
  const old = run.pool.make(run.wave(1), { bytes: true }, NOW);
  const oldJob = run.workers[0].sent.at(-1);
  const oldOpen = run.workers[0].sent[0];
  const workers = run.pool.release();
  await assert.rejects(old, (error) => error.name === 'RunOver');
  assert.deepEqual(workers, run.workers, 'a live maker is handed back, not ended');
  assert.ok(!run.workers[0].terminated);
  const next = startMakers(workers, { size: 20 }, () => {});
  const open = run.workers[0].sent.at(-1);
  assert.equal(open.type, 'open');
  assert.notEqual(open.run, oldOpen.run);
  const made = next.make(run.wave(2), { bytes: true }, NOW);
  // The last run's answer comes first: it is not this run's.
  run.workers[0].onmessage({ data: { type: 'made', id: oldJob.id, run: oldOpen.run, crc: 1 } });
  run.workers[0].onmessage({ data: { type: 'ready', run: open.run } });
  const job = run.workers[0].sent.at(-1);
  assert.equal(job.wave.frame, 2);
  run.workers[0].onmessage({ data: { type: 'made', id: job.id, run: open.run, crc: 2 } });
  assert.equal((await made).crc, 2);
  next.stop();
  assert.ok(run.workers[0].terminated);
});
