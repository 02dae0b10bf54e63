// The makers of a run: tool workers that keep the picked archive open and make its WAV files when
// the page wants them (maker.js). The page asks for what it wants of a file (its bytes, CRC-32,
// thumbnail, large waveform) at one of three priorities: what the user wants now, the
// thumbnails near the view, and files being saved. Each maker makes one file at a time, the most
// wanted first, with a few more on their way to it; a file too large to be handed over whole
// goes in parts from one maker.

import { servePageReads } from './page_reads.js';

// Jobs a maker is given ahead of the one it is on, and the files to be saved another maker must
// have waiting before an idle maker takes one of them.
export const JOBS_AHEAD = 8;
const STEAL_BACKLOG = 4;

// The most makers a run takes by default, and the most the page's address may ask for.
const MOST_MAKERS = 4;
const MOST_ASKED = 8;

// The stretches of the archive that files wanted in runs are shared out by, and how far a maker
// reads ahead for the thumbnails near the view and for files saved one after the other.
const SHARE_BYTES = 4 * 1024 * 1024;
export const VIEW_AHEAD = 256 * 1024;
export const SAVE_AHEAD = 1024 * 1024;


// What a job fails with once its run is over: nothing anyone need be told of.
export class RunOver extends Error {
  constructor() {
    super('the run is over');
    this.name = 'RunOver';
  }
}

// Priorities, the most wanted first.
export const NOW = 0;
export const VIEW = 1;
export const SAVE = 2;
const PRIORITIES = 3;

// The count of makers: the page's address may ask for some (?workers=N, at most MOST_ASKED),
// else one for each of the machine's cores but the walker's and the page's, at least one and
// at most MOST_MAKERS: the run is the walk, and the makers only make what is wanted.
export function makerCount(search, cores) {
  const asked = Number(new URLSearchParams(search).get('workers'));
  if (Number.isInteger(asked) && asked > 0) {
    return Math.min(MOST_ASKED, asked);
  }
  return Math.max(1, Math.min(MOST_MAKERS, Math.floor(cores || 1) - 2));
}

// The count of makers a save shares its files out among: as many as the page's address asks for
// (?workers=N), else one for each of the machine's cores but the page's, at least two (the walk
// is over by then, and a save keeps every maker busy) and at most MOST_SAVE_MAKERS. The whole zip
// of the 256 MiB bench archive in Chromium on eight cores took 1.73 s with two makers, 1.26 s with
// three, 1.08 s with four, 0.92 s with six and 0.94 s with eight, each holding some 50 MiB.
const MOST_SAVE_MAKERS = 4;
export function saveMakerCount(search, cores) {
  const asked = Number(new URLSearchParams(search).get('workers'));
  if (Number.isInteger(asked) && asked > 0) {
    return Math.min(MOST_ASKED, asked);
  }
  return Math.max(2, Math.min(MOST_SAVE_MAKERS, Math.floor(cores || 1) - 1));
}

// The runs of a page, each with a number of its own, which a maker's answers carry.
let runs = 0;

