// The filter's words: a row is shown when each word typed, in any order, begins a word of its
// text (its names, its report line, its notes in the tool's words and in plain ones, its file's
// path, its length, rate and size as the row shows them), letter case ignored and a slash with
// spaces around it taken as a slash, so that "PLAYER_SE / GROUP_MENU" finds what the line
// PLAYER_SE/GROUP_MENU/... holds. A word of the text begins where a letter or digit follows
// anything but a letter or digit: "menu" finds SE_MENU_BEEP, "no" finds NOGROUPNAME but not
// SE_PIANO. A word typed that begins with neither (".wav", "_beep") may match anywhere.

// Text as the filter compares it.
export function searchable(text) {
  return text.toLowerCase().replace(/\s*\/\s*/g, '/');
}

// The words of what was typed in the filter; none for an empty filter.
export function queryWords(query) {
  return searchable(query).split(/\s+/).filter((word) => word !== '');
}

// Letters and digits: what a word of the text is made of.
const WORD_CHARACTER = /[\p{L}\p{N}]/u;

// Whether the character at text's index at is a letter or a digit: ASCII ones told apart without
// the pattern, which made a filter of one letter take 55 ms over the 28,571 rows of the 1 GiB
// bench archive.
const ASCII_END = 0x80;
function wordCharacterAt(text, at) {
  const code = text.charCodeAt(at);
  if (code < ASCII_END) {
    return (code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a);
  }
  return WORD_CHARACTER.test(text[at]);
}

// Whether word is found in text where a word of the text begins.
function beginsAWord(text, word) {
  if (word === '' || !wordCharacterAt(word, 0)) {
    return text.includes(word);
  }
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    if (at === 0 || !wordCharacterAt(text, at - 1)) {
      return true;
    }
  }
  return false;
}

// The mark of the character at text's index at, as a bit: a to z, the digits 0 to 3 each, 4 to
// 9 together, and any other letter or digit; 0 for anything else. A text's initials are the
// marks of the characters its words begin with.
const DIGIT_FOUR = 0x34;
function initialBit(text, at) {
  const code = text.charCodeAt(at);
  if (code >= 0x61 && code <= 0x7a) {
    return 1 << (code - 0x61);
  }
  if (code >= 0x30 && code <= 0x39) {
    return 1 << (26 + Math.min(code - 0x30, DIGIT_FOUR - 0x30));
  }
  return code >= ASCII_END && wordCharacterAt(text, at) ? 1 << 31 : 0;
}

// The initials of text (made searchable), for words turned down without a search: a word typed
// that begins with a letter or digit is found only in a text with that initial.
export function initialsOf(text) {
  let initials = 0;
  for (let at = 0; at < text.length; at++) {
    if (wordCharacterAt(text, at) && (at === 0 || !wordCharacterAt(text, at - 1))) {
      initials |= initialBit(text, at);
    }
  }
  return initials;
}

// The initials a text must have for words (typed) to be found in it.
export function initialsNeeded(words) {
  return words.reduce((needed, word) => needed | (word === '' ? 0 : initialBit(word, 0)), 0);
}

// Whether every word begins a word of text (made searchable).
export function holdsAll(text, words) {
  for (const word of words) {
    if (!beginsAWord(text, word)) {
      return false;
    }
  }
  return true;
}
