// A tool worker: runs the compiled tool (createWavsift, written in before this script) on one
// archive, as `wavsift NAME` runs in a directory that holds the archive, decoding and writing
// the frames of its own share of the sounds (the page runs several such workers at once, each
// with a share of its own). The archive is read where it lies, from the picked file, in large
// blocks. The worker sends the page standard output and standard error byte for byte as they
// come, a record of each sound the walk visited (its line, names, notes and the file it wrote),
// and each file of its share the tool closes, with its CRC-32 and its thumbnail's envelope, its
// bytes handed over without a copy. Each run has workers of its own, so nothing of one run (the
// exit status, the C runtime's streams, the files, the memory) is left for the next.

import { ARCHIVE_KEPT_BYTES, archiveBlocks } from './archive_blocks.js';
import { WAV_BYTES_PER_SAMPLE, WAV_HEADER_BYTES, wavEnvelope } from './envelope.js';
import { addSums, beginSums, endSums } from './file_sums.js';
import { packRecords } from './records.js';
import { crc32 } from './zip.js';

// The compiled module is inside this script; the loader would still fetch its own data: URL,
// which the page's policy refuses, before it decodes it itself. This worker fetches nothing.
self.fetch = undefined;

// What goes wrong in this worker outside the tool's own run (a policy violation, an error not
// caught) is told to the page, which reports it.
self.addEventListener('securitypolicyviolation', (event) => {
  self.postMessage({ type: 'problem', text: `policy violation: ${event.violatedDirective} refused ${event.blockedURI}` });
});
self.addEventListener('unhandledrejection', (event) => {
  self.postMessage({ type: 'problem', text: `unhandled rejection: ${event.reason}` });
});

// The directory the tool runs in: it holds the archive, and the tool writes below it.
const RUN_DIRECTORY = '/run';
// What has been gathered of the last few milliseconds goes to the page in one message, at a
// line's end.
const POST_INTERVAL_MS = 40;
// Bytes a piece of output is gathered in before it is sent.
const PIECE_BYTES = 64 * 1024;
const NEWLINE = 10;
const STDOUT = 1;
const STDERR = 2;
// Open flags: the access mode's bits, of which 0 means read only.
const ACCESS_MODE_MASK = 3;
// The C runtime's errno for a full disk, which a file that cannot grow any more is told.
const ENOSPC = 51;
// The C runtime's errno for a name too long, and the longest name Linux and macOS take, in
// bytes: the in-memory file system has no such limit, and the native tool meets this one.
const ENAMETOOLONG = 37;
const NAME_MAX = 255;
// The C runtime's errno for a failed read, for a write to a file opened for reading only, and
// for a directory that exists already.
const EIO = 29;
const EBADF = 8;
const EEXIST = 20;
// The wave data is shared among the workers by where it lies: 4 MiB of the archive at a time,
// in turn, so that each worker reads mostly blocks of its own.
const SHARE_BYTES = 4 * 1024 * 1024;
// The least a worker keeps of the archive's blocks: the tables and the wave-sound files of the
// groups, which every worker's walk comes back to, and a stretch of its share.
const ARCHIVE_KEPT_LEAST = 24 * 1024 * 1024;
// The tool reads the archive in aligned blocks of 64 KiB.
const TOOL_BLOCK_BYTES = 64 * 1024;

// This worker's share: its number among the workers that decode, and their count; -1 for a
// worker that only walks.
let share = 0;
let shares = 1;
// Columns of the page's thumbnails.
let columns = 0;

// Output on its way to the page: pieces in the order written, each of one stream; the records
// of the sounds whose part of the report has ended; the files of this worker's share, and the
// sounds whose file was removed again.
const output = { pieces: [], sounds: [], files: [], removed: [], stream: 0, bytes: null, used: 0, lastPost: 0 };
// Sound entries the walk has come to so far.
let soundsBegun = 0;
// The CRC-32s of everything written to standard output and to standard error, and their
// lengths, which the page compares across its workers.
const written = { [STDOUT]: { crc: 0, length: 0 }, [STDERR]: { crc: 0, length: 0 } };

