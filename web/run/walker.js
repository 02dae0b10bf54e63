// The walker: the one tool worker of a run that runs the whole tool on the picked archive, as
// `wavsift NAME` runs in a directory that holds it, with every check and message of the native
// tool, but decodes no frame. It sends the page standard output and standard error byte for byte
// as they come, the count of sounds visited, and a record of each sound the walk visited (packed
// in bytes, see record_bytes.js): its line, names and notes, and for the WAV file it wrote, the
// facts the makers make the file again from (where its frames start, its samples, rate and
// coefficients). The file itself is only its header here.

import { addArchive } from './archive_node.js';
import { pageReader } from './page_reads.js';
import { WAV_BYTES_PER_SAMPLE, WAV_HEADER_BYTES } from './envelope.js';
import { createRecordPacker } from './record_bytes.js';
import { crc32 } from '../saving/zip.js';

// The directory the tool runs in: it holds the archive, and the tool writes below it.
const RUN_DIRECTORY = '/run';
// The least block the walk reads of the archive. Its reads jump between the tables and each
// group's wave-sound files, and in WebKit each read of a Blob in a worker costs some 15 to 20 ms
// whatever its length (it waits for the page's thread): the 256 MiB bench archive's walk read
// 10 MiB in 22 reads of at least 256 KiB, 0.35 to 0.42 s of its 1.02 s there, and reads 14 MiB
// in 14 reads of at least 1 MiB (the run from the pick to its end 1.04 s against 1.16 s served,
// 1.00 s against 1.15 s from disk, and no slower in Chromium or Firefox).
const WALK_BLOCK_LEAST = 1024 * 1024;
// What has been gathered of the last few milliseconds goes to the page in one message, at a
// line's end.
const POST_INTERVAL_MS = 40;
// Bytes a piece of output is gathered in before it is sent.
export const PIECE_BYTES = 64 * 1024;
const NEWLINE = 10;
const STDOUT = 1;
const STDERR = 2;
// Open flags: the access mode's bits, of which 0 means read only; a file made if it is not there,
// and only if it is not. A new file's mode: its permissions, and that it is a regular file.
const ACCESS_MODE_MASK = 3;
const O_CREAT = 64;
const O_EXCL = 128;
const PERMISSION_BITS = 0o7777;
const REGULAR_FILE = 0o100000;
// The C runtime's errno for a name too long, and the longest name Linux and macOS take, in
// bytes: the in-memory file system has no such limit, and the native tool meets this one.
const ENAMETOOLONG = 37;
const NAME_MAX = 255;
// The C runtime's errno for a directory that exists already.
const EEXIST = 20;
// The walker reads the tables and the wave-sound files, never the wave data: a few MiB of
// blocks hold what its walk comes back to.
const ARCHIVE_KEPT_BYTES = 16 * 1024 * 1024;
// The header fields of a WAV file that the page shows: the sample rate and the data's size,
// little-endian.
const WAV_RATE_AT = 24;
const WAV_DATA_SIZE_AT = 40;

// Output on its way to the page: pieces in the order written, each of one stream; the records of
// the sounds whose part of the report has ended, packed.
const output = { pieces: [], records: createRecordPacker(), stream: 0, bytes: null, used: 0, lastPost: 0 };
// Sound entries the walk has come to so far.
let soundsBegun = 0;
// The CRC-32s of everything written to standard output and to standard error, and their
// lengths: what the page checks a run against.
const written = { [STDOUT]: { crc: 0, length: 0 }, [STDERR]: { crc: 0, length: 0 } };

// Ends the piece being gathered, if it holds anything.
function endPiece() {
  if (output.used > 0) {
    const bytes = output.bytes.slice(0, output.used);
    const sum = written[output.stream];
    output.pieces.push({ stream: output.stream, at: sum.length, bytes });
    sum.crc = crc32(bytes, sum.crc);
    sum.length += bytes.length;
  }
  output.bytes = null;
  output.used = 0;
}

