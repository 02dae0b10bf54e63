// Saving what the page makes, file by file as the makers make it, never whole in memory: a zip of
// rows' files, a single file, or every file into a folder the user picks. A zip goes to a sink
// (openSink): a Blob saved by a link when it is small; else, where the browser can, a file the
// user picks (Chromium), or a file of the origin's private file system offered as its file once
// it is complete (Firefox, Safari); where it cannot, a Blob all the same, which the page says
// first (savesPartByPart). Each save says how far it has got and can be stopped.

import { RELEASES, release } from '../run/archive_blocks.js';
import { openPrivate, privateWay } from './private_file.js';
import { crc32, zipEntry, zipLength, zipWriter } from './zip.js';
import { SAVE, SAVE_AHEAD } from '../run/makers.js';
import { saveName, waveOf } from '../list/sound_rows.js';

const MIB = 1024 * 1024;
// The largest file saved as a Blob in memory; a larger one is written part by part.
export const IN_MEMORY_MOST = 64 * MIB;
// Writes are gathered into pieces of this size: each write to a file costs the browser a call
// into another process. A few go at once.
const PIECE_BYTES = 4 * MIB;
const WRITES_AT_ONCE = 3;
// Files made ahead of the one being written, at most, and the bytes they may hold.
const AHEAD_FILES = 64;
const AHEAD_BYTES = 16 * MIB;
// A file larger than this is made in parts of this size (its CRC-32 taken first, for a zip).
export const PART_BYTES = 8 * MIB;
// What the private file system's files of this page are called, so that old ones can go.
const PRIVATE_PREFIX = 'wavsift-saving-';

