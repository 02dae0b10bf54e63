// A worker that writes one file of the origin's private file system at a time through a sync
// access handle: the way a browser without a writable stream for such a file (Safari before it
// had one) still lets a page write it part by part. The page (private_file.js) opens the file,
// writes its pieces one after the other, and closes or drops it; each message is answered once
// it is done, with its id.

let access = null;
let written = 0;
let name = null;

async function handle(data) {
  if (data.type === 'open') {
    const directory = await navigator.storage.getDirectory();
    const file = await directory.getFileHandle(data.name, { create: true });
    access = await file.createSyncAccessHandle();
    access.truncate(0);
    written = 0;
    name = data.name;
  } else if (data.type === 'write') {
    const { bytes } = data;
    for (let done = 0; done < bytes.length;) {
      const count = access.write(bytes.subarray(done), { at: written + done });
      if (count <= 0) {
        throw new Error('the private file system took no more bytes');
      }
      done += count;
    }
    written += bytes.length;
  } else if (data.type === 'close' || data.type === 'drop') {
    access?.flush();
    access?.close();
    access = null;
    if (data.type === 'drop' && name !== null) {
      const directory = await navigator.storage.getDirectory();
      await directory.removeEntry(name).catch(() => {});
    }
    name = null;
  }
}

// One message at a time, in the order they came.
let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(() => handle(data)).then(
    () => self.postMessage({ id: data.id }),
    (error) => self.postMessage({ id: data.id, failure: error instanceof Error ? `${error.name}: ${error.message}` : String(error) }));
};