// Sends what has been gathered to the page.
function postOutput() {
  endPiece();
  const { pieces } = output;
  const records = output.records.take();
  if (pieces.length > 0 || records !== null) {
    output.pieces = [];
    const transfer = pieces.map((piece) => piece.bytes.buffer);
    if (records !== null) {
      transfer.push(records.buffer);
    }
    self.postMessage({ type: 'output', pieces, records, visited: soundsBegun }, transfer);
  }
  output.lastPost = performance.now();
}

// A growing run of bytes.
function byteRun() {
  return { bytes: new Uint8Array(256), used: 0 };
}

// Adds count bytes of source from from on to the end of run.
function pushBytes(run, source, from, count) {
  if (run.used + count > run.bytes.length) {
    let length = run.bytes.length * 2;
    while (length < run.used + count) {
      length *= 2;
    }
    const larger = new Uint8Array(length);
    larger.set(run.bytes.subarray(0, run.used));
    run.bytes = larger;
  }
  run.bytes.set(source.subarray(from, from + count), run.used);
  run.used += count;
}

// The sound whose part of the report is being written, if any, and the runs its part and its
// messages are gathered in, used again for each sound.
let sound = null;
const reportRun = byteRun();
const errorRun = byteRun();

// Bytes the tool wrote to standard output or standard error, count of them from from on. A
// write longer than a piece goes in several.
function takeBytes(stream, bytes, from, count) {
  const end = from + count;
  let at = from;
  while (at < end) {
    if (stream !== output.stream || output.bytes === null || output.used === output.bytes.length) {
      endPiece();
      output.stream = stream;
      output.bytes = new Uint8Array(PIECE_BYTES);
    }
    const piece = Math.min(end - at, output.bytes.length - output.used);
    output.bytes.set(bytes.subarray(at, at + piece), output.used);
    output.used += piece;
    at += piece;
  }
  if (sound !== null) {
    pushBytes(stream === STDOUT ? sound.report : sound.errors, bytes, from, count);
  }
  // What has gathered goes at a line's end once the interval has passed.
  if (performance.now() - output.lastPost >= POST_INTERVAL_MS && bytes.subarray(from, end).includes(NEWLINE)) {
    postOutput();
  }
}

// Names and notes are shown as the report shows them: decoded from UTF-8, a byte order mark
// kept as the character it is.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
// Most names and lines are short and ASCII, which are read without a call into the browser.
const SHORT_TEXT = 256;
const ASCII_END = 0x80;
function text(bytes) {
  if (bytes.length <= SHORT_TEXT) {
    let ascii = true;
    for (let k = 0; k < bytes.length && ascii; k++) {
      ascii = bytes[k] < ASCII_END;
    }
    if (ascii) {
      return String.fromCharCode.apply(null, bytes);
    }
  }
  return decoder.decode(bytes);
}
const decode = (bytes) => (bytes === null ? null : text(bytes));

// The walk came to sound entry index: the last sound's part of the report is over.
function soundBegins(index) {
  endSound();
  soundsBegun++;
  reportRun.used = 0;
  errorRun.used = 0;
  sound = {
    index, report: reportRun, errors: errorRun, lineEnd: -1, kind: -1,
    player: null, group: null, name: null, external: null, file: null, opened: null, wave: null,
  };
}

// The sound's line is printed: report bytes up to lineEnd are its line, with a line break of
// lineBreak bytes at its end.
function soundLine(kind, player, group, name, external, lineBreak) {
  Object.assign(sound, { kind, player, group, name, external, lineEnd: sound.report.used - lineBreak });
}

// The tool is about to write the file of a wave: what making its samples again takes. The file
// gets only its header here.
function wave(firstFrame, samples, coefficients) {
  if (sound !== null) {
    sound.wave = { frame: firstFrame, coefficients: Array.from(coefficients) };
  }
  return true;
}