// Bytes of a file written and not kept: their memory goes back to the makers where the browser
// keeps a buffer given up until its collector runs (Chromium), and is let go of at once where
// it can be (Firefox).
function giveBack(makers, bytes) {
  if (RELEASES) {
    release(bytes);
  } else {
    makers.spare(bytes);
  }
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
  const send = async (bytes, reuse) => {
    await room();
    const done = write(bytes).then(() => {
      if (reuse) {
        free.push(bytes.buffer);
      }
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
    async write(bytes) {
      if (bytes.length >= PIECE_BYTES) {
        await flush();
        await send(bytes, false);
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
// write's bytes are free once it has been waited for), write(bytes), close() (the file is saved),
// abort() (it is not) }; null when the user did not pick a file.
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
// done of their totals, and whether it was stopped. stop() ends it at the next file.
export function saveProgress(files, bytes, told = () => {}) {
  const progress = {
    files, bytes, filesDone: 0, bytesDone: 0, stopped: false,
    stop() {
      progress.stopped = true;
      told(progress);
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

// The files of rows made in order, ahead of their use but within AHEAD_FILES and AHEAD_BYTES:
// next() gives the next row and its made file ({ row, bytes, crc, kept }, bytes null for a file
// made in parts, whose CRC-32 is taken first when crc is asked; kept for bytes the page keeps,
// which must not be handed back to the makers).
function madeInOrder(rows, files, makers, { crc }) {
  const ahead = [];
  let started = 0;
  let aheadBytes = 0;
  const small = (row) => row.file.size <= PART_BYTES;
  function startMore() {
    while (started < rows.length && ahead.length < AHEAD_FILES && (ahead.length === 0 || aheadBytes + rows[started].file.size <= AHEAD_BYTES)) {
      const row = rows[started++];
      const size = small(row) ? row.file.size : 0;
      aheadBytes += size;
      const cached = files.cached(row);
      let made;
      if (cached !== null) {
        made = Promise.resolve({ bytes: cached, crc: crc ? crc32(cached) : null, kept: true });
      } else if (small(row)) {
        made = makers.make(waveOf(row), { bytes: true, crc, ahead: SAVE_AHEAD }, SAVE);
      } else {
        made = crc ? makers.make(waveOf(row), { crc: true, ahead: SAVE_AHEAD }, SAVE) : Promise.resolve({ crc: null });
      }
      ahead.push({ row, size, made: made.then((result) => ({ row, bytes: result.bytes ?? null, crc: result.crc ?? null, kept: result.kept === true })) });
    }
  }
  return {
    async next() {
      startMore();
      const first = ahead.shift();
      if (first === undefined) {
        return null;
      }
      const result = await first.made;
      aheadBytes -= first.size;
      startMore();
      return result;
    },
    // What was made ahead is let go (the save stopped).
    drop() {
      for (const entry of ahead) {
        entry.made.catch(() => {});
      }
      ahead.length = 0;
    },
  };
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

// Saves the files of rows (each with a file) as the zip name, in their order, at their paths:
// made file by file and written to a sink as they come. Returns 'saved', 'stopped' or
// 'cancelled' (no file was picked).
export async function saveZip(rows, name, { files, makers, told }) {
  const entries = rows.map((row) => zipEntry(row.file.path, row.file.size, 0, row.file.modified));
  const size = zipLength(entries);
  const sink = await openSink(name, size, ZIP_TYPE);
  if (sink === null) {
    return 'cancelled';
  }
  const progress = saveProgress(rows.length, size, told);
  const writer = zipWriter();
  const made = madeInOrder(rows, files, makers, { crc: true });
  try {
    for (const entry of entries) {
      const file = await made.next();
      if (progress.stopped) {
        break;
      }
      entry.crc = file.crc;
      const header = writer.entry(entry);
      await sink.write(header);
      if (file.bytes !== null) {
        // Bytes given back are no longer the page's: their length is taken first.
        const { length } = file.bytes;
        await sink.write(file.bytes);
        if (sink.copies && !file.kept && length < PIECE_BYTES) {
          giveBack(makers, file.bytes);
        }
        progress.add(1, header.length + length);
      } else {
        progress.add(0, header.length);
        // A file stopped part of the way is not one of the files saved before the stop.
        if (await writeParts(file.row, makers, sink.write, progress)) {
          progress.add(1, 0);
        }
      }
    }
    if (progress.stopped) {
      made.drop();
      await sink.abort();
      return 'stopped';
    }
    for (const part of writer.end()) {
      await sink.write(part);
    }
    await sink.close();
    progress.add(0, size - progress.bytesDone);
    return 'saved';
  } catch (error) {
    made.drop();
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
// PLAYER/GROUP/SOUND.wav, as the tool writes them below its current directory. A later row of
// the same path would replace the file, as natively; the rows given have their own paths.
export async function saveIntoFolder(rows, directory, { files, makers, told }) {
  const total = rows.reduce((sum, row) => sum + row.file.size, 0);
  const progress = saveProgress(rows.length, total, told);
  const folders = new Map([['', directory]]);
  // The folder of a path's directory part, made where it is not there.
  async function folderOf(path) {
    const at = path.lastIndexOf('/');
    const parent = at < 0 ? '' : path.slice(0, at);
    let folder = folders.get(parent);
    if (folder === undefined) {
      const above = await folderOf(parent);
      folder = await above.getDirectoryHandle(parent.slice(parent.lastIndexOf('/') + 1), { create: true });
      folders.set(parent, folder);
    }
    return folder;
  }
  const made = madeInOrder(rows, files, makers, { crc: false });
  try {
    for (let k = 0; k < rows.length && !progress.stopped; k++) {
      const file = await made.next();
      if (progress.stopped) {
        break;
      }
      const { path } = file.row.file;
      const folder = await folderOf(path);
      const handle = await folder.getFileHandle(path.slice(path.lastIndexOf('/') + 1), { create: true });
      const writable = await handle.createWritable();
      try {
        if (file.bytes !== null) {
          const { length } = file.bytes;
          await writable.write(file.bytes);
          if (!file.kept) {
            giveBack(makers, file.bytes);
          }
          progress.add(1, length);
        } else {
          const gathered = gatherer((bytes) => writable.write(bytes));
          const whole = await writeParts(file.row, makers, gathered.write, progress);
          await gathered.flush();
          if (!whole) {
            // A file stopped part of the way is not left in the folder.
            await writable.abort().catch(() => {});
            break;
          }
          progress.add(1, 0);
        }
        await writable.close();
      } catch (error) {
        await writable.abort().catch(() => {});
        throw error;
      }
    }
  } finally {
    made.drop();
  }
  return progress.stopped ? 'stopped' : 'saved';
}
