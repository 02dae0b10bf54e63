// What the layout tests look at in the page as it stands: the whole rows in the first screen,
// and what a user would see as broken there: a sideways scroll, a text cut by its box or running
// off the screen, a text over another part of the page, and a name broken inside a word that
// fits on a line of its own.

// The whole rows the first screen must hold at a window of that height: those under the page's
// top bar and the list's tools, and above the player's bar on a phone.
export const leastRows = (height) => Math.max(3, Math.floor((height - 250) / 100));

// The whole rows in view, not under the player's bar at the foot of a narrow screen.
export const wholeRows = (page) => page.evaluate(() => {
  const bar = document.getElementById('detail');
  const bottom = !bar.hidden && getComputedStyle(bar).position === 'fixed' ? bar.getBoundingClientRect().top : innerHeight;
  return [...document.querySelectorAll('#sounds .sound')].filter((row) => {
    const box = row.getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.bottom <= bottom;
  }).length;
});

// The names that may break only between words: a row's name, its player and group and the name
// its file was saved under, a group's heading, and the sound in full's name, place and path.
// A word ends at a space, an underscore, a slash or a hyphen (a break may come after these).
export const NAME_PARTS = '#sounds .sound .name, #sounds .sound .where, #sounds .sound .saved-as, #sounds .group-name, ' +
  '#detail-name, #detail-where, #detail-path';

