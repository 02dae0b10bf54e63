// A maker: a tool worker that keeps the picked archive open and makes a sound's WAV file when the
// page wants it, from the facts the walk handed over (where the wave's frames start, its samples,
// rate and coefficients), with the tool's own reader, header and decoder, a block at a time in
// the module's memory. Of each file it makes what is asked: its bytes, its CRC-32, its
// thumbnail's envelope, the lowest and highest sample of each column of a large waveform. A file
// too large to hand over whole goes in parts, one asked for at a time. A maker serves the page for
// as long as it is open: the archive picked next is opened in place of the last.

import { ARCHIVE_BLOCK_MOST, NOT_READ_AHEAD, releaseBuffer } from './archive_blocks.js';
import { addArchive } from './archive_node.js';
import { columnEnvelope, packEnvelope, wavSamples, WAV_BYTES_PER_SAMPLE, WAV_HEADER_BYTES } from './envelope.js';
import { addSums, beginSums, endSums } from './file_sums.js';
import { pageReader } from './page_reads.js';
import { createPiecePacker } from '../saving/pieces.js';
import { crc32 } from '../saving/zip.js';

// Where the archive is in the maker's file system.
const ARCHIVE_PATH = '/archive';
// The blocks of the archive a maker keeps while it makes files: the wave data of the rows near
// the view, or of the files being saved; and how long it keeps them once it has nothing to do.
const ARCHIVE_KEPT_BYTES = 8 * 1024 * 1024;
const IDLE_MS = 1000;
// The jobs whose first frames are read while a file is made, at most: their reads, each up to
// 1 MiB, and the file's own fit in the blocks kept.
const JOBS_READ_AHEAD = 3;
// The tool reads the archive in aligned blocks of 64 KiB, through a window of 1 KiB that may
// reach past the last frame it decodes.
const TOOL_BLOCK_BYTES = 64 * 1024;
const TOOL_WINDOW_BYTES = 1024;
// A GC ADPCM frame: 8 bytes, 14 samples.
const FRAME_BYTES = 8;
const FRAME_SAMPLES = 14;
// The 16-bit values of the block a file is made in: 512 KiB.
const BLOCK_VALUES = 256 * 1024;
const COEFFICIENTS = 16;

let module = null;
let reader = 0;
let source = null;
let block = 0;
let coefficients = 0;
let sum = null;
// Archives opened so far: each has a path of its own in the file system.
let opened = 0;
// Files handed over in parts, by the page's number for them.
const streams = new Map();

// Memory of files the page has written and handed back, used again for the next files made, so
// that a save of thousands of files leaves no trail of buffers for the collectors (Chromium keeps
// a buffer given up until its collector runs, in the page and here).
const SPARE_BYTES = 16 * 1024 * 1024;
// A spare buffer is used again for a file that fills more than all but this share of it.
const SPARE_SLACK = 2;
const spare = [];
let spareBytes = 0;

// A buffer the page handed back, kept in place of the oldest ones when there is no room; one not
// kept is let go of (see releaseBuffer).
function keepSpare(buffer) {
  if (buffer.byteLength === 0 || buffer.byteLength > SPARE_BYTES) {
    releaseBuffer(buffer);
    return;
  }
  while (spareBytes + buffer.byteLength > SPARE_BYTES) {
    const oldest = spare.shift();
    spareBytes -= oldest.byteLength;
    releaseBuffer(oldest);
  }
  spare.push(buffer);
  spareBytes += buffer.byteLength;
}

// Bytes for a file of length: a spare buffer it fills more than half of, or new memory of the
// next power of two, which a later file of about its length can use again.
function newBytes(length) {
  let best = -1;
  for (let k = 0; k < spare.length; k++) {
    const size = spare[k].byteLength;
    if (size >= length && size - length < size / SPARE_SLACK && (best < 0 || size < spare[best].byteLength)) {
      best = k;
    }
  }
  if (best < 0) {
    return new Uint8Array(new ArrayBuffer(2 ** Math.ceil(Math.log2(Math.max(1, length)))), 0, length);
  }
  const [buffer] = spare.splice(best, 1);
  spareBytes -= buffer.byteLength;
  return new Uint8Array(buffer, 0, length);
}

