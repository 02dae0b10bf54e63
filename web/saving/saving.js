// Saving what the page makes, file by file as the makers make it, never whole in memory: a zip of
// rows' files, a single file, or every file into a folder the user picks. A zip goes to a sink
// (openSink): a Blob saved by a link when it is small; else, where the browser can, a file the
// user picks (Chromium), or a file of the origin's private file system offered as its file once
// it is complete (Firefox, Safari); where it cannot, a Blob all the same, which the page says
// first (savesPartByPart). Each save says how far it has got and can be stopped.

import { openPrivate, privateWay } from './private_file.js';
import { localHeader, zipEntry, zipLength, zipWriter } from './zip.js';
import { SAVE } from '../run/makers.js';
import { saveName, waveOf } from '../list/sound_rows.js';

const MIB = 1024 * 1024;
// The largest file saved as a Blob in memory; a larger one is written part by part.
export const IN_MEMORY_MOST = 64 * MIB;
// Writes are gathered into pieces of this size: each write to a file costs the browser a call
// into another process. A few go at once.
const PIECE_BYTES = 4 * MIB;
const WRITES_AT_ONCE = 3;
// A save's files are made in runs of this much of its output each, and each maker is given this
// many runs ahead of the one the page writes; a folder takes this many files at once.
const SEGMENT_BYTES = 8 * MIB;
const SEGMENTS_AHEAD = 2;
const FILES_AT_ONCE = 16;
// A file larger than this is made in parts of this size (its CRC-32 taken first, for a zip).
export const PART_BYTES = 8 * MIB;
// What the private file system's files of this page are called, so that old ones can go.
const PRIVATE_PREFIX = 'wavsift-saving-';

// A piece written and not kept: its memory goes back to the maker that made it, which makes its
// next pieces in it. Memory new to a worker costs a fault of the system's for each page it
// touches first: where pieces were let go of instead (Firefox), copying the files into them
// took 0.84 s of one maker's 4.0 s in the whole zip of the 256 MiB bench archive.
function giveBack(makers, bytes) {
  makers.spare(bytes);
}

// The picker's types of a zip and of a WAV file.
export const ZIP_TYPE = { description: 'Zip archive', accept: { 'application/zip': ['.zip'] } };
export const WAV_TYPE = { description: 'WAV file', accept: { 'audio/wav': ['.wav'] } };

// The browser's own ways of saving, looked up when wanted (the tests put their own in place).
const canPick = () => typeof window.showSaveFilePicker === 'function';
export const canSaveIntoFolder = () => typeof window.showDirectoryPicker === 'function';

// Whether a file larger than IN_MEMORY_MOST can be saved part by part here: to a file the user
// picks, or to one of the private file system. Where it cannot, the browser would hold the whole
// file in memory before it saves it, which the page says before it starts.
export async function savesPartByPart() {
  return canPick() || (await privateWay()) !== null;
}

// The length of the zip of rows' files.
export function zipSize(rows) {
  return zipLength(rows.map((row) => zipEntry(row.file.path, row.file.size, 0, row.file.modified)));
}

