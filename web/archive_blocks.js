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

// Lets go of the memory of bytes (a Uint8Array that nothing else holds) at once, rather than
// when its garbage is next collected: in Firefox, by handing it to an empty buffer
// (ArrayBuffer.prototype.transfer), which took the memory it held while the 256 MiB bench
// archive's zip was saved from 420 MiB over the page at rest down to 160. Chromium keeps the
// memory of a buffer given up so, and held 1.2 to 1.7 GiB more: there the garbage collector
// frees it.
export const RELEASES = typeof ArrayBuffer.prototype.transfer === 'function' && /\bFirefox\//.test(self.navigator?.userAgent ?? '');
export function release(bytes) {
  if (RELEASES && !bytes.buffer.detached) {
    bytes.buffer.transfer(0);
  }
}

// The picked file as a source of blocks, read with reader (a FileReaderSync) from slices of
// it, keeping up to keptMost bytes of them; it counts its reads and keeps the length of the
// largest. Told that the reads to come go through a stretch of the file (expect), it reads the
// rest of that stretch at the first of them. A file the browser cannot read any more (moved or
// changed since it was picked) reads as ending there, as a failed read does natively, and the
// reason is kept for the page.
export function archiveBlocks(file, reader, keptMost = ARCHIVE_KEPT_BYTES) {
  const kept = [];  // { start, end, bytes, whole }, the most recently used last
  let keptBytes = 0;
  // A block given up lets go of its memory at once where that helps (see release): a worker that
  // reads hundreds of MiB left them behind for its garbage collector, which Firefox ran so late
  // that the makers held hundreds of MiB while a zip was saved.
  const giveUp = (block) => {
    keptBytes -= block.bytes.length;
    release(block.bytes);
  };
  const keep = (block) => {
    kept.push(block);
    keptBytes += block.bytes.length;
    while (keptBytes > keptMost && kept.length > 1) {
      giveUp(kept.shift());
    }
  };
  const source = { size: file.size, reads: 0, largest: 0, failure: null };
  // A stretch of the file the reads to come will go through ({ start, end }), read whole.
  let expected = null;
  source.expect = (start, end) => {
    expected = { start, end: Math.min(file.size, end, start + ARCHIVE_BLOCK_MOST) };
  };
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
    const at = kept.findIndex((block) => block.end === position);
    const before = at >= 0 ? kept[at] : null;
    let start;
    let end;
    if (expected !== null && expected.start <= position && position < expected.end) {
      // The rest of the stretch the reads were said to go through, in one read.
      start = position;
      end = expected.end;
    } else {
      // A read that goes on from a stretch read whole starts small again: it is the tail of
      // what the stretch held the start of.
      start = before ? position : position - (position % ARCHIVE_BLOCK_LEAST);
      const grown = before && !before.whole ? Math.min(ARCHIVE_BLOCK_MOST, ARCHIVE_BLOCK_GROWTH * (before.end - before.start)) : 0;
      end = Math.min(file.size, start + Math.max(ARCHIVE_BLOCK_LEAST, grown));
    }
    let bytes;
    try {
      bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
    } catch (error) {
      source.failure = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
      return null;
    }
    source.reads++;
    source.largest = Math.max(source.largest, bytes.length);
    if (before) {
      kept.splice(at, 1);
      kept.unshift(before);
    }
    const block = { start, end: start + bytes.length, bytes, whole: expected !== null && end === expected.end && start >= expected.start };
    keep(block);
    return block;
  };
  // Every block kept is given up (the reads are over for a while).
  source.forget = () => {
    kept.splice(0).forEach(giveUp);
    keptBytes = 0;
    expected = null;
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