// The faults of the page in view, as readable lines, in four lists: sideways (the page scrolls
// sideways), clipped (a text cut by its box, or off the screen), overlapping (a text over
// another text or a control, or a control over another) and broken (a word of a name broken
// across lines although it fits on a line of its own).
export const layoutFaults = (page) => page.evaluate((nameParts) => {
  const root = document.documentElement;
  const width = root.clientWidth;
  const height = innerHeight;
  const faults = { sideways: [], clipped: [], overlapping: [], broken: [] };
  const describe = (node) => {
    const element = node.nodeType === Node.TEXT_NODE ? node.parentElement : node;
    const id = element.id ? `#${element.id}` : element.className?.baseVal ?? element.className ?? '';
    return `${element.tagName.toLowerCase()}${id && !String(id).startsWith('#') ? `.${String(id).trim().replace(/\s+/g, '.')}` : id} "${
      (node.textContent ?? '').trim().slice(0, 60)}"`;
  };
  const seen = (element) => {
    for (let at = element; at !== null; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.display === 'none' || (at === element && style.visibility === 'hidden')) {
        return false;
      }
    }
    return true;
  };
  const lineRects = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    return [...range.getClientRects()].filter((rect) => rect.width > 0.5 && rect.height > 0.5);
  };
  const inView = (rect) => rect.bottom > 0 && rect.top < height;

  if (root.scrollWidth > width + 1 || document.body.scrollWidth > width + 1) {
    faults.sideways.push(`the page is ${Math.max(root.scrollWidth, document.body.scrollWidth)} px wide in a window of ${width}`);
  }

  // The fixed bar at the foot of a phone's screen lies over the list: what is under it is not
  // seen, and not looked at.
  const bar = document.getElementById('detail');
  const fixedBar = !bar.hidden && getComputedStyle(bar).position === 'fixed' ? bar : null;
  const barTop = fixedBar === null ? Infinity : fixedBar.getBoundingClientRect().top;
  const layer = (node) => (fixedBar !== null && fixedBar.contains(node) ? 1 : 0);
  const covered = (node, rect) => layer(node) === 0 && rect.top >= barTop - 0.5;

  // Every text in view, line by line, and every control; parts hidden from sight (the file
  // input under its label, the labels said only to screen readers) left out, and the report
  // and the messages, which scroll within their boxes.
  const items = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (node.data.trim() === '' || node.parentElement.closest('script, style, pre, dialog:not([open]), option') ? NodeFilter.FILTER_REJECT
      : NodeFilter.FILTER_ACCEPT),
  });
  const hiddenFromSight = (element) => {
    const box = element.getBoundingClientRect();
    return box.width <= 1 || box.height <= 1 || getComputedStyle(element).clipPath !== 'none';
  };
  while (walker.nextNode()) {
    const node = walker.currentNode;
    const parent = node.parentElement;
    if (!seen(parent) || hiddenFromSight(parent)) {
      continue;
    }
    for (const rect of lineRects(node)) {
      if (inView(rect) && !covered(node, rect)) {
        items.push({ node, rect, text: true });
        if (rect.left < -0.5 || rect.right > width + 0.5) {
          faults.clipped.push(`${describe(node)} runs off the screen (${Math.round(rect.left)} to ${Math.round(rect.right)} of ${width})`);
        }
      }
    }
  }
  for (const control of document.querySelectorAll('button, input, select, svg, canvas, a.button, label.button')) {
    const rect = control.getBoundingClientRect();
    if (seen(control) && !hiddenFromSight(control) && rect.width > 0 && inView(rect) && !covered(control, rect)) {
      items.push({ node: control, rect, text: false });
    }
  }

  // A text or control over another (not one inside the other), in the same layer.
  const TOLERANCE = 1;
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > TOLERANCE &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > TOLERANCE;
  for (let i = 0; i < items.length; i++) {
    for (let k = i + 1; k < items.length; k++) {
      const [a, b] = [items[i], items[k]];
      if (a.node === b.node || a.node.contains(b.node) || b.node.contains(a.node) || layer(a.node) !== layer(b.node) ||
          (!a.text && !b.text && (a.node.closest('label')?.contains(b.node) || b.node.closest('label')?.contains(a.node)))) {
        continue;
      }
      if (overlap(a.rect, b.rect)) {
        faults.overlapping.push(`${describe(a.node)} over ${describe(b.node)}`);
      }
    }
  }

  // A box that cuts its text, or would scroll it sideways.
  for (const element of document.querySelectorAll('body *')) {
    if (element.matches('input, select, textarea, pre, svg, svg *, canvas, dialog:not([open]), dialog:not([open]) *')) {
      continue;
    }
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 || !inView(rect) || covered(element, rect)) {
      continue;
    }
    const style = getComputedStyle(element);
    const cuts = style.overflowX !== 'visible' || style.display !== 'inline';
    if (cuts && element.scrollWidth > element.clientWidth + 1 && element.textContent.trim() !== '' && seen(element) && !hiddenFromSight(element)) {
      faults.clipped.push(`${describe(element)} is ${element.scrollWidth} px wide in a box of ${element.clientWidth}`);
    }
  }

  // A word of a name broken across lines, where it would fit on a line of its own.
  const WORD = /[^\s_\/-]+/g;
  for (const part of document.querySelectorAll(nameParts)) {
    if (!seen(part) || part.getBoundingClientRect().height === 0 || !inView(part.getBoundingClientRect()) || covered(part, part.getBoundingClientRect())) {
      continue;
    }
    let block = part;
    while (getComputedStyle(block).display === 'inline') {
      block = block.parentElement;
    }
    const blockStyle = getComputedStyle(block);
    const room = block.clientWidth - parseFloat(blockStyle.paddingLeft) - parseFloat(blockStyle.paddingRight);
    // The text's nodes (a name may hold break marks between its parts) and where each begins.
    const nodes = [];
    let text = '';
    const texts = document.createTreeWalker(part, NodeFilter.SHOW_TEXT);
    while (texts.nextNode()) {
      nodes.push({ node: texts.currentNode, at: text.length });
      text += texts.currentNode.data;
    }
    const place = (offset, end) => {
      const found = nodes.findLast((entry) => (end ? entry.at < offset : entry.at <= offset)) ?? nodes[0];
      return [found.node, offset - found.at];
    };
    for (const match of text.matchAll(WORD)) {
      const range = document.createRange();
      range.setStart(...place(match.index, false));
      range.setEnd(...place(match.index + match[0].length, true));
      const rects = [...range.getClientRects()].filter((rect) => rect.width > 0.5).sort((a, b) => a.top - b.top);
      let lines = 0;
      let bottom = -Infinity;
      for (const rect of rects) {
        if (rect.top >= bottom - 2) {
          lines++;
          bottom = rect.bottom;
        }
      }
      const natural = rects.reduce((sum, rect) => sum + rect.width, 0);
      if (lines > 1 && natural <= room + 1) {
        faults.broken.push(`"${match[0]}" of "${text.slice(0, 80)}" broken in ${lines} lines, ${Math.round(natural)} px in a line of ${Math.round(room)}`);
      }
    }
  }
  return faults;
}, NAME_PARTS);
