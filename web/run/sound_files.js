// The WAV files of a run's rows as the makers make them (makers.js), apart from the document: a
// row's bytes when it is played, saved, chosen or dragged, the files made last kept up to
// CACHE_BYTES; its thumbnail's envelope, which is small and kept on the row; the lowest and
// highest sample of each column of its large waveform. No file is kept otherwise: each is made
// again from the archive when it is wanted.

import { columnEnvelope, wavEnvelope, wavSamples } from './envelope.js';
import { NOW, VIEW, VIEW_AHEAD } from './makers.js';
import { waveOf } from '../list/sound_rows.js';

// The files made last, kept for the next time they are wanted.
export const CACHE_BYTES = 48 * 1024 * 1024;
// The largest file the page makes whole in memory (to play it, or to draw its waveform from its
// samples): 256 MiB, some 70 minutes at 32 kHz. A larger one is saved in parts, and drawn from
// the maker's sums.
export const MOST_IN_MEMORY = 256 * 1024 * 1024;
// A large waveform of a file up to this size is drawn from its bytes, which are then at hand to
// play; a longer one from the maker's sums alone.
const WAVEFORM_FROM_BYTES = 16 * 1024 * 1024;

// A file too large to make whole in memory.
export class FileTooLarge extends Error {
  constructor(row) {
    super(`${row.file.path} is too large to make in memory`);
    this.name = 'FileTooLarge';
  }
}

// The files of the rows of one run, made by makers; thumbnails of columns columns.
export function createSoundFiles(makers, columns) {
  // Bytes by row, the most recently used last, and their total.
  const cache = new Map();
  let cachedBytes = 0;
  // Files and envelopes on their way, by row.
  const making = new Map();
  const enveloping = new Map();

  // The promise of what start() makes for row, shared with whoever asks for it again while it
  // is on its way (pending: the promises on their way, by row).
  function once(pending, row, start) {
    let made = pending.get(row);
    if (made === undefined) {
      const forget = () => pending.delete(row);
      made = start().then((result) => {
        forget();
        return result;
      }, (error) => {
        forget();
        throw error;
      });
      pending.set(row, made);
    }
    return made;
  }

  function keep(row, bytes) {
    cache.delete(row);
    cache.set(row, bytes);
    cachedBytes += bytes.buffer.byteLength;
    while (cachedBytes > CACHE_BYTES && cache.size > 1) {
      const [oldest, old] = cache.entries().next().value;
      cache.delete(oldest);
      cachedBytes -= old.buffer.byteLength;
    }
  }

  const files = {
    // Whether the row's file is too large to make whole in memory.
    tooLarge: (row) => row.file.size > MOST_IN_MEMORY,
    // The row's bytes if they are at hand, else null.
    cached(row) {
      const bytes = cache.get(row);
      if (bytes === undefined) {
        return null;
      }
      cache.delete(row);
      cache.set(row, bytes);
      return bytes;
    },
    // The row's file, made now unless it is at hand (priority: see makers.js); a FileTooLarge
    // error for a file larger than MOST_IN_MEMORY.
    bytesOf(row, priority = NOW) {
      const at = files.cached(row);
      if (at !== null) {
        return Promise.resolve(at);
      }
      if (files.tooLarge(row)) {
        return Promise.reject(new FileTooLarge(row));
      }
      const file = row.file;
      return once(making, row, () => makers.make(waveOf(row), { bytes: true }, priority).then((result) => {
        // A row that lost its file meanwhile does not keep the one made.
        if (row.file === file) {
          keep(row, result.bytes);
          if (row.envelope === null && columns > 0 && result.bytes.length > 0) {
            files.envelopeFromBytes(row, result.bytes);
          }
        }
        return result.bytes;
      }));
    },
    // The row's thumbnail envelope from bytes made for it.
    envelopeFromBytes(row, bytes) {
      row.envelope = wavEnvelope(bytes, columns);
    },
    // The row's thumbnail envelope (kept on the row as row.envelope), made unless the row has
    // it; null when wanted() says, as its turn comes, that it is no longer wanted.
    envelopeOf(row, wanted) {
      if (row.envelope !== null) {
        return Promise.resolve(row.envelope);
      }
      const file = row.file;
      return once(enveloping, row, () => makers.make(waveOf(row), { columns, packed: true, ahead: VIEW_AHEAD }, VIEW, wanted).then((result) => {
        if (result === null) {
          return null;
        }
        if (row.file === file) {
          row.envelope = result.envelope;
        }
        return result.envelope;
      }));
    },
    // The lowest and highest sample of each of width columns of the row's file ({ low, high }):
    // from its bytes when they are at hand or small, else from the maker's sums.
    async waveformOf(row, width) {
      const at = files.cached(row);
      if (at !== null || row.file.size <= WAVEFORM_FROM_BYTES) {
        return columnEnvelope(wavSamples(at ?? await files.bytesOf(row)), width);
      }
      const { low, high } = await makers.make(waveOf(row), { columns: width, packed: false }, NOW);
      return { low, high };
    },
    // Bytes kept now.
    get cachedBytes() {
      return cachedBytes;
    },
  };
  return files;
}