// A file saved by a link with that name, its object URL given up once the browser has had it.
export function saveBlob(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Gathers writes into pieces of PIECE_BYTES for write(piece), which may be slow: a few of them
// on their way at once, so that the writing goes on while the next files are made, each piece's
// memory used again once its write is over.
function gatherer(write) {
  const free = [];
  const writing = [];
  let piece = null;
  let used = 0;
  // Waits for the oldest write when as many are on their way as may be.
  const room = async () => {
    while (writing.length >= WRITES_AT_ONCE) {
      await writing.shift();
    }
  };
  const send = async (bytes, reuse, freed = () => {}) => {
    await room();
    const done = write(bytes).then(() => {
      if (reuse) {
        free.push(bytes.buffer);
      }
      freed();
    });
    // A write that fails is found when it is waited for.
    done.catch(() => {});
    writing.push(done);
  };
  const flush = async () => {
    if (used > 0) {
      const full = piece.subarray(0, used);
      piece = null;
      used = 0;
      await send(full, true);
    }
  };
  return {
    // Writes bytes, and says when they are free (freed()): once copied into a piece, or, for bytes
    // as long as a piece or more, written as they are, once their write is over.
    async write(bytes, freed = () => {}) {
      if (bytes.length >= PIECE_BYTES) {
        await flush();
        await send(bytes, false, freed);
        return;
      }
      if (piece !== null && used + bytes.length > PIECE_BYTES) {
        await flush();
      }
      if (piece === null) {
        piece = new Uint8Array(free.pop() ?? new ArrayBuffer(PIECE_BYTES));
      }
      piece.set(bytes, used);
      used += bytes.length;
      freed();
    },
    // Everything gathered written, and every write over.
    async flush() {
      await flush();
      await Promise.all(writing.splice(0));
    },
  };
}

// The private file system's files of earlier saves go: each was offered as a download already.
async function clearPrivate(directory, keep) {
  for await (const [name] of directory.entries()) {
    if (name.startsWith(PRIVATE_PREFIX) && name !== keep) {
      await directory.removeEntry(name).catch(() => {});
    }
  }
}

// A sink that writes to writable (a file's, in pieces gathered), then does closed() or aborted().
function writableSink(kind, writable, { closed = async () => {}, aborted = async () => {} } = {}) {
  const gathered = gatherer((bytes) => writable.write(bytes));
  return {
    kind,
    copies: true,
    write: gathered.write,
    close: async () => {
      await gathered.flush();
      await writable.close();
      await closed();
    },
    abort: async () => {
      await writable.abort().catch(() => {});
      await aborted();
    },
  };
}

// A place to write a file of size bytes called name, part by part: { kind, copies (whether a
// write's bytes are let go of: write(bytes, freed) calls freed() once they are free again),
// write(bytes, freed), close() (the file is saved), abort() (it is not) }; null when the user did
// not pick a file.
// Where the browser would keep it in memory, the caller must keep size small.
export async function openSink(name, size, type) {
  if (size > IN_MEMORY_MOST && canPick()) {
    let handle;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name, types: [type] });
    } catch (error) {
      if (error.name === 'AbortError') {
        return null;
      }
      throw error;
    }
    return writableSink('picked', await handle.createWritable());
  }
  const privateName = `${PRIVATE_PREFIX}${Date.now()}-${name}`;
  const kept = size > IN_MEMORY_MOST ? await openPrivate(privateName) : null;
  if (kept !== null) {
    const { directory, handle, writable } = kept;
    await clearPrivate(directory, privateName);
    return writableSink('private', writable, {
      closed: async () => saveBlob(await handle.getFile(), name),
      aborted: () => directory.removeEntry(privateName).catch(() => {}),
    });
  }
  const parts = [];
  return {
    kind: 'memory',
    copies: false,
    // Bytes kept are never free again.
    write: async (bytes) => {
      parts.push(bytes);
    },
    close: async () => {
      saveBlob(new Blob(parts, { type: Object.keys(type.accept)[0] }), name);
    },
    abort: async () => {
      parts.length = 0;
    },
  };
}

// The state of a save, for whoever shows it (told at once, and at each change): files and bytes
// done of their totals, whether it was stopped, and the way it goes (way: 'download' where the
// browser is handed a file to save, else it is written where the user picked). stop() ends it
// at the next file.
export function saveProgress(files, bytes, told = () => {}) {
  const stopping = [];
  const progress = {
    files, bytes, filesDone: 0, bytesDone: 0, stopped: false, way: 'picked',
    stop() {
      progress.stopped = true;
      stopping.splice(0).forEach((then) => then());
      told(progress);
    },
    // then() is called at once when the save is stopped.
    whenStopped(then) {
      stopping.push(then);
    },
    add(fileCount, byteCount) {
      progress.filesDone += fileCount;
      progress.bytesDone += byteCount;
      told(progress);
    },
  };
  told(progress);
  return progress;
}

// Writes the file of a row made in parts to write(bytes); whether it was written whole (else
// the save was stopped part of the way).
async function writeParts(row, makers, write, progress) {
  const parts = makers.parts(waveOf(row), SAVE);
  try {
    for (;;) {
      const part = await parts.next(PART_BYTES);
      await write(part.bytes);
      progress?.add(0, part.bytes.length);
      if (part.done) {
        return true;
      }
      if (progress?.stopped) {
        return false;
      }
    }
  } finally {
    parts.close();
  }
}

// The rows of a save in the order their files' frames lie in the archive (ties in the order
// given), so that each maker reads its stretches of it straight through.
function archiveOrder(rows) {
  return rows.map((row, k) => ({ row, k })).sort((a, b) => a.row.file.frame - b.row.file.frame || a.k - b.k).map(({ row }) => row);
}