// Opens the picked archive in the module's file system, in place of the one opened before; the
// page reads it for this maker when it gave reads (a port, see page_reads.js).
function open(instance, file, reads) {
  module = instance;
  for (const id of [...streams.keys()]) {
    closeStream(id);
  }
  if (reader !== 0) {
    module._wavsift_web_maker_close(reader);
    module.FS.unlink(`${ARCHIVE_PATH}-${opened}`);
    reader = 0;
    source = null;
  }
  opened++;
  const path = `${ARCHIVE_PATH}-${opened}`;
  source = addArchive(module.FS, path, file, ARCHIVE_KEPT_BYTES, { pageReads: reads ? pageReader(reads) : null });
  const name = new TextEncoder().encode(`${path}\0`);
  const at = module._wavsift_web_alloc(name.length);
  module.HEAPU8.set(name, at);
  reader = module._wavsift_web_maker_open(at);
  module._wavsift_web_free(at);
  if (block === 0) {
    block = module._wavsift_web_alloc(BLOCK_VALUES * 2);
    coefficients = module._wavsift_web_alloc(COEFFICIENTS * 2);
    sum = {
      crc32: module._wavsift_web_crc32, extrema: module._wavsift_web_extrema,
      memory: () => module.HEAP8.buffer,
    };
  }
  if (reader === 0 || block === 0 || coefficients === 0) {
    throw new Error('the maker could not open the archive');
  }
}

// Where wave's frames end in the archive.
const framesEnd = (wave) => wave.frame + Math.ceil(wave.samples / FRAME_SAMPLES) * FRAME_BYTES;
// The frames one fill decodes at most, with the one it may start within.
const FILL_FRAME_BYTES = (Math.ceil(BLOCK_VALUES / FRAME_SAMPLES) + 1) * FRAME_BYTES;

// Reads ahead the frames that the next fill of wave's file, position bytes into it, decodes: the
// tool's blocks that hold them (it reads its blocks whole), and on to ahead bytes from the first
// when they are not all kept already, when the files wanted next are likely to lie after them (a
// read costs the browser a millisecond or so however little it reads). A file longer than one
// fill reads on in the largest blocks. The fill then reads them from what is kept.
async function readFrames(wave, position, ahead, { next = false } = {}) {
  const samples = Math.max(0, (position - WAV_HEADER_BYTES) / WAV_BYTES_PER_SAMPLE);
  if (samples >= wave.samples) {
    return;
  }
  const from = wave.frame + Math.floor(samples / FRAME_SAMPLES) * FRAME_BYTES;
  const to = Math.min(framesEnd(wave), from + FILL_FRAME_BYTES);
  const start = from - (from % TOOL_BLOCK_BYTES);
  const end = Math.ceil(Math.min(source.size, to + TOOL_WINDOW_BYTES) / TOOL_BLOCK_BYTES) * TOOL_BLOCK_BYTES;
  if (!source.holds(start, end)) {
    const reach = position === 0 ? ahead : ARCHIVE_BLOCK_MOST;
    await source.fetch(start, Math.max(end, Math.min(start + ARCHIVE_BLOCK_MOST, start + reach)));
  }
  // The file being made keeps its frames while the next jobs' are read (next: one of those).
  if (!next) {
    source.pin(start, end);
  }
}

// Starts the file of wave ({ frame, samples, rate, coefficients }) in the module.
function startFile(wave) {
  module.HEAP16.set(wave.coefficients, coefficients >> 1);
  const made = module._wavsift_web_wave_new(wave.frame, wave.samples, wave.rate, coefficients);
  if (made === 0) {
    throw new Error('the maker ran out of memory');
  }
  return made;
}

// The length of wave's file.
const fileLength = (wave) => WAV_HEADER_BYTES + WAV_BYTES_PER_SAMPLE * wave.samples;

// Fills the block with the file's next bytes; their count (0 once it is whole).
function fill(made) {
  return module._wavsift_web_wave_fill(made, block, BLOCK_VALUES, reader) * WAV_BYTES_PER_SAMPLE;
}

