// A run in several workers put together, under node, with workers played by the test: the count
// of workers, each byte of output and each record taken from whichever worker gets there first,
// files from every worker, the run's end when the workers agree, when one ends earlier and when
// they differ for no reason, a worker that fails, and a stop.

import test from 'node:test';
import assert from 'node:assert/strict';

import { packRecords } from '../records.js';
import { runInWorkers, workerCount } from '../run.js';

const STDOUT = 1;
const STDERR = 2;
const bytes = (text) => new TextEncoder().encode(text);
const text = (pieces) => new TextDecoder().decode(Buffer.concat(pieces.map((piece) => Buffer.from(piece))));

// Workers that do what the test says, and what the run told the page.
function fakeRun(count) {
  const workers = Array.from({ length: count }, () => ({
    sent: [], terminated: false,
    postMessage(message) { this.sent.push(message); },
    terminate() { this.terminated = true; },
  }));
  const told = { output: { [STDOUT]: [], [STDERR]: [] }, sounds: [], visited: [], files: [], removed: [], done: [], failed: [], problems: [] };
  const control = runInWorkers(workers, { size: 10 }, 'a.brsar', 144, {
    output: (stream, chunk) => told.output[stream].push(chunk),
    sounds: (records) => told.sounds.push(records.map((record) => record.index)),
    visited: (n) => told.visited.push(n),
    file: (made) => told.files.push(made.index),
    removed: (index) => told.removed.push(index),
    done: (result) => told.done.push(result),
    failed: (message) => told.failed.push(message),
    problem: (problem) => told.problems.push(problem),
  });
  const say = (k, data) => workers[k].onmessage({ data });
  const output = (k, { sounds = [], ...fields }) => say(k, {
    type: 'output', pieces: [], files: [], removed: [], visited: 0, ...fields,
    records: sounds.length === 0 ? null : packRecords(sounds),
  });
  const record = (index) => ({ index, line: `P/G/S${index}`, notes: ['a, "b"], {c}'] });
  const done = (k, fields) => say(k, {
    type: 'done', status: 0, visited: 3, times: { load: 1, tool: 10 + k, crc: 1, envelope: 2 }, archiveReads: 2, archiveLargestBlock: 1024,
    archiveFailure: null, stdout: { crc: 7, length: 30 }, stderr: { crc: 0, length: 0 }, ...fields,
  });
  return { workers, told, control, say, output, record, done };
}

test('the count of workers: one a core, at most 8, or as the address asks', () => {
  const cases = [
    ['', 16, 8], ['', 2, 2], ['', 1, 1], ['', 0, 1], ['', undefined, 1],
    ['?workers=1', 16, 1], ['?workers=3', 1, 3], ['?workers=20', 4, 8], ['?workers=0', 4, 4], ['?workers=x', 4, 4],
    ['?workers=2.5', 4, 4],
  ];
  for (const [search, cores, expected] of cases) {
    assert.equal(workerCount(search, cores), expected, `${search} on ${cores} cores`);
  }
});

test('the shares: every worker decodes a share, but with 8 workers one only walks', () => {
  const sent = (count) => fakeRun(count).workers.map((worker) => `${worker.sent[0].share}/${worker.sent[0].shares}`).join(' ');
  assert.equal(sent(1), '0/1');
  assert.equal(sent(4), '0/4 1/4 2/4 3/4');
  assert.equal(sent(7), '0/7 1/7 2/7 3/7 4/7 5/7 6/7');
  assert.equal(sent(8), '-1/7 0/7 1/7 2/7 3/7 4/7 5/7 6/7');
});

