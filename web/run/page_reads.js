// Reads of the picked file that the page makes for a tool worker that cannot make them itself.
// WebKit gives a page opened from disk the picked file, but none of its workers can read a Blob
// (FileReaderSync, Blob.arrayBuffer() and Blob.stream() all fail, even for a Blob made in memory),
// while an ArrayBuffer posted to a worker arrives whole. Where a worker finds that it cannot read
// the file and the page can, the page reads each stretch the worker asks for and hands it over;
// it keeps none of it.

// The page's side, for one worker: a port to hand the worker (transferred in its message), on
// which each { id, start, end } asked is answered with { id, bytes } (the file's bytes from start
// to end, or to its end) or { id, failure } (why the browser could not read them). close() ends
// the service.
export function servePageReads(file) {
  const channel = new MessageChannel();
  channel.port1.onmessage = async ({ data }) => {
    const { id, start, end } = data;
    let answer;
    try {
      const buffer = await file.slice(start, end).arrayBuffer();
      answer = { id, bytes: new Uint8Array(buffer) };
    } catch (error) {
      answer = { id, failure: error instanceof Error ? `${error.name}: ${error.message}` : String(error) };
    }
    channel.port1.postMessage(answer, answer.bytes === undefined ? [] : [answer.bytes.buffer]);
  };
  return { port: channel.port2, close: () => channel.port1.close() };
}

// The worker's side: a function that asks the page, through port, for the file's bytes from
// start to end, and gives a promise of { bytes } or { failure }.
export function pageReader(port) {
  let nextId = 1;
  const waiting = new Map();
  port.onmessage = ({ data }) => {
    const answered = waiting.get(data.id);
    waiting.delete(data.id);
    answered?.(data);
  };
  return (start, end) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    port.postMessage({ id, start, end });
  });
}

// Whether the page itself can read file (its first byte, or nothing of an empty file).
export async function pageCanRead(file) {
  try {
    await file.slice(0, 1).arrayBuffer();
    return true;
  } catch {
    return false;
  }
}