// Ends the piece being gathered, if it holds anything.
function endPiece() {
  if (output.used > 0) {
    const bytes = output.bytes.slice(0, output.used);
    const sum = written[output.stream];
    // Where the piece starts in its stream: every worker writes the same bytes, and the page
    // shows each as soon as the first worker has written it.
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
  const { pieces, sounds, files, removed } = output;
  if (pieces.length > 0 || sounds.length > 0 || files.length > 0 || removed.length > 0) {
    output.pieces = [];
    output.sounds = [];
    output.files = [];
    output.removed = [];
    const transfer = [...pieces.map((piece) => piece.bytes.buffer), ...files.map((file) => file.bytes.buffer)];
    // The records as text: the page reads only those it has not had from a worker that got there
    // first.
    const records = sounds.length === 0 ? null : packRecords(sounds);
    self.postMessage({ type: 'output', pieces, records, files, removed, visited: soundsBegun }, transfer);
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

// Bytes the tool wrote to standard output or standard error, count of them from from on.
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

// The tool's standard output and standard error: every write goes to takeBytes whole. (The
// runtime's own device for them would call a function for each byte.)
function watchStreams() {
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
    player: null, group: null, name: null, external: null, file: null, opened: null, own: false,
  };
}

// The sound's line is printed: report bytes up to lineEnd are its line, with a line break of
// lineBreak bytes at its end.
function soundLine(kind, player, group, name, external, lineBreak) {
  Object.assign(sound, { kind, player, group, name, external, lineEnd: sound.report.used - lineBreak });
}

// The record of the sound whose part has ended, for the page: its line as the report shows it,
// the notes printed after the line, each without its tab, the messages on standard error that
// came meanwhile, the path of the file it opened to write, if any, and the file it wrote, if any
// (its path, rate, samples and size, as every worker knows them, whoever decodes it).
function endSound() {
  if (sound === null) {
    return;
  }
  const report = sound.report.bytes.subarray(0, sound.report.used);
  const lineEnd = sound.lineEnd < 0 ? report.length : sound.lineEnd;
  const notes = (lineEnd === report.length ? [] : text(report.subarray(lineEnd)).split('\n'))
    .filter((note) => note !== '').map((note) => (note.startsWith('\t') ? note.slice(1) : note));
  output.sounds.push({
    index: sound.index, kind: sound.kind, line: text(report.subarray(0, lineEnd)),
    player: decode(sound.player), group: decode(sound.group), name: decode(sound.name),
    external: decode(sound.external), notes, errors: text(sound.errors.bytes.subarray(0, sound.errors.used)),
    opened: sound.opened, file: sound.file,
  });
  sound = null;
}

// Whether this worker decodes the wave whose first frame lies at firstFrame; the sound being
// visited is the one it belongs to.
function waveShare(firstFrame) {
  const region = Math.floor(firstFrame / SHARE_BYTES);
  const own = share >= 0 && region % shares === share;
  if (sound !== null) {
    sound.own = own;
  }
  // The wave's data, and the rest of its stretch of the share, are read next, from the start of
  // the tool's own block that holds its first frame. (A worker alone reads the wave data as it
  // comes, in blocks that grow along it.)
  if (own && blocks !== null && shares > 1) {
    blocks.expect(firstFrame - (firstFrame % TOOL_BLOCK_BYTES), (region + 1) * SHARE_BYTES);
  }
  return own;
}

// The archive's blocks, once the run has begun.
let blocks = null;

// Messages of the runtime itself (an abort, say): kept apart from the tool's own streams.
const runtimeMessages = [];

// The instance this worker runs, made as soon as the worker starts. (Its standard output and
// error are devices that call stdout and stderr for each byte; watchStreams gives them whole
// writes.)
const instance = self.createWavsift({
  noInitialRun: true,
  thisProgram: 'wavsift',
  stdout: (byte) => takeBytes(STDOUT, Uint8Array.of(byte), 0, 1),
  stderr: (byte) => takeBytes(STDERR, Uint8Array.of(byte), 0, 1),
  print: (text) => runtimeMessages.push(text),
  printErr: (text) => runtimeMessages.push(text),
  onSoundBegins: soundBegins,
  onSoundLine: soundLine,
  onWaveShare: waveShare,
});

// The instance's file system and its sums over the files, once it is ready.
let FS = null;
let moduleSums = null;

// The file system's own write, wrapped below.
let fileSystemWrite = null;

// A WAV file starts with "RIFF", the length of the rest, and "WAVE" (tags read big-endian).
const RIFF_TAG = 0x52494646;
const WAVE_TAG = 0x57415645;
const RIFF_TAG_AT = 0;
const RIFF_LENGTH_AT = 4;
const WAVE_TAG_AT = 8;
const RIFF_PROBE_BYTES = 12;
// The bytes before the RIFF length's count starts.
const RIFF_LENGTH_BASE = 8;
// The header fields the page shows: the sample rate and the data's size, little-endian.
const WAV_RATE_AT = 24;
const WAV_DATA_SIZE_AT = 40;
// No WAV file of the tool's is larger than its header and 3.5 bytes per byte of the archive
// (16 samples of 2 bytes for each 8-byte frame, 14 of them in the file).
const WAV_BYTES_PER_ARCHIVE_BYTE = 3.5;

// The largest WAV file this run's archive can give.
let largestWav = 0;
// Milliseconds spent on the files' CRC-32s and envelopes worked out at their close, where the
// sums taken as they were written do not hold, for the page's figures.
const spent = { crc: 0, envelope: 0 };

// The whole length that a first write beginning with a WAV header announces, when it is one
// the tool can have written; 0 otherwise.
function announcedLength(bytes, offset, length) {
  if (length < RIFF_PROBE_BYTES) {
    return 0;
  }
  const probe = new DataView(bytes.buffer, bytes.byteOffset + offset, RIFF_PROBE_BYTES);
  if (probe.getUint32(RIFF_TAG_AT) !== RIFF_TAG || probe.getUint32(WAVE_TAG_AT) !== WAVE_TAG) {
    return 0;
  }
  const whole = RIFF_LENGTH_BASE + probe.getUint32(RIFF_LENGTH_AT, true);
  return whole >= length && whole <= largestWav ? whole : 0;
}

// A write to a file. The file system grows a file by copying it into a larger buffer time
// and again; a file whose first write is a WAV header of a sound of this worker's share gets its
// whole length at once instead (a sound of another share is only its header here). The
// module's memory is handed on as bytes, which the file system then copies as a block. A file
// of this worker's share has its sums taken meanwhile. A file that cannot grow in memory any
// more tells the tool that the disk is full.
function writeFile(stream, buffer, offset, length, position, canOwn) {
  // The C runtime writes its own buffer's bytes (none: the tool writes unbuffered) and then
  // the caller's.
  if (length === 0) {
    return 0;
  }
  const node = stream.node;
  const bytes = new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length);
  try {
    const whole = position === 0 && node.usedBytes === 0 ? announcedLength(bytes, offset, length) : 0;
    let written = length;
    if (whole > 0) {
      const own = sound !== null && sound.own;
      node.announced = whole;
      node.sums = own ? beginSums(whole, columns) : null;
      node.contents = new Uint8Array(own ? whole : length);
      node.contents.set(bytes.subarray(offset, offset + length));
      node.usedBytes = length;
      node.timestamp = Date.now();
    } else {
      written = fileSystemWrite(stream, bytes, offset, length, position, canOwn);
    }
    if (node.sums) {
      // The sums read the module's own memory: a write from anywhere else gives them up.
      node.sums = buffer.buffer === moduleSums.memory() ? addSums(node.sums, moduleSums, buffer.byteOffset + offset, written, position) : null;
    }
    return written;
  } catch (error) {
    if (error instanceof RangeError) {
      throw new FS.ErrnoError(ENOSPC);
    }
    throw error;
  }
}

// The sample rate and sample count a WAV file's header gives, for the page.
function wavFacts(bytes) {
  if (bytes.length < WAV_HEADER_BYTES) {
    return { rate: 0, samples: 0 };
  }
  const word = (at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
  return { rate: word(WAV_RATE_AT), samples: Math.floor(word(WAV_DATA_SIZE_AT) / WAV_BYTES_PER_SAMPLE) };
}

// The file the tool closed after writing it. Of a sound of this worker's share, it goes to the
// page with its CRC-32 and envelope, and its bytes leave this worker; of another share, the page
// gets it from the worker whose share it is, and here it is only its header. Either way the
// sound's record says which file it wrote, as every worker sees it.
function finishFile(node, path) {
  if (!path.startsWith(`${RUN_DIRECTORY}/`) || sound === null) {
    return;
  }
  let bytes = new Uint8Array(0);
  if (node.contents) {
    bytes = node.contents.subarray(0, node.usedBytes);
  }
  const name = path.slice(RUN_DIRECTORY.length + 1);
  const size = sound.own ? bytes.length : (node.announced ?? bytes.length);
  sound.file = { path: name, size, ...wavFacts(bytes) };
  if (sound.own) {
    // The file's buffer goes as it is when it holds just the file, else a copy of the file.
    const exact = bytes.byteOffset === 0 && bytes.buffer.byteLength === bytes.length;
    const own = exact ? bytes : bytes.slice();
    // The sums taken as the file was written, when they hold for the whole of it; else from its
    // bytes now.
    const taken = node.sums ? endSums(node.sums, own.length) : null;
    const started = performance.now();
    const crc = taken !== null ? taken.crc : crc32(own);
    const summed = performance.now();
    const envelope = taken !== null && taken.envelope !== null ? taken.envelope : wavEnvelope(own, columns);
    spent.crc += summed - started;
    spent.envelope += performance.now() - summed;
    output.files.push({ index: sound.index, path: name, bytes: own, crc, envelope, modified: node.timestamp });
  }
  node.contents = null;
  node.sums = null;
  node.usedBytes = 0;
}

// Wraps the file system: names no longer than a real file system takes, writes as above, each
// file the tool closes after writing made known to the page, each file it removes taken back.
function watchFiles(fileStreamOps) {
  const encoder = new TextEncoder();
  const mknod = FS.mknod;
  FS.mknod = (path, mode, device) => {
    // A name of n UTF-16 units is at most 3n bytes in UTF-8: most need no counting.
    const name = path.slice(path.lastIndexOf('/') + 1);
    if (3 * name.length > NAME_MAX && encoder.encode(name).length > NAME_MAX) {
      throw new FS.ErrnoError(ENAMETOOLONG);
    }
    return mknod(path, mode, device);
  };
  // The tool makes a sound's directories again for every sound, and the file system looks each
  // path up anew to find that it is there: a directory made once answers at once that it exists.
  const madeDirectories = new Set();
  const exists = new FS.ErrnoError(EEXIST);
  const mkdir = FS.mkdir;
  FS.mkdir = (path, mode) => {
    if (madeDirectories.has(path)) {
      throw exists;
    }
    try {
      const made = mkdir(path, mode);
      madeDirectories.add(path);
      return made;
    } catch (error) {
      if (error instanceof FS.ErrnoError && error.errno === EEXIST) {
        madeDirectories.add(path);
      }
      throw error;
    }
  };
  fileSystemWrite = fileStreamOps.write;
  fileStreamOps.write = writeFile;
  const open = FS.open;
  FS.open = (path, flags, mode) => {
    const stream = open(path, flags, mode);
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
    if (sound !== null && sound.file !== null) {
      sound.file = null;
      output.removed.push(sound.index);
    }
  };
}

// The archive in the run directory: a file node of the in-memory file system whose length is
// the picked file's and whose reads are served from its blocks; it cannot be written.
function addArchive(path, file) {
  const node = FS.createFile(RUN_DIRECTORY, path.slice(RUN_DIRECTORY.length + 1), null, true, false);
  // The blocks kept are shared out too: each worker reads mostly its own share, and the tables
  // the walk comes back to need a few MiB.
  const source = archiveBlocks(file, new FileReaderSync(), Math.max(ARCHIVE_KEPT_LEAST, ARCHIVE_KEPT_BYTES / shares));
  blocks = source;
  node.usedBytes = file.size;
  // The tool asks for the archive's length again and again (4 times a sound), and the file
  // system looks its path up anew each time: the archive cannot change, so its status is kept.
  const stat = FS.stat;
  let status = null;
  FS.stat = (asked, dontFollow) => {
    if (asked !== path) {
      return stat(asked, dontFollow);
    }
    status ??= stat(asked, dontFollow);
    return status;
  };
  const shared = node.stream_ops;
  node.stream_ops = Object.assign({}, shared, {
    read(stream, buffer, offset, length, position) {
      const done = source.read(new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length), offset, position, length);
      if (done < 0) {
        throw new FS.ErrnoError(EIO);
      }
      return done;
    },
    write() {
      throw new FS.ErrnoError(EBADF);
    },
  });
  return { shared, source };
}

// One run: the archive in the run directory under its own name, then the tool's main called
// with that name.
async function run(file, name) {
  const started = performance.now();
  const module = await instance;
  FS = module.FS;
  moduleSums = {
    crc32: module._wavsift_web_crc32, extrema: module._wavsift_web_extrema,
    memory: () => (module.HEAP8 === undefined ? null : module.HEAP8.buffer),
  };
  largestWav = WAV_HEADER_BYTES + Math.floor(WAV_BYTES_PER_ARCHIVE_BYTE * file.size);
  FS.mkdir(RUN_DIRECTORY);
  const archive = addArchive(`${RUN_DIRECTORY}/${name}`, file);
  watchFiles(archive.shared);
  watchStreams();
  FS.chdir(RUN_DIRECTORY);
  const loaded = performance.now();

  const status = module.callMain([name]);
  const ran = performance.now();
  endSound();
  postOutput();
  self.postMessage({
    type: 'done', status, visited: soundsBegun, times: { load: loaded - started, tool: ran - loaded, ...spent },
    archiveReads: archive.source.reads, archiveLargestBlock: archive.source.largest, archiveFailure: archive.source.failure,
    stdout: written[STDOUT], stderr: written[STDERR],
  });
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type !== 'run') {
    return;
  }
  ({ share, shares, columns } = message);
  try {
    await run(message.file, message.name);
  } catch (error) {
    postOutput();
    const text = error instanceof Error ? error.message : String(error);
    self.postMessage({ type: 'failed', message: text, runtime: runtimeMessages.join('\n') });
  }
};
