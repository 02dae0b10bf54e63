// One run of the tool in several workers at once, put together as one. Every worker runs the
// whole tool on the same picked file (the same walk, checks, notes, messages and exit status),
// and decodes and writes only its own share of the sounds (with many workers, one has no share
// and only walks). The page takes each byte of the report and the messages, each sound's record
// and the count of sounds visited from whichever worker has got there first, and each file from
// the worker whose share it is. A worker whose run ends where the others' go on (the memory for
// a file could not be had) ends the run there for all, as the tool would have ended there.

import { freshRecords } from './records.js';

// The most workers a run takes, and how many it takes by default: one for each of the
// machine's cores, up to the most.
const MOST_WORKERS = 8;
// With this many workers or more, one of them decodes nothing: it only walks, ahead of the
// others, so that the list comes at the walk's own pace, and the others share the frames. (On
// the 256 MiB bench archive with 8 workers, every row was in 0.3 to 0.45 s sooner and the run
// took no longer; with 4, the rows came 1.0 to 1.4 s sooner but the run took 13 to 15% longer.)
export const WALKER_LEAST = 8;

// The share of worker k of count: { share, shares }, share -1 for the one that only walks.
export function shareOf(k, count) {
  if (count < WALKER_LEAST) {
    return { share: k, shares: count };
  }
  return { share: k - 1, shares: count - 1 };
}

// The count of workers: the page's address may ask for some (?workers=N), else one for each of
// the machine's cores; at least one, at most MOST_WORKERS.
export function workerCount(search, cores) {
  const asked = Number(new URLSearchParams(search).get('workers'));
  const count = Number.isInteger(asked) && asked > 0 ? asked : Math.floor(cores || 1);
  return Math.max(1, Math.min(MOST_WORKERS, count));
}

// Runs the tool on file, called name, in the given workers (started from the tool worker's
// script, none of them used before), and tells hooks what comes:
//   output(stream, bytes)  bytes of standard output (1) or standard error (2) in order, as the
//                          first worker gets to them;
//   sounds(records)        the records of sounds whose part of the report is over, in order;
//   visited(count)         the count of sound entries the walk has come to;
//   file(file)             a file of some worker's share ({ index (its sound), path, bytes, crc,
//                          envelope, modified });
//   removed(index)         the file of sound index was removed again;
//   done(result)           every worker has ended: the status and facts of the run, and when
//                          one of them ended earlier than the others, the output it ended with
//                          ({ ended: { index, pieces } });
//   failed(message)        a worker failed outside the tool's own run;
//   problem(text)          something a worker met beside the run, for the console.
// Returns the run's control: stop() ends every worker at once.
export function runInWorkers(workers, file, name, columns, hooks) {
  const count = workers.length;
  // What has been handed on of each stream, and each worker's pieces, kept for an end that
  // differs from the others'.
  const shown = { 1: 0, 2: 0 };
  const pieces = workers.map(() => []);
  const results = new Array(count).fill(null);
  let nextRecord = 0;
  let visited = 0;
  let over = false;

  const stop = () => {
    over = true;
    for (const worker of workers) {
      worker.terminate();
    }
  };

  const fail = (message) => {
    if (!over) {
      stop();
      hooks.failed(message);
    }
  };

  // Every worker has ended: one run, or the run as the worker that ended first ended it.
  const finish = () => {
    stop();
    const first = results.reduce((best, result, k) => (result.visited < results[best].visited ? k : best), 0);
    const same = results.every((result) => result.status === results[0].status && result.visited === results[0].visited &&
      result.stdout.crc === results[0].stdout.crc && result.stdout.length === results[0].stdout.length &&
      result.stderr.crc === results[0].stderr.crc && result.stderr.length === results[0].stderr.length);
    const result = { ...results[first], workers: count, reads: results.reduce((sum, r) => sum + r.archiveReads, 0) };
    result.archiveLargestBlock = Math.max(...results.map((r) => r.archiveLargestBlock));
    result.archiveFailure = results.find((r) => r.archiveFailure !== null)?.archiveFailure ?? null;
    const most = (key) => Math.max(...results.map((r) => r.times[key]));
    result.times = { load: most('load'), tool: most('tool'), crc: most('crc'), envelope: most('envelope') };
    if (!same) {
      // The worker that stopped where the others went on ended the run there; runs that differ
      // otherwise are a fault of the page's.
      const early = results[first];
      if (early.status === 0 || !results.some((r) => r.visited > early.visited)) {
        hooks.problem(`the workers' runs differ: ${results.map((r) => `status ${r.status} after ${r.visited} sounds, ` +
          `${r.stdout.length} + ${r.stderr.length} bytes`).join('; ')}`);
      }
      result.ended = { index: early.visited - 1, pieces: pieces[first] };
    }
    hooks.done(result);
  };

  workers.forEach((worker, k) => {
    worker.onmessage = ({ data }) => {
      if (over) {
        return;
      }
      if (data.type === 'output') {
        for (const piece of data.pieces) {
          pieces[k].push(piece);
          const end = piece.at + piece.bytes.length;
          if (end > shown[piece.stream]) {
            hooks.output(piece.stream, piece.bytes.subarray(shown[piece.stream] - piece.at));
            shown[piece.stream] = end;
          }
        }
        if (data.records !== null && data.records.last >= nextRecord) {
          const fresh = freshRecords(data.records, nextRecord);
          nextRecord = data.records.last + 1;
          hooks.sounds(fresh);
        }
        for (const made of data.files) {
          hooks.file(made);
        }
        for (const index of data.removed) {
          hooks.removed(index);
        }
        if (data.visited > visited) {
          visited = data.visited;
          hooks.visited(visited);
        }
      } else if (data.type === 'done') {
        results[k] = data;
        if (results.every((result) => result !== null)) {
          finish();
        }
      } else if (data.type === 'failed') {
        fail(data.runtime ? `${data.message}; ${data.runtime}` : data.message);
      } else if (data.type === 'problem') {
        hooks.problem(data.text);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fail(event.message || 'a worker stopped');
    };
    worker.postMessage({ type: 'run', file, name, ...shareOf(k, count), columns });
  });
  return { stop };
}
