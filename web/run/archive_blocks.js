// The archive as the tool's worker reads it: blocks of the picked file, read as the tool needs
// them, a few dozen MiB of them kept.

// The archive is read from the picked file in blocks, each a call into the browser that costs
// a millisecond or more however little it reads (Chromium reads 64 KiB in 1.3 ms, 8 MiB in
// 14 ms). A read that goes on where a kept block ends reads a block four times as long as that
// one, up to the largest, so that the long runs of wave data come in few large pieces; any
// other read reads the smallest. Blocks are kept up to a total, the least recently used given
// up first, and a block that a read went on from is given up before any other, so that the
// tables, the wave-sound files and the wave data of the groups that the walk goes back and
// forth between stay at hand.
export const ARCHIVE_BLOCK_LEAST = 256 * 1024;
export const ARCHIVE_BLOCK_MOST = 4 * 1024 * 1024;
export const ARCHIVE_KEPT_BYTES = 64 * 1024 * 1024;
const ARCHIVE_BLOCK_GROWTH = 4;
// A stretch read ahead is read in pieces of this size, aligned to it.
export const FETCH_PIECE_BYTES = 256 * 1024;
// Why a read through the page failed when the page could read the file: the block was not read
// ahead of it (see readFor and fetch), which the reader's own bookkeeping can mend by reading
// it again.
export const NOT_READ_AHEAD = 'the page had not read this part of the file ahead';

// Lets go of the memory of bytes (a Uint8Array that nothing else holds) at once, rather than
// when its garbage is next collected: in Firefox, by handing it to an empty buffer
// (ArrayBuffer.prototype.transfer), which took the memory it held while the 256 MiB bench
// archive's zip was saved from 420 MiB over the page at rest down to 160. Chromium keeps the
// memory of a buffer given up so, and held 1.2 to 1.7 GiB more: there the garbage collector
// frees it.
export const RELEASES = typeof ArrayBuffer.prototype.transfer === 'function' && /\bFirefox\//.test(self.navigator?.userAgent ?? '');
export function release(bytes) {
  releaseBuffer(bytes.buffer);
}

// The same for a whole buffer.
export function releaseBuffer(buffer) {
  if (RELEASES && !buffer.detached) {
    buffer.transfer(0);
  }
}

// The readers of the picked file's byte streams with a read on its way. Chromium collects a
// reader that nothing but its read's promise holds, with the read never answered: the fetch that
// waited for it then waited for ever (after some 60 MiB of reads, when the collector first ran).
const streaming = new Set();