// Gives the makers in workers (tool workers started from the tool worker's script, or kept from
// the last run) the picked file, for a run of their own: what they answer for another run is
// not this run's. problem(text) is told what a maker meets beside its work. With readsByPage,
// the page reads the file for each maker (see page_reads.js), until the run is over. A save
// takes saveCount makers, spawn() starting those there are not yet; they end with the run.
export function startMakers(workers, file, problem = () => {}, readsByPage = false, { spawn = null, saveCount = workers.length } = {}) {
  const run = ++runs;
  const makers = [];
  // The makers beyond those given, started for a save.
  const extra = new Set();
  const queues = Array.from({ length: PRIORITIES }, () => []);
  let nextId = 1;
  let over = false;
  // Files made, and the largest block of the archive a maker read.
  const pool = { made: 0, largest: 0 };
  // The maker of each file's memory handed over.
  const madeBy = new WeakMap();

  // The next job for maker: the most wanted of its own (the parts of a file it hands over, the
  // files saved from its stretches) and the shared ones; a job no longer wanted is let go.
  function takeJob(maker) {
    // The first job of list (at most priority) still wanted, taken out of it.
    const first = (list, priority) => {
      for (let k = 0; k < list.length; k++) {
        const job = list[k];
        if (job.priority !== priority) {
          continue;
        }
        list.splice(k--, 1);
        if (job.wanted === undefined || job.wanted()) {
          return job;
        }
        job.resolve(null);
      }
      return null;
    };
    for (let priority = 0; priority < PRIORITIES; priority++) {
      const job = first(maker.own, priority) ?? first(queues[priority], priority);
      if (job !== null) {
        return job;
      }
    }
    // A maker with nothing of its own takes a file to be saved from the one with the most
    // waiting, once that one has a backlog: its stretch is read here too, but no maker waits
    // long while another works through a backlog.
    if (!savers().includes(maker)) {
      return null;
    }
    const busiest = makers.filter((other) => other !== maker && !other.dead)
      .reduce((best, other) => (waitingToSave(other) > waitingToSave(best ?? other) ? other : best ?? other), null);
    if (busiest !== null && waitingToSave(busiest) > STEAL_BACKLOG) {
      const at = busiest.own.findIndex((job) => job.priority === SAVE && job.message.type === 'make');
      return busiest.own.splice(at, 1)[0];
    }
    return null;
  }

  // The makers that make the files being saved: saveCount of them, those missing started now
  // (they take their first jobs once they are ready).
  const alive = () => makers.filter((maker) => !maker.dead);
  const savers = () => {
    while (spawn !== null && !over && alive().length < saveCount) {
      extra.add(addMaker(spawn()));
    }
    return alive().slice(0, saveCount);
  };

  // The files to be saved waiting in maker's own queue.
  function waitingToSave(maker) {
    return maker.own.reduce((count, job) => count + (job.priority === SAVE && job.message.type === 'make' ? 1 : 0), 0);
  }

  // Each maker is given a few jobs ahead, so that it goes from one to the next without waiting
  // for the page's thread, which is busy while a run goes on (a maker that could only be given
  // its next job once its last answer had come back idled for tens of milliseconds between jobs
  // of one or two).
  function dispatch() {
    for (const maker of makers) {
      while (maker.ready && !maker.dead && maker.sent.length < JOBS_AHEAD) {
        const job = takeJob(maker);
        if (job === null) {
          break;
        }
        maker.sent.push(job);
        maker.worker.postMessage(job.message);
      }
    }
  }

  // Every job waiting or under way fails with error (the makers are gone).
  function failAll(error) {
    for (const maker of makers) {
      for (const job of [...maker.sent, ...maker.own]) {
        job.reject(error);
      }
      maker.sent = [];
      maker.own = [];
    }
    for (const queue of queues) {
      for (const job of queue.splice(0)) {
        job.reject(error);
      }
    }
  }

  // A maker that stopped: its jobs fail, and once none is left, every job does.
  function lose(maker, message) {
    maker.dead = true;
    for (const job of [...maker.sent.splice(0), ...maker.own.splice(0)]) {
      job.reject(new Error(message));
    }
    if (makers.every((other) => other.dead)) {
      failAll(new Error(`every maker stopped (${message})`));
    }
  }

  // A maker of worker, opened for this run.
  function addMaker(worker) {
    const maker = { worker, ready: false, dead: false, sent: [], own: [], reads: 0, pageReads: null };
    makers.push(maker);
    maker.worker.onmessage = ({ data }) => {
      if (over) {
        return;
      }
      if (data.type === 'problem') {
        problem(data.text);
        return;
      }
      if (data.run !== run) {
        return;
      }
      if (data.type === 'ready') {
        maker.ready = true;
      } else if (data.type === 'failed' && data.id === undefined) {
        // The maker could not open the archive: the others go on.
        problem(`a maker could not start: ${data.message}`);
        lose(maker, data.message);
      } else if (data.type === 'piece') {
        // A piece of the run of a save under way: the job the maker is on, its first unanswered.
        madeBy.set(data.bytes.buffer, maker);
        maker.sent[0]?.onPiece?.(data);
        return;
      } else if (data.type === 'made' || data.type === 'failed') {
        // A maker answers its jobs in the order it was given them.
        const job = maker.sent.shift();
        maker.reads = data.reads ?? maker.reads;
        pool.largest = Math.max(pool.largest, data.largest ?? 0);
        if (data.type === 'made') {
          pool.made++;
          if (data.bytes !== undefined) {
            madeBy.set(data.bytes.buffer, maker);
          }
          job?.resolve(data);
        } else {
          job?.reject(new Error(data.message));
        }
      }
      dispatch();
    };
    maker.worker.onerror = (event) => {
      event.preventDefault();
      lose(maker, event.message || 'a maker stopped');
      dispatch();
    };
    if (readsByPage) {
      maker.pageReads = servePageReads(file);
      maker.worker.postMessage({ type: 'open', file, run, reads: maker.pageReads.port }, [maker.pageReads.port]);
    } else {
      maker.worker.postMessage({ type: 'open', file, run });
    }
    return maker;
  }
  workers.forEach(addMaker);

  // A job: the message for a maker, and the promise of its answer.
  function job(message, priority, wanted) {
    let resolve;
    let reject;
    const promise = new Promise((yes, no) => {
      resolve = yes;
      reject = no;
    });
    return { promise, entry: { message: { ...message, id: nextId++ }, priority, wanted, resolve, reject } };
  }

  // Makes wave's file ({ frame, samples, rate, coefficients }) and gives what want asks of it
  // ({ bytes, crc, columns, packed, ahead }: see maker.js); null when wanted() says, as its turn
  // comes, that it is no longer wanted. Files wanted in runs (the thumbnails near the view, the
  // files saved one after the other) go to the maker whose stretches of the archive their frames
  // lie in (SHARE_BYTES each, in turn), which reads ahead along them (want.ahead): each maker
  // then reads its own part of the archive, in few reads.
  pool.make = (wave, want, priority = NOW, wanted = undefined) => {
    if (over) {
      return Promise.reject(new RunOver());
    }
    const candidates = priority === SAVE ? savers() : alive();
    const stretch = Math.floor(wave.frame / SHARE_BYTES);
    const { promise, entry } = job({ type: 'make', wave, want }, priority, wanted);
    if (want.ahead > 0 && candidates.length > 0) {
      candidates[stretch % candidates.length].own.push(entry);
    } else {
      queues[priority].push(entry);
    }
    dispatch();
    return promise;
  };

  // A run of a save's files from the maker in lane (of the savers, taken in turn): files
  // ({ wave, header }: see maker.js's segment), made in their order, each piece handed to
  // onPiece({ bytes, ranges }) as it comes; a promise of the files' CRC-32s. drop() stops the
  // run where it is (it then answers with the CRC-32s of the files made).
  pool.segment = (files, onPiece, lane) => {
    if (over) {
      return { done: Promise.reject(new RunOver()), drop: () => {} };
    }
    const makersForSave = savers();
    const maker = makersForSave[lane % makersForSave.length];
    if (maker === undefined) {
      return { done: Promise.reject(new Error('the makers are gone')), drop: () => {} };
    }
    const { promise, entry } = job({ type: 'segment', files }, SAVE);
    entry.onPiece = onPiece;
    maker.own.push(entry);
    dispatch();
    return {
      done: promise.then((answer) => answer.crcs),
      drop: () => {
        if (!maker.dead && !over) {
          maker.worker.postMessage({ type: 'drop', id: entry.message.id });
        }
      },
    };
  };
  // How many makers a save's runs are shared out among.
  pool.saveLanes = () => savers().length;

  // Wave's file in parts, from one maker: next(length) gives the next bytes ({ bytes, done, crc },
  // the CRC-32 once done), close() lets the rest go.
  pool.parts = (wave, priority = SAVE) => {
    const living = alive();
    // The maker with the least to do.
    const maker = living.reduce((best, candidate) => (candidate.own.length < best.own.length ? candidate : best), living[0]);
    const id = nextId++;
    let done = false;
    return {
      next(length) {
        if (over) {
          return Promise.reject(new RunOver());
        }
        if (maker === undefined || maker.dead) {
          return Promise.reject(new Error('the makers are gone'));
        }
        const { promise, entry } = job({ type: 'part', wave, length }, priority);
        entry.message.id = id;
        maker.own.push(entry);
        dispatch();
        return promise.then((part) => {
          done = part.done;
          return part;
        });
      },
      close() {
        if (!done && !over && maker !== undefined && !maker.dead) {
          maker.worker.postMessage({ type: 'close', id });
        }
      },
    };
  };

  // A file's bytes the page has done with go back to the maker that made them, which makes its
  // next files in their memory (each maker makes files from stretches of its own, and so of
  // lengths of its own): bytes that start their buffer, not kept anywhere else.
  pool.spare = (bytes) => {
    const maker = madeBy.get(bytes.buffer);
    if (over || maker === undefined || maker.dead || bytes.byteOffset !== 0 || bytes.buffer.detached) {
      return;
    }
    maker.worker.postMessage({ type: 'spare', buffer: bytes.buffer }, [bytes.buffer]);
  };

  // Jobs waiting and under way.
  pool.pending = () => queues.reduce((sum, queue) => sum + queue.length, 0) + makers.reduce((sum, maker) => sum + maker.own.length + maker.sent.length, 0);

  // The run is over: what waits for the makers fails, and they are handed back, those that can
  // serve the next run (the others end).
  pool.release = () => {
    if (!over) {
      over = true;
      failAll(new RunOver());
    }
    // Those that stopped end, and so do those started for a save: the next run has its own.
    for (const maker of makers.filter((candidate) => candidate.dead || extra.has(candidate))) {
      maker.worker.terminate();
    }
    return alive().filter((maker) => !extra.has(maker)).map((maker) => maker.worker);
  };

  // The makers end, and what waits for them fails.
  pool.stop = () => {
    pool.release();
    for (const maker of makers) {
      maker.worker.terminate();
    }
  };
  pool.count = makers.length;
  // Reads of the picked file the makers made.
  pool.reads = () => makers.reduce((sum, maker) => sum + maker.reads, 0);
  return pool;
}