// A save's runs of files ({ rows, bytes }): the rows in order, cut where a run's output passes
// SEGMENT_BYTES; a file of that length or more is a run of its own.
function segmentsOf(rows, bytesOf) {
  const segments = [];
  let current = null;
  for (const row of rows) {
    const bytes = bytesOf(row);
    if (current === null || current.bytes + bytes > SEGMENT_BYTES) {
      current = { rows: [], bytes: 0 };
      segments.push(current);
    }
    current.rows.push(row);
    current.bytes += bytes;
  }
  return segments;
}

// The runs of a save made by the makers, each by the maker of its lane, in turn, and no more
// than SEGMENTS_AHEAD runs for each maker ahead of the one the page writes: next() gives the
// next run's pieces as they come ({ pieces (an async iterator of { bytes, ranges }), done (a
// promise of its CRC-32s) }), drop() stops the runs on their way.
function madeInRuns(segments, filesOf, makers) {
  const lanes = Math.max(1, makers.saveLanes());
  const started = [];
  let next = 0;
  const start = () => {
    while (started.length < segments.length && started.length - next < lanes * SEGMENTS_AHEAD) {
      const k = started.length;
      const pieces = [];
      let wake = null;
      const run = { pieces, ended: false };
      const made = makers.segment(filesOf(segments[k]), (piece) => {
        pieces.push(piece);
        wake?.();
      }, k);
      run.made = made;
      run.done = made.done.finally(() => {
        run.ended = true;
        wake?.();
      });
      run.done.catch(() => {});
      // The pieces in order, each as soon as it has come.
      run.pieces = (async function* given() {
        for (;;) {
          if (pieces.length > 0) {
            yield pieces.shift();
          } else if (run.ended) {
            await run.done;
            return;
          } else {
            await new Promise((resolve) => {
              wake = resolve;
            });
            wake = null;
          }
        }
      }());
      started.push(run);
    }
  };
  return {
    next() {
      start();
      const run = started[next++];
      start();
      return run ?? null;
    },
    drop() {
      for (const run of started.slice(Math.max(0, next - 1))) {
        run.made.drop();
      }
    },
  };
}

// Saves the files of rows (each with a file) as the zip name, at their paths, in the order their
// frames lie in the archive: made by the makers in runs, each a few MiB of the zip (its local
// headers and files) handed over in pieces, written to a sink as they come. Returns 'saved',
// 'stopped' or 'cancelled' (no file was picked).
export async function saveZip(rows, name, { makers, told }) {
  const ordered = archiveOrder(rows);
  const entries = ordered.map((row) => zipEntry(row.file.path, row.file.size, 0, row.file.modified));
  const size = zipLength(entries);
  const sink = await openSink(name, size, ZIP_TYPE);
  if (sink === null) {
    return 'cancelled';
  }
  const progress = saveProgress(rows.length, size, told);
  progress.way = sink.kind === 'picked' ? 'picked' : 'download';
  // Each entry's local header, its CRC-32 to be written in by the maker.
  const headers = new Map(ordered.map((row, k) => [row, { header: localHeader(entries[k]), entry: entries[k] }]));
  const segments = segmentsOf(ordered, (row) => headers.get(row).header.length + row.file.size);
  const runs = madeInRuns(segments, (segment) => segment.rows.map((row) => ({ wave: waveOf(row), header: headers.get(row).header })), makers);
  progress.whenStopped(() => runs.drop());
  try {
    for (const segment of segments) {
      const run = runs.next();
      for await (const { bytes, ranges } of run.pieces) {
        if (progress.stopped) {
          break;
        }
        const { length } = bytes;
        await sink.write(bytes, () => {
          if (sink.copies) {
            giveBack(makers, bytes);
          }
        });
        progress.add(ranges.filter((range) => range.whole).length, length);
      }
      if (progress.stopped) {
        break;
      }
      const crcs = await run.done;
      segment.rows.forEach((row, k) => {
        headers.get(row).entry.crc = crcs[k];
      });
    }
    if (progress.stopped) {
      runs.drop();
      await sink.abort();
      return 'stopped';
    }
    const writer = zipWriter();
    for (const entry of entries) {
      writer.entry(entry);
    }
    for (const part of writer.end()) {
      await sink.write(part);
    }
    await sink.close();
    progress.add(0, size - progress.bytesDone);
    return 'saved';
  } catch (error) {
    runs.drop();
    await sink.abort();
    throw error;
  }
}

