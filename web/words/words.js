// What the tool says of a sound, in a user's words: each note it prints after a sound's line,
// what kind of sound it passed over, and the closing sentence of a run that visited every sound.
// The tool's own words stay where they are (the report, the notes beside these); these only
// say what they mean.

import { formatBytes, formatCount, plural } from './format.js';
import { LINE_EXTERNAL, LINE_UNPLACED } from '../list/lines.js';

// The notes the tool prints after a sound's line, as the page gets them (without their tab).
const NOTE_SEQUENCE = 'skipping sequence';
const NOTE_NOT_ADPCM = 'not GC ADPCM, skipping';
const NOTE_NOT_WAVE = "I don't get it ******SKIPPING******";
const NOTE_LOOPING = 'looping not supported';
const NOTE_CHANNELS = /^only mono supported, has (-?\d+) channels, skipping$/;
const NOTE_CUT = /^wave data runs past the end of the file, keeping (-?\d+) of (-?\d+) samples$/;

// Kinds of sounds a run passes over, with their names for one and for many, in the order the
// closing sentence lists them.
const PASSED_OVER = [
  ['sequence', 'a sequence', 'sequences'],
  ['stereo', 'a stereo wave', 'stereo waves'],
  ['channels', 'a wave of more than one channel', 'waves of more than one channel'],
  ['format', 'a wave not in GC ADPCM', 'waves not in GC ADPCM'],
  ['not-wave', 'a sound that is not a wave sound', 'sounds that are not wave sounds'],
  ['external', 'a sound kept in a file of its own', 'sounds kept in files of their own'],
  ['unplaced', 'a sound placed in no group', 'sounds placed in no group'],
  ['other', 'a sound the tool wrote no file for', 'sounds the tool wrote no file for'],
];

// The channel count a note of too many channels gives, or null.
function channelsOf(note) {
  const match = NOTE_CHANNELS.exec(note);
  return match === null ? null : Number(match[1]);
}

// One of the tool's notes in a user's words, or null for one it does not know.
export function plainNote(note) {
  if (note === NOTE_SEQUENCE) {
    return 'passed over: a sequence, not a wave';
  }
  if (note === NOTE_NOT_ADPCM) {
    return 'passed over: not GC ADPCM';
  }
  if (note === NOTE_NOT_WAVE) {
    return 'passed over: not a wave sound';
  }
  if (note === NOTE_LOOPING) {
    return 'loops in the game: written once, without its loop';
  }
  const channels = channelsOf(note);
  if (channels !== null) {
    const what = channels === 2 ? 'stereo, 2 channels' : `${formatCount(channels)} channels`;
    return `passed over: ${what}; only mono waves are unpacked`;
  }
  const cut = NOTE_CUT.exec(note);
  if (cut !== null) {
    return `cut short: the archive ends inside its wave data, so ${formatCount(Number(cut[1]))} of its ${formatCount(Number(cut[2]))} samples are kept`;
  }
  return null;
}

// Why the run wrote no file for a sound that its walk passed over, as a key of PASSED_OVER; null
// for a sound that wrote a file.
export function passedOverKind(record) {
  if (record.file !== null) {
    return null;
  }
  if (record.kind === LINE_EXTERNAL) {
    return 'external';
  }
  if (record.kind === LINE_UNPLACED) {
    return 'unplaced';
  }
  for (const note of record.notes) {
    if (note === NOTE_SEQUENCE) {
      return 'sequence';
    }
    if (note === NOTE_NOT_ADPCM) {
      return 'format';
    }
    if (note === NOTE_NOT_WAVE) {
      return 'not-wave';
    }
    const channels = channelsOf(note);
    if (channels !== null) {
      return channels === 2 ? 'stereo' : 'channels';
    }
  }
  return 'other';
}

// "a sequence", "3 stereo waves".
function kindCount(kind, count) {
  const [, one, many] = PASSED_OVER.find(([key]) => key === kind);
  return count === 1 ? one : `${formatCount(count)} ${many}`;
}

// The closing sentence of a run that visited every sound: name the archive, records those of
// its sounds, total the sound count it lists, files the files in the zip.
export function runSummary(name, records, total, files) {
  if (total === 0) {
    return `${name} lists no sounds.`;
  }
  const written = records.filter((record) => record.file !== null).length;
  const kinds = new Map();
  for (const record of records) {
    const kind = passedOverKind(record);
    if (kind !== null) {
      kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
    }
  }
  const passed = records.length - written;
  let text = `${name}: ${formatCount(written)} of ${plural(total, 'sound', 'sounds')} written as WAV files`;
  if (passed > 0) {
    const list = PASSED_OVER.filter(([kind]) => kinds.has(kind)).map(([kind]) => kindCount(kind, kinds.get(kind)));
    text += `; ${formatCount(passed)} passed over: ${list.join(', ')}`;
  }
  text += '.';
  if (files < written) {
    const replaced = written - files;
    text += ` ${replaced === 1 ? 'A later sound of the same name replaced one file' : `Later sounds of the same names replaced ${formatCount(replaced)} files`}, so the zip holds ${plural(files, 'file', 'files')}.`;
  }
  return text;
}

// The longest name a file may have on Linux and macOS, in bytes.
const NAME_MAX = 255;
// The archive's offsets are 32-bit values read as signed: a file of 2 GiB or more is longer
// than they reach.
const TWO_GIB = 2 ** 31;

