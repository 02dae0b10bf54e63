// The picked archive as a file of a tool worker's in-memory file system: its length is the picked
// file's and its reads are served from blocks read from the file where it lies
// (archive_blocks.js); it cannot be written. The walker and the makers each have one.

import { archiveBlocks } from './archive_blocks.js';

// The C runtime's errno for a failed read, and for a write to a file opened for reading only.
const EIO = 29;
const EBADF = 8;

// Puts file at path (in an existing directory) of FS, keeping up to keptBytes of its blocks;
// the block source, which counts the reads and keeps the reason the file could not be read.
// Where the page reads the file for this worker (pageReads, see page_reads.js), waits is the
// module whose reads can wait for it (see walker_waits_pre.js): a read of a block not at hand
// waits, the tool unwound, until the page has read it. Without waits, the worker reads ahead
// before each use (a maker's fetch).
export function addArchive(FS, path, file, keptBytes, { pageReads = null, waits = null, least = undefined } = {}) {
  const at = path.lastIndexOf('/');
  const node = FS.createFile(path.slice(0, at) || '/', path.slice(at + 1), null, true, false);
  const source = archiveBlocks(file, pageReads === null ? new FileReaderSync() : null, keptBytes, pageReads, least);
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
  node.stream_ops = Object.assign({}, node.stream_ops, {
    read(stream, buffer, offset, length, position) {
      if (waits !== null) {
        // The read that waited is rewound to: its wait is over.
        if (waits.rewinding()) {
          waits.waitFor(null);
        }
        const wanted = source.missing(position, length);
        if (wanted !== null) {
          waits.waitFor((wakeUp) => {
            source.readFor(wanted).then(() => wakeUp(0));
          });
          // The tool is being unwound: nothing reads what this returns.
          return 0;
        }
      }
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
  return source;
}