// Saves one row's file under its own name: made whole when it is small, else in parts to a sink.
export async function saveFile(row, { files, makers, told }) {
  const name = saveName(row);
  if (row.file.size <= IN_MEMORY_MOST) {
    const bytes = await files.bytesOf(row);
    saveBlob(new Blob([bytes], { type: 'audio/wav' }), name);
    return 'saved';
  }
  const sink = await openSink(name, row.file.size, WAV_TYPE);
  if (sink === null) {
    return 'cancelled';
  }
  const progress = saveProgress(1, row.file.size, told);
  progress.way = sink.kind === 'picked' ? 'picked' : 'download';
  try {
    await writeParts(row, makers, sink.write, progress);
    if (progress.stopped) {
      await sink.abort();
      return 'stopped';
    }
    await sink.close();
    progress.add(1, 0);
    return 'saved';
  } catch (error) {
    await sink.abort();
    throw error;
  }
}

// Saves the files of rows into directory (a handle the user picked) at their paths,
// PLAYER/GROUP/SOUND.wav, as the tool writes them below its current directory, in the order their
// frames lie in the archive: made by the makers in runs, as for a zip, and FILES_AT_ONCE files
// written at once, so that the browser's cost for each file (opening it, closing it) is not paid
// one file after the other. A later row of the same path would replace the file, as natively;
// the rows given have their own paths. A stop keeps the files saved before it, and nothing of
// the file it came in.
export async function saveIntoFolder(rows, directory, { makers, told }) {
  const ordered = archiveOrder(rows);
  const total = rows.reduce((sum, row) => sum + row.file.size, 0);
  const progress = saveProgress(rows.length, total, told);
  const folders = new Map([['', Promise.resolve(directory)]]);
  // The folder of a path's directory part, made where it is not there (once, however many
  // files of it are on their way).
  function folderOf(path) {
    const at = path.lastIndexOf('/');
    const parent = at < 0 ? '' : path.slice(0, at);
    if (!folders.has(parent)) {
      folders.set(parent, folderOf(parent).then((above) => above.getDirectoryHandle(parent.slice(parent.lastIndexOf('/') + 1), { create: true })));
    }
    return folders.get(parent);
  }
  // The files on their way: each one's writable (a promise), and the writes to it in order.
  const open = new Map();
  const writing = new Set();
  const writableOf = (row) => {
    if (!open.has(row)) {
      const { path } = row.file;
      const writable = folderOf(path)
        .then((folder) => folder.getFileHandle(path.slice(path.lastIndexOf('/') + 1), { create: true }))
        .then((handle) => handle.createWritable());
      open.set(row, { writable, last: writable.then(() => {}) });
    }
    return open.get(row);
  };
  // Writes bytes to row's file after what was written to it before; with whole, closes it then.
  const write = (row, bytes, whole) => {
    const file = writableOf(row);
    file.last = file.last.then(async () => {
      const writable = await file.writable;
      await writable.write(bytes);
      if (whole) {
        await writable.close();
        open.delete(row);
        progress.add(1, 0);
      }
    });
    const done = file.last;
    writing.add(done);
    done.then(() => writing.delete(done), () => {});
    return done;
  };
  const segments = segmentsOf(ordered, (row) => row.file.size);
  const runs = madeInRuns(segments, (segment) => segment.rows.map((row) => ({ wave: waveOf(row), header: null })), makers);
  progress.whenStopped(() => runs.drop());
  try {
    for (const segment of segments) {
      const run = runs.next();
      for await (const { bytes, ranges } of run.pieces) {
        if (progress.stopped) {
          break;
        }
        const writes = ranges.map(({ at, from, length, whole }) => write(segment.rows[at], bytes.subarray(from, from + length), whole));
        // The piece's memory goes back once every write from it is over.
        Promise.all(writes).then(() => giveBack(makers, bytes), () => {});
        progress.add(0, bytes.length);
        // No more than FILES_AT_ONCE files on their way.
        while (open.size > FILES_AT_ONCE || writing.size > FILES_AT_ONCE) {
          await Promise.race(writing);
        }
      }
      if (progress.stopped) {
        break;
      }
      await run.done;
    }
    await Promise.all([...open.values()].map((file) => file.last));
  } catch (error) {
    runs.drop();
    await abortAll(open);
    throw error;
  }
  if (progress.stopped) {
    runs.drop();
    // The files whole before the stop are closed; one it came in is not left in the folder.
    await Promise.all([...writing].map((done) => done.catch(() => {})));
    await abortAll(open);
    return 'stopped';
  }
  return 'saved';
}

// The files left open are let go of, none of them kept.
async function abortAll(open) {
  await Promise.all([...open.values()].map(async (file) => {
    await file.last.catch(() => {});
    const writable = await file.writable.catch(() => null);
    await writable?.abort().catch(() => {});
  }));
  open.clear();
}
