// The tool's worker: runs the compiled tool (createWavsift, written in before this script) on
// one archive, as `wavsift NAME` runs in a directory that holds the archive. The archive is
// read where it lies, from the picked file, in large blocks. The worker sends standard output
// and standard error to the page byte for byte as they come, with a record of each sound the
// walk visited (its line, names, notes and the file it wrote), and each file the tool closes to
// the zip worker, which packs it while the tool goes on. Each run has workers of its own, so
// nothing of one run (the exit status, the C runtime's streams, the files, the memory) is left
// for the next.
'use strict';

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
// The output of the last few milliseconds goes to the page in one message, at a line's end.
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
// The C runtime's errno for a failed read, and for a write to a file opened for reading only.
const EIO = 29;
const EBADF = 8;

// Output on its way to the page: pieces in the order written, each of one stream, and the
// records of the sounds whose part of the report has ended.
const output = { pieces: [], sounds: [], stream: 0, bytes: null, used: 0, lastPost: 0 };
// Sound entries the walk has come to so far.
let soundsBegun = 0;

// Ends the piece being gathered, if it holds anything.
function endPiece() {
  if (output.used > 0) {
    output.pieces.push({ stream: output.stream, bytes: output.bytes.slice(0, output.used) });
  }
  output.bytes = null;
  output.used = 0;
}

// Sends what has been gathered to the page.
function postOutput() {
  endPiece();
  if (output.pieces.length > 0 || output.sounds.length > 0) {
    const { pieces, sounds } = output;
    output.pieces = [];
    output.sounds = [];
    self.postMessage({ type: 'output', pieces, sounds, visited: soundsBegun }, pieces.map((piece) => piece.bytes.buffer));
  }
  output.lastPost = performance.now();
}

// A growing run of bytes.
function byteRun() {
  return { bytes: new Uint8Array(256), used: 0 };
}

function pushByte(run, byte) {
  if (run.used === run.bytes.length) {
    const larger = new Uint8Array(run.bytes.length * 2);
    larger.set(run.bytes);
    run.bytes = larger;
  }
  run.bytes[run.used++] = byte;
}

// The sound whose part of the report is being written, if any.
let sound = null;

// One byte the tool wrote to standard output or standard error.
function takeByte(stream, byte) {
  if (stream !== output.stream || output.bytes === null || output.used === output.bytes.length) {
    endPiece();
    output.stream = stream;
    output.bytes = new Uint8Array(PIECE_BYTES);
  }
  output.bytes[output.used++] = byte;
  if (sound !== null) {
    pushByte(stream === STDOUT ? sound.report : sound.errors, byte);
  }
  if (byte === NEWLINE && performance.now() - output.lastPost >= POST_INTERVAL_MS) {
    postOutput();
  }
}

// Names and notes are shown as the report shows them: decoded from UTF-8, a byte order mark
// kept as the character it is.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
const decode = (bytes) => (bytes === null ? null : decoder.decode(bytes));

// The walk came to sound entry index: the last sound's part of the report is over.
function soundBegins(index) {
  endSound();
  soundsBegun++;
  sound = {
    index, report: byteRun(), errors: byteRun(), lineEnd: -1, kind: -1,
    player: null, group: null, name: null, external: null, file: null,
  };
}

// The sound's line is printed: report bytes up to lineEnd are its line, with a line break of
// lineBreak bytes at its end.
function soundLine(kind, player, group, name, external, lineBreak) {
  Object.assign(sound, { kind, player, group, name, external, lineEnd: sound.report.used - lineBreak });
}

// The record of the sound whose part has ended, for the page: its line as the report shows it,
// the notes printed after the line, each without its tab, the messages on standard error that
// came meanwhile, and the file it wrote, if any.
function endSound() {
  if (sound === null) {
    return;
  }
  const report = sound.report.bytes.subarray(0, sound.report.used);
  const lineEnd = sound.lineEnd < 0 ? report.length : sound.lineEnd;
  const notes = decoder.decode(report.subarray(lineEnd)).split('\n')
    .filter((note) => note !== '').map((note) => (note.startsWith('\t') ? note.slice(1) : note));
  output.sounds.push({
    index: sound.index, kind: sound.kind, line: decoder.decode(report.subarray(0, lineEnd)),
    player: decode(sound.player), group: decode(sound.group), name: decode(sound.name),
    external: decode(sound.external), notes, errors: decoder.decode(sound.errors.bytes.subarray(0, sound.errors.used)),
    file: sound.file,
  });
  sound = null;
}

// Messages of the runtime itself (an abort, say): kept apart from the tool's own streams.
const runtimeMessages = [];

// The instance this worker runs, made as soon as the worker starts.
const instance = createWavsift({
  noInitialRun: true,
  thisProgram: 'wavsift',
  stdout: (byte) => takeByte(STDOUT, byte),
  stderr: (byte) => takeByte(STDERR, byte),
  print: (text) => runtimeMessages.push(text),
  printErr: (text) => runtimeMessages.push(text),
  onSoundBegins: soundBegins,
  onSoundLine: soundLine,
});

