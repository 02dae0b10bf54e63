// What the tool says of a sound, in a user's words: each note it prints after a sound's line,
// what kind of sound it passed over, and the closing sentence of a run that visited every sound.
// The tool's own words stay where they are (the report, the notes beside these); these only
// say what they mean.

import { formatCount, plural } from './format.js';
import { LINE_EXTERNAL, LINE_UNPLACED } from './lines.js';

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