test('each worker is given its share, and the output, records and count come from whoever is first', () => {
  const run = fakeRun(2);
  assert.deepEqual(run.workers.map((worker) => [worker.sent[0].share, worker.sent[0].shares, worker.sent[0].columns]), [[0, 2, 144], [1, 2, 144]]);
  run.output(1, { pieces: [{ stream: STDOUT, at: 0, bytes: bytes('Hello, wor') }], sounds: [0, 1, 2].map(run.record), visited: 3 });
  run.output(0, { pieces: [{ stream: STDOUT, at: 0, bytes: bytes('Hello, world!\n') }, { stream: STDERR, at: 0, bytes: bytes('oops\n') }],
    sounds: [0, 1].map(run.record), visited: 2 });
  run.output(1, { pieces: [{ stream: STDOUT, at: 10, bytes: bytes('ld!\nBye') }], sounds: [3, 4].map(run.record), visited: 5 });
  run.output(0, { sounds: [2, 3, 4, 5].map(run.record), visited: 6 });
  assert.equal(text(run.told.output[STDOUT]), 'Hello, world!\nBye');
  assert.equal(text(run.told.output[STDERR]), 'oops\n');
  assert.deepEqual(run.told.sounds, [[0, 1, 2], [3, 4], [5]]);
  assert.deepEqual(run.told.visited, [3, 5, 6]);
});

test('files come from every worker, and a file removed again is said so', () => {
  const run = fakeRun(3);
  run.output(2, { files: [{ index: 4 }, { index: 7 }] });
  run.output(0, { files: [{ index: 1 }], removed: [1] });
  run.output(1, { files: [{ index: 2 }] });
  assert.deepEqual(run.told.files, [4, 7, 1, 2]);
  assert.deepEqual(run.told.removed, [1]);
});

test('workers that agree end as one run, once all of them have ended', () => {
  const run = fakeRun(3);
  run.done(2);
  run.done(0);
  assert.deepEqual(run.told.done, [], 'not before every worker has ended');
  run.done(1, { archiveLargestBlock: 4096 });
  assert.equal(run.told.done.length, 1);
  const [result] = run.told.done;
  assert.deepEqual([result.status, result.visited, result.workers, result.reads, result.archiveLargestBlock, result.times.tool],
                   [0, 3, 3, 6, 4096, 12]);
  assert.equal(result.ended, undefined);
  assert.deepEqual(run.told.problems, []);
  assert.ok(run.workers.every((worker) => worker.terminated));
});

test('a worker whose run ended earlier than the others\' ends the run there, with its output', () => {
  const run = fakeRun(3);
  run.output(1, { pieces: [{ stream: STDERR, at: 0, bytes: bytes('error writing P/G/S2.wav\n') }] });
  run.done(0, { visited: 5 });
  run.done(1, { status: 1, visited: 3, stderr: { crc: 9, length: 25 } });
  run.done(2, { visited: 5 });
  const [result] = run.told.done;
  assert.equal(result.status, 1);
  assert.equal(result.ended.index, 2, 'the run ends at the sound where that worker stopped');
  assert.equal(text(result.ended.pieces.map((piece) => piece.bytes)), 'error writing P/G/S2.wav\n');
  assert.deepEqual(run.told.problems, [], 'a worker that ran out of memory where others did not is no fault of the page');
});

test('workers whose runs differ for no reason are a problem for the console', () => {
  const run = fakeRun(2);
  run.done(0);
  run.done(1, { stdout: { crc: 8, length: 30 } });
  assert.equal(run.told.problems.length, 1);
  assert.match(run.told.problems[0], /the workers' runs differ/);
});

test('a worker that fails fails the run and ends every worker; a stop ends them too, and nothing comes after', () => {
  const failing = fakeRun(2);
  failing.say(1, { type: 'failed', message: 'out of memory', runtime: 'abort' });
  assert.deepEqual(failing.told.failed, ['out of memory; abort']);
  assert.ok(failing.workers.every((worker) => worker.terminated));
  failing.output(0, { sounds: [0].map(failing.record) });
  failing.done(0);
  assert.deepEqual([failing.told.sounds, failing.told.done], [[], []]);

  const stopped = fakeRun(2);
  stopped.control.stop();
  assert.ok(stopped.workers.every((worker) => worker.terminated));
  stopped.output(0, { sounds: [0].map(stopped.record) });
  assert.deepEqual(stopped.told.sounds, []);

  const crashed = fakeRun(2);
  let prevented = false;
  crashed.workers[0].onerror({ message: 'RuntimeError: unreachable', preventDefault: () => { prevented = true; } });
  assert.deepEqual(crashed.told.failed, ['RuntimeError: unreachable']);
  assert.ok(prevented);
});