// A file whose archive could not be read any more is not the tool's: it is not handed over.
function checkArchive() {
  if (source.failure !== null) {
    throw new Error(`the archive cannot be read any more (${source.failure})`);
  }
}

// A file made whole for the page (make) whose reads through the page found a block not read
// ahead is made again from its start, its reads ahead made anew, up to this many tries in all:
// in WebKit from disk a thumbnail now and then met such a block (the file's frames given up
// while the next jobs' were read, it seems), and the source, failed, then failed every later
// file of the run. Nothing of a failed try leaves the maker, and the source is not left failed
// for the next jobs.
const MAKE_TRIES = 3;
async function makeTried(wave, want, readNext) {
  for (let tries = 1; ; tries++) {
    try {
      return await make(wave, want, readNext);
    } catch (error) {
      if (source.failure !== NOT_READ_AHEAD) {
        throw error;
      }
      source.failure = null;
      if (tries >= MAKE_TRIES) {
        throw error;
      }
    }
  }
}

// Makes wave's file from its start to its end, and of it what is asked: its bytes, its CRC-32,
// and the lowest and highest sample of each of columns columns, packed as a thumbnail keeps
// them (packed) or whole for a large waveform. A file shorter than its columns is made whole for
// its envelope. ahead: how far to read on (see readFrames). readNext() starts the reads of the
// job after this one once this file's first frames are on their way, so that they come while
// this file is made.
async function make(wave, { bytes = false, crc = false, columns = 0, packed = false, ahead = 0 }, readNext = () => {}) {
  const whole = fileLength(wave);
  const keep = bytes || (columns > 0 && wave.samples < columns);
  const kept = keep ? newBytes(whole) : null;
  let sums = crc || columns > 0 ? beginSums(whole, columns, { crc }) : null;
  const made = startFile(wave);
  try {
    let position = 0;
    for (;;) {
      const reading = readFrames(wave, position, ahead);
      if (position === 0) {
        readNext();
      }
      await reading;
      const length = fill(made);
      if (length === 0) {
        break;
      }
      if (sums !== null) {
        sums = addSums(sums, sum, block, length, position);
      }
      if (kept !== null) {
        kept.set(module.HEAPU8.subarray(block, block + length), position);
      }
      position += length;
    }
    // Memory used again holds an earlier file's bytes: a file made shorter than its length
    // (which the tool's writing never does) ends in zeros, as in new memory.
    kept?.fill(0, position);
  } finally {
    module._wavsift_web_wave_free(made);
  }
  checkArchive();
  const result = {};
  const taken = sums === null ? null : endSums(sums, whole);
  if (crc) {
    result.crc = taken.crc;
  }
  if (columns > 0) {
    const { low, high } = taken.low !== null ? taken : columnEnvelope(wavSamples(kept), columns);
    if (packed) {
      result.envelope = packEnvelope(low, high);
    } else {
      Object.assign(result, { low, high });
    }
  }
  if (bytes) {
    result.bytes = kept;
  } else if (kept !== null) {
    keepSpare(kept.buffer);
  }
  return result;
}

// A save's run of files, made one after the other in the order their frames lie in the archive
// and handed over in pieces (see saving/pieces.js: in a zip each file's local header before it,
// its CRC-32 written in once the file is made). The archive is read for the whole run in one
// read where its frames lie close together, with the next runs' reads on their way meanwhile.
export const SEGMENT_PIECE_BYTES = 4 * 1024 * 1024;
// The longest stretch of the archive read for a run at once.
const SEGMENT_STRETCH_MOST = 6 * 1024 * 1024;

// The stretch of the archive that files' frames lie in, in the tool's blocks, or null where it is
// longer than is read at once.
function stretchOf(files) {
  let start = Infinity;
  let end = 0;
  for (const { wave } of files) {
    start = Math.min(start, wave.frame);
    end = Math.max(end, framesEnd(wave));
  }
  start -= start % TOOL_BLOCK_BYTES;
  end = Math.ceil(Math.min(source.size, end + TOOL_WINDOW_BYTES) / TOOL_BLOCK_BYTES) * TOOL_BLOCK_BYTES;
  return end - start <= SEGMENT_STRETCH_MOST ? { start, end } : null;
}

