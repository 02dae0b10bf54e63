// The filter's words: a row is shown when each word typed, in any order, is found in its text
// (its names, its report line, its notes in the tool's words and in plain ones, its file's
// path), letter case ignored and a slash with spaces around it taken as a slash, so that
// "PLAYER_SE / GROUP_MENU" finds what the line PLAYER_SE/GROUP_MENU/... holds.
'use strict';

// Text as the filter compares it.
function searchable(text) {
  return text.toLowerCase().replace(/\s*\/\s*/g, '/');
}

// The words of what was typed in the filter; none for an empty filter.
function queryWords(query) {
  return searchable(query).split(/\s+/).filter((word) => word !== '');
}

// Whether every word is found in text (made searchable).
function holdsAll(text, words) {
  for (const word of words) {
    if (!text.includes(word)) {
      return false;
    }
  }
  return true;
}

// Under node (its unit test), the functions are a module.
if (typeof module === 'object' && module.exports) {
  module.exports = { searchable, queryWords, holdsAll };
}