// The instance's file system, once it is ready.
let FS = null;

// The port to the zip worker, and the number of the next file sent there.
let zipPort = null;
let nextFileId = 0;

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
const WAV_BYTES_PER_SAMPLE = 2;
// No WAV file of the tool's is larger than its header and 3.5 bytes per byte of the archive
// (16 samples of 2 bytes for each 8-byte frame, 14 of them in the file).
const WAV_HEADER_BYTES = 44;
const WAV_BYTES_PER_ARCHIVE_BYTE = 3.5;

// The largest WAV file this run's archive can give.
let largestWav = 0;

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
// and again; a file whose first write is a WAV header gets its whole length at once instead.
// The module's memory is handed on as bytes, which the file system then copies as a block.
// A file that cannot grow in memory any more tells the tool that the disk is full.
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
    if (whole > 0) {
      node.contents = new Uint8Array(whole);
      node.contents.set(bytes.subarray(offset, offset + length));
      node.usedBytes = length;
      node.timestamp = Date.now();
      return length;
    }
    return fileSystemWrite(stream, bytes, offset, length, position, canOwn);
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
  const header = new DataView(bytes.buffer, bytes.byteOffset, WAV_HEADER_BYTES);
  return {
    rate: header.getUint32(WAV_RATE_AT, true),
    samples: Math.floor(header.getUint32(WAV_DATA_SIZE_AT, true) / WAV_BYTES_PER_SAMPLE),
  };
}

// The file the tool closed after writing it goes to the zip worker, and its bytes leave this
// worker. A file written again (the tool replaces a file of the same name) replaces its entry.
// The sound being visited is the one that wrote it.
function finishFile(node) {
  const path = FS.getPath(node);
  if (!path.startsWith(`${RUN_DIRECTORY}/`)) {
    return;
  }
  if (node.zipId !== undefined) {
    zipPort.postMessage({ type: 'drop', id: node.zipId });
  }
  // The file's buffer goes as it is when it holds just the file, else a copy of the file.
  let bytes = new Uint8Array(0);
  if (node.contents) {
    const exact = node.contents.byteOffset === 0 && node.contents.buffer.byteLength === node.usedBytes;
    bytes = exact ? node.contents : node.contents.slice(0, node.usedBytes);
  }
  node.zipId = nextFileId++;
  const name = path.slice(RUN_DIRECTORY.length + 1);
  if (sound !== null) {
    sound.file = { id: node.zipId, path: name, size: bytes.length, ...wavFacts(bytes) };
  }
  zipPort.postMessage({ type: 'file', id: node.zipId, name, bytes, modified: node.timestamp }, [bytes.buffer]);
  node.contents = null;
  node.usedBytes = 0;
}

// Wraps the file system: names no longer than a real file system takes, writes as above, each
// file the tool closes after writing sent to the zip worker, each file it removes taken out of
// the zip.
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
  fileSystemWrite = fileStreamOps.write;
  fileStreamOps.write = writeFile;
  const close = FS.close;
  FS.close = (stream) => {
    const node = stream.node;
    const written = (stream.flags & ACCESS_MODE_MASK) !== 0;
    close(stream);
    if (written && FS.isFile(node.mode)) {
      finishFile(node);
    }
  };
  const unlink = FS.unlink;
  FS.unlink = (path) => {
    const node = FS.lookupPath(path).node;
    unlink(path);
    if (node.zipId !== undefined) {
      zipPort.postMessage({ type: 'drop', id: node.zipId });
    }
  };
}

// The archive in the run directory: a file node of the in-memory file system whose length is
// the picked file's and whose reads are served from its blocks; it cannot be written.
function addArchive(path, file) {
  const node = FS.createFile(RUN_DIRECTORY, path.slice(RUN_DIRECTORY.length + 1), null, true, false);
  const source = archiveBlocks(file, new FileReaderSync());
  node.usedBytes = file.size;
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
  largestWav = WAV_HEADER_BYTES + Math.floor(WAV_BYTES_PER_ARCHIVE_BYTE * file.size);
  FS.mkdir(RUN_DIRECTORY);
  const archive = addArchive(`${RUN_DIRECTORY}/${name}`, file);
  watchFiles(archive.shared);
  FS.chdir(RUN_DIRECTORY);
  const loaded = performance.now();

  const status = module.callMain([name]);
  const ran = performance.now();
  endSound();
  postOutput();
  zipPort.postMessage({ type: 'end' });
  self.postMessage({
    type: 'done', status, times: { load: loaded - started, tool: ran - loaded },
    archiveReads: archive.source.reads, archiveLargestBlock: archive.source.largest, archiveFailure: archive.source.failure,
  });
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type !== 'run') {
    return;
  }
  zipPort = message.zipPort;
  try {
    await run(message.file, message.name);
  } catch (error) {
    postOutput();
    const text = error instanceof Error ? error.message : String(error);
    self.postMessage({ type: 'failed', message: text, runtime: runtimeMessages.join('\n') });
  }
};