// The picked file as a source of blocks, read with reader (a FileReaderSync) from slices of
// it, keeping up to keptMost bytes of them; it counts its reads and keeps the length of the
// largest. A stretch of the file can also be read ahead (fetch), without blocking, in aligned
// pieces of FETCH_PIECE_BYTES, each in the memory of a piece given up: a FileReaderSync read
// makes new memory each time, which Chromium keeps until its garbage collector runs (the makers
// read 560 MiB while the 256 MiB bench archive's zip was saved, and held some 100 MiB of it). A
// file the browser cannot read any more (moved or changed since it was picked) reads as ending
// there, as a failed read does natively, and the reason is kept for the page.
//
// Where the worker cannot read the file itself, pageReads (see page_reads.js: start, end ->
// promise of { bytes } or { failure }) reads it through the page, and nothing is read without
// waiting: a block is read ahead (readFor, for what missing says the tool's read lacks; fetch, as
// above) before the reads that need it, and a read of a block not read ahead fails. A read
// that goes on from no kept block reads least bytes or more (ARCHIVE_BLOCK_LEAST unless given).
export function archiveBlocks(file, reader, keptMost = ARCHIVE_KEPT_BYTES, pageReads = null, least = ARCHIVE_BLOCK_LEAST) {
  const kept = [];  // { start, end, bytes, whole, piece }, the most recently used last
  let keptBytes = 0;
  // The memory of pieces given up, for the pieces fetched next.
  const free = [];
  // Whether fetches can be made: the browser's byte streams fill a buffer given, or the page
  // reads for the worker.
  let fetching = pageReads !== null || typeof file.stream === 'function';
  // A block given up lets go of its memory at once where that helps (see release): a worker that
  // reads hundreds of MiB left them behind for its garbage collector, which Firefox ran so late
  // that the makers held hundreds of MiB while a zip was saved. A piece's memory is kept for the
  // next piece.
  const giveUp = (block) => {
    keptBytes -= block.bytes.length;
    if (block.piece) {
      free.push(block.bytes.buffer);
    } else {
      release(block.bytes);
    }
  };
  // The stretch the next reads are to find (see pin), whose blocks are given up last.
  let pinned = null;
  const isPinned = (block) => pinned !== null && block.start < pinned.end && pinned.start < block.end;
  const keep = (block) => {
    kept.push(block);
    keptBytes += block.bytes.length;
    while (keptBytes > keptMost && kept.length > 1) {
      const oldest = kept.findIndex((candidate) => candidate !== block && !isPinned(candidate));
      if (oldest < 0) {
        break;
      }
      giveUp(kept.splice(oldest, 1)[0]);
    }
  };
  const source = { size: file.size, reads: 0, largest: 0, failure: null };
  // The stretch from start to end is to be read next, from the blocks kept: they stay while
  // other stretches are read ahead meanwhile (where the page reads for the worker, a block given
  // up before its reads could not be read again in time; elsewhere it was read a second time).
  source.pin = (start, end) => {
    pinned = { start, end };
  };
  const counted = (length) => {
    source.reads++;
    source.largest = Math.max(source.largest, length);
  };
  // The kept block that holds position, or undefined.
  const holding = (position) => kept.find((block) => block.start <= position && position < block.end);
  // The bytes of the block that holds position, and where that block starts; null when the
  // file cannot be read.
  source.block = (position) => {
    for (let k = kept.length - 1; k >= 0; k--) {
      const block = kept[k];
      if (block.start <= position && position < block.end) {
        if (k !== kept.length - 1) {
          kept.splice(k, 1);
          kept.push(block);
        }
        return block;
      }
    }
    const planned = plan(position);
    if (pageReads !== null) {
      // Every block was to be read ahead: the reason the page could not read it, or this.
      source.failure ??= NOT_READ_AHEAD;
      return null;
    }
    let bytes;
    try {
      bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(planned.start, planned.end)));
    } catch (error) {
      source.failure = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
      return null;
    }
    return keepRead(planned, bytes);
  };
  // The block a read at position (held by no kept block) reads: from where a kept block ends
  // (before), four times as long as that one, or the smallest, aligned.
  const plan = (position) => {
    const before = kept.find((block) => block.end === position) ?? null;
    // A read that goes on from a stretch fetched whole starts small again: it is the tail of
    // what the stretch held the start of.
    const start = before ? position : position - (position % least);
    const grown = before && !before.whole ? Math.min(ARCHIVE_BLOCK_MOST, ARCHIVE_BLOCK_GROWTH * (before.end - before.start)) : 0;
    const end = Math.min(file.size, start + Math.max(least, grown));
    return { start, end, before };
  };
  // Keeps the bytes read for a planned block; the block the read went on from goes first when
  // blocks are given up.
  const keepRead = ({ start, before }, bytes) => {
    counted(bytes.length);
    const at = before === null ? -1 : kept.indexOf(before);
    if (at >= 0) {
      kept.splice(at, 1);
      kept.unshift(before);
    }
    const block = { start, end: start + bytes.length, bytes, whole: false, piece: false };
    keep(block);
    return block;
  };
  // The block that a read of length bytes at position has to read first, or null when the kept
  // blocks hold all of them (or the file could not be read, which the read will say).
  source.missing = (position, length) => {
    const last = Math.min(file.size, position + length);
    let at = position;
    while (at < last) {
      const block = holding(at);
      if (block === undefined) {
        return source.failure === null ? plan(at) : null;
      }
      at = block.end;
    }
    return null;
  };
  // Reads the planned block through the page and keeps it; a block the page could not read
  // leaves the reason, which the read that needed it then fails with.
  source.readFor = async (planned) => {
    const got = await pageReads(planned.start, planned.end);
    if (got.failure !== undefined) {
      source.failure ??= got.failure;
    } else {
      keepRead(planned, got.bytes);
    }
  };
  // Whether the kept blocks hold all of the file from start to end (or to its end).
  source.holds = (start, end) => {
    let position = start;
    const last = Math.min(end, file.size);
    while (position < last) {
      const block = holding(position);
      if (block === undefined) {
        return false;
      }
      position = block.end;
    }
    return true;
  };
  // Reads the pieces of the file from first to end (piece-aligned, or the end of the file) in
  // one read of its byte stream, each piece into the memory of one given up (or new memory),
  // and keeps them; false when the file cannot be read so.
  const readPieces = async (first, end) => {
    if (pageReads !== null) {
      return readThroughPage(first, end);
    }
    let stream;
    try {
      stream = file.slice(first, end).stream().getReader({ mode: 'byob' });
      streaming.add(stream);
      for (let start = first; start < end; start += FETCH_PIECE_BYTES) {
        const length = Math.min(FETCH_PIECE_BYTES, end - start);
        let buffer = free.pop() ?? new ArrayBuffer(FETCH_PIECE_BYTES);
        let got = 0;
        while (got < length) {
          const { value, done } = await stream.read(new Uint8Array(buffer, got, length - got));
          if (value === undefined) {
            return false;
          }
          buffer = value.buffer;
          got += value.byteLength;
          if (done) {
            break;
          }
        }
        if (got === 0) {
          free.push(buffer);
          return true;
        }
        keep({ start, end: start + got, bytes: new Uint8Array(buffer, 0, got), whole: true, piece: true });
      }
      return true;
    } catch {
      // A browser without such a reader: the tool's own reads serve it. A file that cannot be
      // read: the tool's own reads find that out, and say why.
      fetching = fetching && stream !== undefined;
      return false;
    } finally {
      if (stream !== undefined) {
        streaming.delete(stream);
        stream.releaseLock();
      }
    }
  };
  // The same, through the page: the stretch in one read, kept as one block. A stretch the page
  // could not read leaves the reason, which the file's reads then fail with.
  const readThroughPage = async (first, end) => {
    const got = await pageReads(first, end);
    if (got.failure !== undefined) {
      source.failure ??= got.failure;
      return false;
    }
    if (got.bytes.length > 0) {
      keep({ start: first, end: first + got.bytes.length, bytes: got.bytes, whole: true, piece: false });
    }
    return true;
  };
  // Reads the pieces from start to end (or to the end of the file) that are not kept, each run
  // of them in one read, and keeps them; a piece already on its way is waited for, not read
  // again, so that several fetches can be on their way at once. A stretch that cannot be fetched
  // is left to the tool's own reads.
  const coming = new Map();  // the start of each piece on its way: the read that brings it
  source.fetch = async (start, end) => {
    const last = Math.min(end, file.size);
    const missing = (position) => holding(position) === undefined || holding(Math.min(last, position + FETCH_PIECE_BYTES) - 1) === undefined;
    const reads = [];
    let position = start - (start % FETCH_PIECE_BYTES);
    while (fetching && position < last) {
      if (!missing(position) || coming.has(position)) {
        if (coming.has(position)) {
          reads.push(coming.get(position));
        }
        position += FETCH_PIECE_BYTES;
        continue;
      }
      let runEnd = position + FETCH_PIECE_BYTES;
      while (runEnd < last && missing(runEnd) && !coming.has(runEnd)) {
        runEnd += FETCH_PIECE_BYTES;
      }
      runEnd = Math.min(runEnd, file.size);
      counted(runEnd - position);
      const first = position;
      const read = readPieces(first, runEnd).finally(() => {
        for (let piece = first; piece < runEnd; piece += FETCH_PIECE_BYTES) {
          coming.delete(piece);
        }
      });
      for (let piece = first; piece < runEnd; piece += FETCH_PIECE_BYTES) {
        coming.set(piece, read);
      }
      reads.push(read);
      position = runEnd;
    }
    await Promise.all(reads);
  };
  // Every block kept is given up (the reads are over for a while), and the memory kept for the
  // next pieces with them.
  // Whether reads ahead are on their way.
  source.reading = () => coming.size > 0;
  source.forget = () => {
    kept.splice(0).forEach(giveUp);
    keptBytes = 0;
    free.splice(0).forEach(releaseBuffer);
  };
  // Copies the file's bytes from position on into target at offset, up to length of them or
  // the end of the file; the count copied, or -1 when the file could not be read at all.
  source.read = (target, offset, position, length) => {
    const end = Math.min(source.size, position + length);
    let done = 0;
    while (position + done < end) {
      const at = position + done;
      const block = source.block(at);
      if (block === null) {
        return done === 0 ? -1 : done;
      }
      const from = at - block.start;
      const count = Math.min(end - at, block.end - at);
      if (count <= 0) {
        break;
      }
      target.set(block.bytes.subarray(from, from + count), offset + done);
      done += count;
    }
    return done;
  };
  return source;
}
