// A zip too large for memory, saved under node: a picked file that takes the writes, makers that
// hand each file over as a worker does (its memory moved, not copied) and take back what the
// page gives them the same way. The zip written must be whole, and the progress must count
// each file's bytes as it goes.
import test from 'node:test';
import assert from 'node:assert/strict';

import { IN_MEMORY_MOST, PART_BYTES, saveZip } from '../saving/saving.js';
import { crc32, readZip } from './zip_reader.js';

const MIB = 1024 * 1024;

// A file's bytes that differ from file to file and place to place.
function fileBytes(index, size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) {
    bytes[i] = (index * 31 + i / 4096) & 0xff;
  }
  return bytes;
}

// Moves bytes' memory away, as a worker's postMessage with a transfer does: bytes is then empty.
const moveAway = (bytes) => structuredClone(bytes.buffer, { transfer: [bytes.buffer] });

test('a large zip is written whole, and its progress counts the bytes of every file as it is written', async (t) => {
  // Files of a few MiB each, made whole, and together past what the page keeps in memory; one of
  // them larger than a piece of the zip's writes, which is not given back.
  const sizes = [3 * MIB + 17, 5 * MIB, 1000, ...Array(14).fill(PART_BYTES - 44), 7 * MIB + 3];
  assert.ok(sizes.reduce((sum, size) => sum + size, 0) > IN_MEMORY_MOST);
  const rows = sizes.map((size, index) => ({
    file: { path: `P/G/S${index}.wav`, size, modified: new Date(2026, 0, 2), frame: index, samples: 0, rate: 0, coefficients: [] },
  }));
  const written = [];
  let closed = false;
  globalThis.window = {
    showSaveFilePicker: async () => ({
      createWritable: async () => ({
        write: async (bytes) => {
          written.push(bytes.slice());
        },
        close: async () => {
          closed = true;
        },
        abort: async () => {},
      }),
    }),
  };
  t.after(() => {
    delete globalThis.window;
  });
  let givenBack = 0;
  const makers = {
    make: async (wave, want) => {
      assert.equal(want.bytes, true);
      const bytes = fileBytes(wave.frame, rows[wave.frame].file.size);
      return { crc: crc32(bytes), bytes: new Uint8Array(moveAway(bytes)) };
    },
    spare: (bytes) => {
      givenBack++;
      moveAway(bytes);
    },
  };
  const told = [];
  const outcome = await saveZip(rows, 'big.zip', {
    files: { cached: () => null }, makers,
    told: (progress) => told.push({ files: progress.filesDone, bytes: progress.bytesDone }),
  });
  assert.equal(outcome, 'saved');
  assert.ok(closed);
  assert.ok(givenBack > 0, 'files were given back to the makers');
  // Each file's bytes are counted once it is written: past every file before it.
  let before = 0;
  for (const [index, size] of sizes.entries()) {
    const state = told.find((each) => each.files === index + 1);
    before += size;
    assert.ok(state.bytes > before, `after ${index + 1} files: ${state.bytes} bytes said, ${before} written`);
  }
  const zip = Buffer.concat(written);
  assert.equal(told.at(-1).bytes, zip.length);
  const entries = readZip(zip);
  assert.deepEqual(entries.map((entry) => entry.name.toString()), rows.map((row) => row.file.path));
  for (const [index, entry] of entries.entries()) {
    assert.ok(entry.data.equals(fileBytes(index, sizes[index])), entry.name.toString());
  }
});
