// The tool's worker: runs the compiled tool (createWavsift, written in before this script) on
// one archive, as `wavsift NAME` runs in a directory that holds the archive. It sends standard
// output and standard error to the page byte for byte as they come, and each file the tool
// closes to the zip worker, which packs it while the tool goes on. Each run has workers of
// its own, so nothing of one run (the exit status, the C runtime's streams, the files, the
// memory) is left for the next.
'use strict';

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

// Output on its way to the page: pieces in the order written, each of one stream.
const output = { pieces: [], stream: 0, bytes: null, used: 0, lastPost: 0 };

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
  if (output.pieces.length > 0) {
    const pieces = output.pieces;
    output.pieces = [];
    self.postMessage({ type: 'output', pieces }, pieces.map((piece) => piece.bytes.buffer));
  }
  output.lastPost = performance.now();
}

// One byte the tool wrote to standard output or standard error.
function takeByte(stream, byte) {
  if (stream !== output.stream || output.bytes === null || output.used === output.bytes.length) {
    endPiece();
    output.stream = stream;
    output.bytes = new Uint8Array(PIECE_BYTES);
  }
  output.bytes[output.used++] = byte;
  if (byte === NEWLINE && performance.now() - output.lastPost >= POST_INTERVAL_MS) {
    postOutput();
  }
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

// The file the tool closed after writing it goes to the zip worker, and its bytes leave this
// worker. A file written again (the tool replaces a file of the same name) replaces its entry.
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
  zipPort.postMessage({
    type: 'file', id: node.zipId, name: path.slice(RUN_DIRECTORY.length + 1), bytes, modified: node.timestamp,
  }, [bytes.buffer]);
  node.contents = null;
  node.usedBytes = 0;
}

// Wraps the file system: names no longer than a real file system takes, writes as above, each
// file the tool closes after writing sent to the zip worker, each file it removes taken out of
// the zip.
function watchFiles(fileNode) {
  const encoder = new TextEncoder();
  const mknod = FS.mknod;
  FS.mknod = (path, mode, device) => {
    if (encoder.encode(path.slice(path.lastIndexOf('/') + 1)).length > NAME_MAX) {
      throw new FS.ErrnoError(ENAMETOOLONG);
    }
    return mknod(path, mode, device);
  };
  fileSystemWrite = fileNode.stream_ops.write;
  fileNode.stream_ops.write = writeFile;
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

// One run: the archive written into the run directory under its own name, then the tool's
// main called with that name.
async function run(file, name) {
  const started = performance.now();
  const module = await instance;
  FS = module.FS;
  const archive = new Uint8Array(await file.arrayBuffer());
  largestWav = WAV_HEADER_BYTES + Math.floor(WAV_BYTES_PER_ARCHIVE_BYTE * archive.length);
  FS.mkdir(RUN_DIRECTORY);
  // The file system takes the archive's buffer as it is, without a copy.
  FS.writeFile(`${RUN_DIRECTORY}/${name}`, archive, { canOwn: true });
  watchFiles(FS.lookupPath(`${RUN_DIRECTORY}/${name}`).node);
  FS.chdir(RUN_DIRECTORY);
  const loaded = performance.now();

  const status = module.callMain([name]);
  const ran = performance.now();
  postOutput();
  zipPort.postMessage({ type: 'end' });
  self.postMessage({ type: 'done', status, times: { load: loaded - started, tool: ran - loaded } });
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
