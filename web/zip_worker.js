// The zip worker: takes each file the tool's worker finishes, with its bytes, works out its
// CRC-32 and the envelope of its waveform thumbnail (envelope.js) and adds it to a stored zip
// (zip.js; both written in before this script) while the tool goes on. Each batch of the zip
// goes to the page as soon as it is a Blob, with where each of its files lies in it, so that
// the page can play, save and zip again any one of them; at the end the page gets the whole
// zip as one Blob.
'use strict';

// The batches' entries as the page needs them: the file's number, its entry (for zips of some
// of the files), its bytes as a Blob of their own and its thumbnail's envelope. The Blob is a
// slice made here, as soon as the batch is one: Chromium moves the blobs of a page to disk once
// they pass a few hundred MiB, and for some seconds refuses to read a slice made after that had
// begun, where one made before reads as ever.
function described(entry, blob) {
  const { id, name, size, crc, time, date, start, length, dataStart, envelope } = entry;
  return {
    id, entry: { name, size, crc, time, date, start, length }, envelope,
    data: blob.slice(dataStart, dataStart + size, 'audio/wav'),
  };
}

// Columns of the page's thumbnails, as the page says at the start.
let columns = 0;

const zip = zipBegin((blob, batchEntries) => {
  self.postMessage({ type: 'batch', files: batchEntries.filter((entry) => entry.live).map((entry) => described(entry, blob)) });
});
// Entries by the number the tool's worker gave their file, for the drops.
const entries = new Map();
// Milliseconds spent on the messages so far.
let busy = 0;

// A message from the tool's worker: a finished file, a file dropped again, or the end.
function take(message) {
  if (message.type === 'file') {
    const { bytes } = message;
    // The entry's number and envelope go in with it: the batch it fills is handed on at once.
    const details = { id: message.id, envelope: wavEnvelope(bytes, columns) };
    entries.set(message.id, zipAdd(zip, message.name, bytes, crc32(bytes), message.modified, details));
  } else if (message.type === 'drop') {
    const entry = entries.get(message.id);
    if (entry) {
      zipDrop(zip, entry);
    }
  } else if (message.type === 'end') {
    const blob = zipEnd(zip);
    const live = zip.entries.filter((entry) => entry.live);
    self.postMessage({
      type: 'zip', zip: blob, files: live.length, bytes: live.reduce((sum, entry) => sum + entry.size, 0),
      busy,
    });
  }
}

self.onmessage = (event) => {
  // A stopped run: the files gathered so far go to the page in a last batch.
  if (event.data.type === 'seal') {
    zipSeal(zip);
    self.postMessage({ type: 'sealed' });
    return;
  }
  if (event.data.type !== 'start') {
    return;
  }
  columns = event.data.columns;
  event.data.port.onmessage = (portEvent) => {
    const start = performance.now();
    try {
      take(portEvent.data);
      busy += performance.now() - start;
    } catch (error) {
      self.postMessage({ type: 'failed', message: error instanceof Error ? error.message : String(error) });
    }
  };
};
