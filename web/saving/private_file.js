// Files of the origin's private file system written part by part, as a save of a large zip or
// file needs where the browser has no picker to write to. A browser that gives such a file a
// writable stream (FileSystemFileHandle.createWritable) is written to directly; one that gives
// only a sync access handle in a worker (Safari before 26) through a worker of the page's
// (private_file_worker.js), made from the page's own text like its other workers.

// The worker's script, in the page under this id.
const WORKER_SOURCE = 'private-file-worker-source';

const hasDirectory = () => typeof navigator.storage?.getDirectory === 'function';
const hasWritable = () => typeof window.FileSystemFileHandle === 'function' && typeof FileSystemFileHandle.prototype.createWritable === 'function';

// A worker of the page's for the files written through sync access handles, made when first
// wanted, with its messages' answers: ask(message) gives a promise that fails with the worker's
// reason.
let worker = null;
function privateWorker() {
  if (worker === null) {
    const source = document.getElementById(WORKER_SOURCE).textContent;
    const made = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const waiting = new Map();
    let nextId = 1;
    made.onmessage = ({ data }) => {
      const answer = waiting.get(data.id);
      waiting.delete(data.id);
      if (data.failure === undefined) {
        answer?.resolve();
      } else {
        answer?.reject(new Error(data.failure));
      }
    };
    worker = {
      ask: (message, transfer = []) => new Promise((resolve, reject) => {
        const id = nextId++;
        waiting.set(id, { resolve, reject });
        made.postMessage({ ...message, id }, transfer);
      }),
    };
  }
  return worker;
}

// A file of the private file system written through the worker, as a writable stream is:
// write(bytes) (a copy goes, so that bytes stay the caller's), close(), abort() (the file goes).
async function workerWritable(name) {
  const { ask } = privateWorker();
  await ask({ type: 'open', name });
  return {
    write: (bytes) => {
      const copy = bytes.slice();
      return ask({ type: 'write', bytes: copy }, [copy.buffer]);
    },
    close: () => ask({ type: 'close' }),
    abort: () => ask({ type: 'drop' }),
  };
}

// How this browser writes a private file part by part: 'stream', 'worker', or null where it
// cannot (no private file system, or a worker that cannot open a file there: found out once, by
// opening one).
let way;
export async function privateWay() {
  if (way === undefined) {
    way = null;
    if (hasDirectory() && hasWritable()) {
      way = 'stream';
    } else if (hasDirectory()) {
      try {
        const probe = `wavsift-probe-${Date.now()}`;
        const writable = await workerWritable(probe);
        await writable.abort();
        way = 'worker';
      } catch {
        way = null;
      }
    }
  }
  return way;
}

// A writable of the private file system's file called name (made anew), and its handle, whose
// file is the one written once it is closed; null where the browser cannot write one part by part.
export async function openPrivate(name) {
  const how = await privateWay();
  if (how === null) {
    return null;
  }
  const directory = await navigator.storage.getDirectory();
  if (how === 'stream') {
    const handle = await directory.getFileHandle(name, { create: true });
    return { directory, handle, writable: await handle.createWritable() };
  }
  const writable = await workerWritable(name);
  return { directory, handle: await directory.getFileHandle(name), writable };
}