// The record of the sound whose part has ended, for the page: its line as the report shows it,
// the notes printed after the line, each without its tab, the messages on standard error that
// came meanwhile, the path of the file it opened to write, if any, and the file it wrote, if any.
function endSound() {
  if (sound === null) {
    return;
  }
  const report = sound.report.bytes.subarray(0, sound.report.used);
  const lineEnd = sound.lineEnd < 0 ? report.length : sound.lineEnd;
  const notes = (lineEnd === report.length ? [] : text(report.subarray(lineEnd)).split('\n'))
    .filter((note) => note !== '').map((note) => (note.startsWith('\t') ? note.slice(1) : note));
  output.records.add({
    index: sound.index, kind: sound.kind, line: text(report.subarray(0, lineEnd)),
    player: decode(sound.player), group: decode(sound.group), name: decode(sound.name),
    external: decode(sound.external), notes, errors: text(sound.errors.bytes.subarray(0, sound.errors.used)),
    opened: sound.opened, file: sound.file,
  });
  sound = null;
}

// The file the tool closed after writing it: the WAV file of the wave it was told of, whose
// header it holds. The record says which file the sound wrote and how to make it: its path, its
// length, rate and samples as its header gives them, and the wave's frames and coefficients.
function finishFile(node, path) {
  if (!path.startsWith(`${RUN_DIRECTORY}/`) || sound === null) {
    return;
  }
  const bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
  const name = path.slice(RUN_DIRECTORY.length + 1);
  let file = { path: name, size: bytes.length, rate: 0, samples: 0, frame: 0, coefficients: [], modified: node.timestamp };
  if (bytes.length >= WAV_HEADER_BYTES && sound.wave !== null) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    const samples = Math.floor(view.getUint32(WAV_DATA_SIZE_AT, true) / WAV_BYTES_PER_SAMPLE);
    file = { ...file, size: WAV_HEADER_BYTES + WAV_BYTES_PER_SAMPLE * samples, rate: view.getUint32(WAV_RATE_AT, true), samples, ...sound.wave };
  }
  sound.file = file;
  node.contents = null;
  node.usedBytes = 0;
}

// Wraps the file system: names no longer than a real file system takes, each file the tool
// closes after writing kept in its sound's record, and taken out of it again if the tool removes
// it (its writing failed).
function watchFiles(FS) {
  const encoder = new TextEncoder();
  // A name of n UTF-16 units is at most 3n bytes in UTF-8: most need no counting.
  const tooLong = (name) => 3 * name.length > NAME_MAX && encoder.encode(name).length > NAME_MAX;
  const mknod = FS.mknod;
  FS.mknod = (path, mode, device) => {
    if (tooLong(path.slice(path.lastIndexOf('/') + 1))) {
      throw new FS.ErrnoError(ENAMETOOLONG);
    }
    return mknod(path, mode, device);
  };
  // The tool makes a sound's directories again for every sound, and the file system looks each
  // path up anew to find that it is there: a directory made once answers at once that it exists.
  // The directories are kept by path (the tool removes none), for the files made in them.
  const madeDirectories = new Set();
  const directories = new Map([['', FS.lookupPath(RUN_DIRECTORY).node]]);
  const exists = new FS.ErrnoError(EEXIST);
  const mkdir = FS.mkdir;
  FS.mkdir = (path, mode) => {
    if (madeDirectories.has(path)) {
      throw exists;
    }
    try {
      const made = mkdir(path, mode);
      madeDirectories.add(path);
      directories.set(path, made);
      return made;
    } catch (error) {
      if (error instanceof FS.ErrnoError && error.errno === EEXIST) {
        madeDirectories.add(path);
      }
      throw error;
    }
  };
  // A file opened to be made, in a directory made above, whose name is not there yet: its node,
  // made as opening the path makes it, but without looking the path up twice, each time with a
  // failure thrown and caught (3 of the 4 throws that a sound's file cost: in WebKit, the sound's
  // opening took a quarter of the walk). Anything else is left to the file system: null.
  const newFile = (path, flags, mode) => {
    if (typeof path !== 'string' || (flags & (O_CREAT | O_EXCL)) !== O_CREAT) {
      return null;
    }
    // The tool names its files from the directory it runs in, as it names the directories.
    const at = path.lastIndexOf('/');
    const parent = at < 0 ? directories.get('') : directories.get(path.slice(0, at));
    const name = path.slice(at + 1);
    if (parent === undefined || name === '' || name === '.' || name === '..' || tooLong(name)) {
      return null;
    }
    for (let node = FS.nameTable[FS.hashName(parent.id, name)]; node; node = node.name_next) {
      if (node.parent.id === parent.id && node.name === name) {
        return null;
      }
    }
    return parent.node_ops.mknod(parent, name, (mode & PERMISSION_BITS) | REGULAR_FILE, 0);
  };
  const open = FS.open;
  FS.open = (path, flags, mode) => {
    const stream = open(newFile(path, flags, mode) ?? path, flags, mode);
    // The file a sound opens to write, which replaces a file of that path written before.
    if (sound !== null && (stream.flags & ACCESS_MODE_MASK) !== 0 && FS.isFile(stream.node.mode)) {
      sound.opened = stream.path.slice(RUN_DIRECTORY.length + 1);
    }
    return stream;
  };
  const close = FS.close;
  FS.close = (stream) => {
    const node = stream.node;
    const writing = (stream.flags & ACCESS_MODE_MASK) !== 0;
    const path = stream.path;
    close(stream);
    if (writing && FS.isFile(node.mode)) {
      finishFile(node, path);
    }
  };
  const unlink = FS.unlink;
  FS.unlink = (path) => {
    unlink(path);
    // The tool removes the file of a sound whose writing failed: that sound wrote no file.
    if (sound !== null) {
      sound.file = null;
    }
  };
}