// Reads the stretch of files' frames ahead (see stretchOf), if it is read at once.
function readStretch(files) {
  const stretch = stretchOf(files);
  return stretch === null || source.holds(stretch.start, stretch.end) ? Promise.resolve() : source.fetch(stretch.start, stretch.end);
}

// Lets the worker's tasks run (a read's bytes arriving among them) and goes on at once after them:
// a read ahead goes on only while the worker waits, and a run whose reads were all at hand made
// its files without a wait, its next run's reads standing still meanwhile (half a second of
// waits at the next runs' starts in the whole zip of the 256 MiB bench archive).
// A turn is taken at most every TURN_MS while reads are on their way: a turn for each file made
// cost Firefox 0.3 s of the whole zip's 3.5 s, one maker's.
const TURN_MS = 2;
const turns = new MessageChannel();
const turnsWaiting = [];
let lastTurn = 0;
turns.port1.onmessage = () => turnsWaiting.shift()?.();
function nextTurn() {
  const now = performance.now();
  if (now - lastTurn < TURN_MS) {
    return null;
  }
  lastTurn = now;
  return new Promise((resolve) => {
    turnsWaiting.push(resolve);
    turns.port2.postMessage(null);
  });
}

// Makes wave's file block by block, each block's bytes (in the module's memory) handed to
// each(bytes); wanted() is asked between blocks whether to go on.
async function makeBlocks(wave, each, wanted = () => true) {
  const made = startFile(wave);
  try {
    for (let position = 0; ;) {
      await readFrames(wave, position, ARCHIVE_BLOCK_MOST);
      const length = fill(made);
      if (length === 0) {
        break;
      }
      each(module.HEAPU8.subarray(block, block + length));
      position += length;
      if (!wanted()) {
        break;
      }
      const turn = source.reading() ? nextTurn() : null;
      if (turn !== null) {
        await turn;
      }
    }
  } finally {
    module._wavsift_web_wave_free(made);
  }
  checkArchive();
}

// Makes the run's files ({ wave, header }) into pieces handed to hand(bytes, ranges); wanted()
// says whether the run still is; readNext() starts the next jobs' reads. The files' CRC-32s.
async function segment(files, hand, wanted, readNext) {
  const reading = readStretch(files);
  readNext();
  await reading;
  const packer = createPiecePacker({
    pieceBytes: SEGMENT_PIECE_BYTES,
    newPiece: newBytes,
    hand,
    drop: (bytes) => keepSpare(bytes.buffer),
    // The CRC-32 in the module, over bytes in its memory (a block) or copied there.
    crc: (crc, bytes) => (bytes.buffer === module.HEAPU8.buffer
      ? module._wavsift_web_crc32(crc, bytes.byteOffset, bytes.length) : crc32(bytes, crc)),
  });
  const crcs = [];
  for (const [at, { wave, header }] of files.entries()) {
    if (!wanted()) {
      break;
    }
    const crc = await packer.add(at, header, fileLength(wave), (each, going) => makeBlocks(wave, each, going), wanted);
    crcs.push(crc);
  }
  packer.finish();
  return crcs;
}

// The next part of a file handed over in parts: up to length bytes (whole blocks, at least one),
// and once the file is whole, its CRC-32.
async function part(id, wave, length) {
  let stream = streams.get(id);
  if (stream === undefined) {
    stream = { made: startFile(wave), position: 0, whole: fileLength(wave), sums: beginSums(fileLength(wave), 0, { crc: true }) };
    streams.set(id, stream);
  }
  // Room for length bytes and the block that goes past them, within the rest of the file.
  const bytes = new Uint8Array(Math.min(stream.whole - stream.position, length + BLOCK_VALUES * WAV_BYTES_PER_SAMPLE));
  let gathered = 0;
  let done = false;
  while (gathered < length) {
    // The frames of a long file go on where the last part stopped.
    await readFrames(wave, stream.position, ARCHIVE_BLOCK_MOST);
    const filled = fill(stream.made);
    if (filled === 0) {
      done = true;
      break;
    }
    stream.sums = addSums(stream.sums, sum, block, filled, stream.position);
    bytes.set(module.HEAPU8.subarray(block, block + filled), gathered);
    gathered += filled;
    stream.position += filled;
  }
  checkArchive();
  const result = { bytes: bytes.subarray(0, gathered), done: done || stream.position === stream.whole };
  if (result.done) {
    result.crc = endSums(stream.sums, stream.whole).crc;
    closeStream(id);
  }
  return result;
}