// "3 of 18 sounds visited", or as far as the report's head (see report_view.js) tells; '' when
// it tells nothing yet.
export function visitedWords(head, visited) {
  const count = head.soundCount;
  if (count !== null && count >= 0) {
    return `${formatCount(Math.min(visited, count))} of ${formatCount(count)} sounds visited`;
  }
  return head.section === 'sounds' ? `${plural(visited, 'sound', 'sounds')} visited` : '';
}

// What the files written come to, said after a run that stopped part way.
function writtenWords(files, when = ' before it') {
  return files === 0 ? `No WAV file was written${when}.`
    : `The ${plural(files, 'WAV file', 'WAV files')} written${when} ${files === 1 ? 'is' : 'are'} in the zip.`;
}

// Whether a path holds a name longer than a file system takes.
function nameTooLong(path) {
  const encoder = new TextEncoder();
  return path.split('/').some((part) => encoder.encode(part).length > NAME_MAX);
}

// An archive begins with "RSAR" and the byte-order mark FE FF (big-endian).
const MAGIC = [0x52, 0x53, 0x41, 0x52];
const BYTE_ORDER_MARK = [0xfe, 0xff];
const hexBytes = (bytes) => [...bytes].map((byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// Why the file the tool did not take for an archive is none, from its first bytes (start).
function notAnArchiveWords(name, start) {
  const begins = (expected, at) => expected.every((byte, k) => start[at + k] === byte);
  if (start.length >= MAGIC.length + BYTE_ORDER_MARK.length && begins(MAGIC, 0) && !begins(BYTE_ORDER_MARK, MAGIC.length)) {
    const mark = start.subarray(MAGIC.length, MAGIC.length + BYTE_ORDER_MARK.length);
    return `${name} is not a Wii sound archive (.brsar): it begins with "RSAR" as one does, but the two bytes after it are ${hexBytes(mark)}, not the byte-order mark FE FF that every archive has there.`;
  }
  return `${name} is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".`;
}

// Why the tool refused the archive or stopped part way, in a user's words, from its messages
// and from how far its report got: run is { name, size, visited, head, start } (start: the
// file's first bytes), messages the text of standard error, files the count of files in the zip.
export function stopWords(run, messages, files) {
  const lines = messages.split('\n').filter((line) => line !== '');
  const first = lines[0] ?? '';
  const { name, head } = run;
  const at = run.visited > 0 && head.soundCount !== null && head.soundCount > 0
    ? `sound ${formatCount(run.visited)} of ${formatCount(head.soundCount)}` : `sound ${formatCount(run.visited)}`;
  const failedSound = lines.map((line) => /^dump of (.*) failed$/.exec(line)).find((match) => match)?.[1];
  const tooMany = /^sound table lists (\d+) entries but only (\d+) fit in the file$/.exec(first);
  const writing = /^error opening (.*) for writing$/.exec(first);
  if (first === 'error reading' && run.size === 0) {
    return `${name} is empty: there is nothing in it to unpack.`;
  }
  if (first === 'error reading' && !head.opened) {
    return `${name} is too short to be a Wii sound archive (.brsar): it holds only ${plural(run.size, 'byte', 'bytes')}.`;
  }
  if (first === 'error reading') {
    return `${name} is cut short or damaged: its chunk table points past what the file holds, so wavsift stopped after ${plural(head.chunks, 'chunk', 'chunks')} of it, before any sound.`;
  }
  if (first === "not any .brsar I've ever seen") {
    return notAnArchiveWords(name, run.start ?? new Uint8Array(0));
  }
  if (first === 'we expect at least a SYMB, INFO, and FILE chunk in a .brsar') {
    return `${name} is damaged or not a whole archive: it lacks one of the SYMB, INFO and FILE chunks every archive has, so wavsift stopped after its chunk table.`;
  }
  if (tooMany !== null && run.size >= TWO_GIB) {
    return `${name} is ${formatBytes(run.size)}, more than the 2 GiB that an archive's offsets reach: wavsift takes its length for less than its sound table needs (${formatCount(Number(tooMany[1]))} sounds listed, ${formatCount(Number(tooMany[2]))} of them fitting), and stopped.`;
  }
  if (tooMany !== null) {
    return `${name} is cut short: its sound table lists ${formatCount(Number(tooMany[1]))} sounds, but only ${formatCount(Number(tooMany[2]))} fit in the file. wavsift visited those and stopped. ${writtenWords(files, '')}`;
  }
  if (writing !== null) {
    const why = nameTooLong(writing[1]) ? 'a name in its path is longer than the 255 bytes a file name may have' : 'the page could not make it';
    return `wavsift could not write ${writing[1]} (${why}), so it stopped at ${at}. ${writtenWords(files)}`;
  }
  if (first === 'out of memory') {
    return `The page ran out of memory at ${at}, so wavsift stopped there. ${writtenWords(files)}`;
  }
  if (failedSound !== undefined) {
    return `${name} is cut short or damaged: the data of ${at} (${failedSound}) cannot be read, so wavsift stopped there. ${writtenWords(files)}`;
  }
  return `wavsift stopped early${first === '' ? '' : `: ${first}`}. ${writtenWords(files)}`;
}