// The tool's standard output and standard error: every write goes to takeBytes whole. (The
// runtime's own device for them would call a function for each byte.)
function watchStreams(FS) {
  for (const fd of [STDOUT, STDERR]) {
    const stream = FS.getStream(fd);
    stream.stream_ops = Object.assign({}, stream.stream_ops, {
      write(_, buffer, offset, length) {
        takeBytes(fd, new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length), offset, length);
        return length;
      },
    });
  }
}

// What the module calls while the walker runs the tool.
export const walkerHooks = {
  stdout: (byte) => takeBytes(STDOUT, Uint8Array.of(byte), 0, 1),
  stderr: (byte) => takeBytes(STDERR, Uint8Array.of(byte), 0, 1),
  soundBegins,
  soundLine,
  wave,
};

// One walk: the archive in the run directory under its own name, then the tool's main called
// with that name; the page is told the end, with the facts of the run. Where the page reads the
// file for the walker (reads, a port: see page_reads.js), module is the tool whose reads wait
// for it. Else, when probe is set, the walker first reads the file's first block itself (the
// tool's first read): where it cannot, it runs nothing and tells the page so ('unreadable'), which
// may read the file for a walker of the other kind.
export async function walk(module, file, name, { reads = null, probe = false } = {}) {
  const started = performance.now();
  const { FS } = module;
  FS.mkdir(RUN_DIRECTORY);
  const pageReads = reads === null ? null : pageReader(reads);
  const source = addArchive(FS, `${RUN_DIRECTORY}/${name}`, file, ARCHIVE_KEPT_BYTES,
    { pageReads, waits: pageReads === null ? null : module, least: WALK_BLOCK_LEAST });
  if (probe && pageReads === null && file.size > 0 && source.block(0) === null) {
    self.postMessage({ type: 'unreadable', reason: source.failure });
    return;
  }
  watchFiles(FS);
  watchStreams(FS);
  FS.chdir(RUN_DIRECTORY);
  const loaded = performance.now();
  const status = pageReads === null ? module.callMain([name]) : await module.callMainWaiting([name]);
  const ran = performance.now();
  endSound();
  postOutput();
  self.postMessage({
    type: 'done', status, visited: soundsBegun, times: { load: loaded - started, tool: ran - loaded },
    archiveReads: source.reads, archiveLargestBlock: source.largest, archiveFailure: source.failure,
    stdout: written[STDOUT], stderr: written[STDERR],
  });
}

// Output gathered so far goes to the page (before a failure is told).
export const flushWalk = postOutput;