function closeStream(id) {
  const stream = streams.get(id);
  if (stream !== undefined) {
    module._wavsift_web_wave_free(stream.made);
    streams.delete(id);
  }
}

// What the page asks of a maker: an archive to open for a run (the next is opened in its place),
// and the files to make from it. Each open is answered with ready once the jobs before it are
// done, and every answer says the run it was made for. The jobs are done one at a time, in the
// order they came, each waiting for its reads of the archive.
export function serveMaking(instance, first) {
  let run = null;
  // The runs of saves stopped: made no further, or not at all.
  const dropped = new Set();
  const serve = async (data) => {
    const { id } = data;
    try {
      if (data.type === 'open') {
        run = data.run;
        open(instance, data.file, data.reads);
        self.postMessage({ type: 'ready', run });
      } else if (data.type === 'make') {
        const made = await makeTried(data.wave, data.want, readNext);
        const transfer = [made.bytes?.buffer, made.low?.buffer, made.high?.buffer].filter(Boolean);
        self.postMessage({ type: 'made', id, run, ...made, reads: source.reads, largest: source.largest }, transfer);
      } else if (data.type === 'segment') {
        const hand = (bytes, ranges) => {
          self.postMessage({ type: 'piece', id, run, bytes, ranges }, [bytes.buffer]);
        };
        const crcs = await segment(data.files, hand, () => !dropped.has(id), readNext);
        dropped.delete(id);
        self.postMessage({ type: 'made', id, run, crcs, reads: source.reads, largest: source.largest });
      } else if (data.type === 'part') {
        const given = await part(id, data.wave, data.length);
        self.postMessage({ type: 'made', id, run, ...given, reads: source.reads, largest: source.largest }, [given.bytes.buffer]);
      } else if (data.type === 'close') {
        closeStream(id);
      }
    } catch (error) {
      if (data.type === 'part') {
        closeStream(id);
      }
      self.postMessage({ type: 'failed', id, run, message: error instanceof Error ? error.message : String(error) });
    }
  };
  // A maker idle for a while gives up the blocks of the archive it kept, and the memory handed
  // back: the rows near the view have their thumbnails, and the next files wanted may lie
  // anywhere.
  let idle = 0;
  let done = Promise.resolve();
  // The jobs not yet begun, in order.
  const waiting = [];
  // Starts the reads of the next jobs' first frames, up to the next archive opened.
  const readNext = () => {
    for (const next of waiting.slice(0, JOBS_READ_AHEAD)) {
      if (next.type === 'open') {
        break;
      }
      if (next.type === 'make') {
        readFrames(next.wave, 0, next.want.ahead ?? 0, { next: true });
      } else if (next.type === 'segment') {
        readStretch(next.files);
      }
    }
  };
  const take = (data) => {
    clearTimeout(idle);
    waiting.push(data);
    done = done.then(() => serve(waiting.shift())).then(() => {
      if (waiting.length === 0) {
        idle = setTimeout(() => {
          source?.forget();
          spare.splice(0).forEach(releaseBuffer);
          spareBytes = 0;
        }, IDLE_MS);
      }
    });
  };
  self.onmessage = ({ data }) => {
    // Memory handed back is not work, and neither is a run of a save that stopped.
    if (data.type === 'spare') {
      keepSpare(data.buffer);
    } else if (data.type === 'drop') {
      dropped.add(data.id);
    } else {
      take(data);
    }
  };
  take(first);
}
