// A save's files packed into pieces as a maker makes them (see maker.js's segment), one after the
// other: in a zip, each file's local header (its CRC-32 written in once the file is made)
// followed by the file; else the files alone. Each piece says where each file's bytes lie in it:
// ranges of { at (the file's place in the run), from, length, whole (the file ends there), crc
// (once it does) }. A file too long for a piece goes in several, and in a zip it is made twice:
// its CRC-32 first, since its header comes before it.

// Where a zip's local header holds the CRC-32 of its file.
const LOCAL_HEADER_CRC_AT = 14;

// A packer of pieces of pieceBytes: newPiece(length) gives the memory of a piece (a Uint8Array of
// at least that length), hand(bytes, ranges) takes a piece that is done (its bytes no longer the
// packer's), drop(bytes) takes the memory of a piece that holds nothing, and crc(crc, bytes)
// goes on with a CRC-32 over bytes.
export function createPiecePacker({ pieceBytes, newPiece, hand, drop, crc: crcOver }) {
  let piece = null;
  let used = 0;
  let ranges = [];
  const send = () => {
    if (piece !== null && used > 0) {
      hand(piece.subarray(0, used), ranges);
    } else if (piece !== null) {
      drop(piece);
    }
    piece = null;
    used = 0;
    ranges = [];
  };
  const room = () => (piece === null ? pieceBytes : piece.length - used);
  const begin = () => {
    piece ??= newPiece(pieceBytes);
  };
  // Copies bytes into the pieces as far as they go, sending each full piece with the range of
  // the file at that it ends (from its start in the piece).
  const copy = (at, bytes, from) => {
    let start = from;
    for (let done = 0; done < bytes.length;) {
      if (room() === 0) {
        ranges.push({ at, from: start, length: used - start, whole: false });
        send();
        start = 0;
      }
      begin();
      const take = Math.min(bytes.length - done, room());
      piece.set(bytes.subarray(done, done + take), used);
      used += take;
      done += take;
    }
    return start;
  };
  const writeCrc = (header, crc) => {
    new DataView(header.buffer, header.byteOffset, header.length).setUint32(LOCAL_HEADER_CRC_AT, crc, true);
  };

  return {
    // Packs the file at place at: its header (a Uint8Array, or null) and its length bytes, which
    // makeBytes(each, wanted) makes, handing each(bytes) its bytes block by block, in order;
    // wanted() is asked between blocks of a long file whether to go on. The file's CRC-32, or
    // null when it was stopped part of the way (what was packed of it then is not whole).
    async add(at, header, length, makeBytes, wanted = () => true) {
      const headerLength = header === null ? 0 : header.length;
      let crc = 0;
      // A file made shorter than its length (which the tool's writing never does) ends in zeros,
      // as in new memory; one made longer ends at its length.
      const make = async (each, going) => {
        let made = 0;
        await makeBytes((bytes) => {
          const take = Math.min(bytes.length, length - made);
          if (take > 0) {
            each(bytes.subarray(0, take));
            made += take;
          }
        }, going);
        for (let rest = length - made; rest > 0 && (going?.() ?? true);) {
          const zeros = new Uint8Array(Math.min(rest, pieceBytes));
          each(zeros);
          rest -= zeros.length;
        }
      };
      if (headerLength + length <= pieceBytes) {
        if (headerLength + length > room()) {
          send();
        }
        begin();
        const headerAt = used;
        used += headerLength;
        const from = used;
        await make((bytes) => {
          crc = crcOver(crc, bytes);
          piece.set(bytes, used);
          used += bytes.length;
        });
        crc >>>= 0;
        if (header !== null) {
          writeCrc(header, crc);
          piece.set(header, headerAt);
        }
        ranges.push({ at, from, length, whole: true, crc });
        return crc;
      }
      if (header !== null) {
        await make((bytes) => {
          crc = crcOver(crc, bytes);
        }, wanted);
        crc >>>= 0;
        writeCrc(header, crc);
        copy(at, header, used);
      }
      let from = used;
      let sums = 0;
      await make((bytes) => {
        sums = crcOver(sums, bytes);
        from = copy(at, bytes, from);
      }, wanted);
      if (!wanted()) {
        return null;
      }
      crc = header === null ? sums >>> 0 : crc;
      ranges.push({ at, from, length: used - from, whole: true, crc });
      return crc;
    },
    // The last piece goes.
    finish: send,
  };
}
