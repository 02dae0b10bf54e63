// The sections of the list in the document: the list itself for the rows when they are not
// grouped, else a group for each player and group with its heading, which names the group,
// folds it, counts its sounds and how many of them are chosen, and has a box that chooses all
// of its rows shown or none of them and says whether none, some or all are chosen.

import { putName } from '../words/breaks.js';
import { formatCount, plural } from '../words/format.js';
import { LINE_EXTERNAL, LINE_PLACED, LINE_UNPLACED } from './lines.js';
import { element } from './row_elements.js';

// A group's heading.
function groupLabel(group) {
  if (group.kind === LINE_PLACED) {
    return `${group.player} / ${group.group}`;
  }
  if (group.kind === LINE_EXTERNAL) {
    return `${group.player} · kept in files of their own`;
  }
  if (group.kind === LINE_UNPLACED) {
    return `${group.player} · in no group`;
  }
  return 'lines not finished';
}

// The sections of list, where (list_sections.js) says which; chosenOf(section) counts its rows
// shown with a file and how many of them are chosen (choosing.js).
export function createSectionHeads(list, where, chosenOf) {
  // The element of a section: the list itself for the rows without a heading (null is
  // returned), else a group with its heading, which the section keeps (element, fold, count,
  // choose).
  function sectionElement(section) {
    if (section.head === null) {
      section.element = list;
      return null;
    }
    const { group } = section;
    const made = element('div', 'group');
    made.setAttribute('role', 'none');
    made.dataset.player = group.player;
    made.dataset.group = group.group;
    made.classList.toggle('folded', section.folded);
    const head = element('div', 'group-head');
    head.setAttribute('role', 'row');
    const cell = element('div', 'group-cell');
    cell.setAttribute('role', 'gridcell');
    const heading = element('h3', 'group-title');
    const fold = element('button', 'group-fold');
    fold.type = 'button';
    fold.tabIndex = -1;
    fold.setAttribute('aria-expanded', String(!section.folded));
    fold.append(putName(element('span', 'group-name'), groupLabel(group)));
    heading.append(fold);
    const count = element('span', 'group-count');
    // A box that says whether none, some or all of the group's rows shown are chosen, and
    // chooses them all or none.
    const choose = element('label', 'group-choose check');
    const box = element('input');
    box.type = 'checkbox';
    box.tabIndex = -1;
    box.setAttribute('aria-label', `Choose all of ${groupLabel(group)}`);
    choose.append(box, element('span', '', 'choose all'));
    cell.append(heading, count, choose);
    head.append(cell);
    made.append(head);
    Object.assign(section, { element: made, fold, count, choose: box });
    section.head.element = head;
    head.head = section.head;
    return made;
  }

  // The count of sounds a group's heading shows, how many of them are chosen, and the group
  // hidden when the filter shows none (counts: what chosenOf gives, when it is at hand).
  function showCount(section, counts) {
    if (section.head === null) {
      return;
    }
    const { chosen, withFile } = counts ?? chosenOf(section);
    const count = section.shownCount;
    const sounds = !where.filtering ? plural(count, 'sound', 'sounds')
      : `${formatCount(count)} of ${plural(section.rows.length, 'sound', 'sounds')}`;
    section.count.textContent = chosen === 0 ? sounds : `${sounds} · ${formatCount(chosen)} of ${formatCount(withFile)} chosen`;
    section.element.hidden = count === 0;
  }

  // The group's box and count for the chosen rows, as chosenOf counted them.
  function showChosen(section, counts) {
    const { chosen, withFile } = counts;
    section.choose.disabled = withFile === 0;
    section.choose.checked = withFile > 0 && chosen === withFile;
    section.choose.indeterminate = chosen > 0 && chosen < withFile;
    showCount(section, counts);
  }

  // The section is folded or unfolded now.
  function showFolded(section) {
    section.element.classList.toggle('folded', section.folded);
    section.fold.setAttribute('aria-expanded', String(!section.folded));
  }

  return { element: sectionElement, showCount, showChosen, showFolded };
}
