// The filter's words: a row is shown when each word typed, in any order, is found in its text
// (its names, its report line, its notes in the tool's words and in plain ones, its file's
// path), letter case ignored and a slash with spaces around it taken as a slash, so that
// "PLAYER_SE / GROUP_MENU" finds what the line PLAYER_SE/GROUP_MENU/... holds.

// Text as the filter compares it.
export function searchable(text) {
  return text.toLowerCase().replace(/\s*\/\s*/g, '/');
}

// The words of what was typed in the filter; none for an empty filter.
export function queryWords(query) {
  return searchable(query).split(/\s+/).filter((word) => word !== '');
}

// Whether every word is found in text (made searchable).
export function holdsAll(text, words) {
  for (const word of words) {
    if (!text.includes(word)) {
      return false;
    }
  }
  return true;
}
