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

// Whether word is found in text where a word of the text begins.
function beginsAWord(text, word) {
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    if (at === 0 || !WORD_CHARACTER.test(text[at - 1]) || !WORD_CHARACTER.test(word[0])) {
      return true;
    }
  }
  return false;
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
