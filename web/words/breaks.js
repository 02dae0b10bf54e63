// Names as the page shows them: a line may break after an underscore or a slash, which end a word
// of a name (SE_MENU_BEEP, PLAYER/GROUP/SOUND.wav), and not inside a word. The browser breaks
// only at spaces and a few marks of its own, so a word of a name goes after each underscore and
// slash as a <wbr>, where a line may break and need not. A run of a name without spaces no longer
// than SHORT_NAME fits on a line of every list row, so it is left as it is: a row is as few
// elements as will do.

// The longest run without spaces that fits on a line of a list row's names at their narrowest:
// 14 characters of the widest letters, an em each, in the 14rem the style leaves them at least
// (and the 235 px of a 360 px screen with a scroll bar).
export const SHORT_NAME = 14;

// Where a line may break in a name: after each underscore or slash that does not end it.
const BREAK_AFTER = /[_/](?=[^\s])/g;

// Puts text into element (whose content it replaces) with a <wbr> after each underscore and slash
// of each run without spaces longer than shortest characters (0: of every run).
export function putName(element, text, shortest = SHORT_NAME) {
  element.textContent = '';
  let plain = '';
  for (const run of text.split(/(\s+)/)) {
    if (run.length <= shortest || !/[_/]/.test(run)) {
      plain += run;
      continue;
    }
    let from = 0;
    for (const match of run.matchAll(BREAK_AFTER)) {
      element.append(plain + run.slice(from, match.index + 1), document.createElement('wbr'));
      plain = '';
      from = match.index + 1;
    }
    plain += run.slice(from);
  }
  if (plain !== '' || element.firstChild === null) {
    element.append(plain);
  }
  return element;
}
