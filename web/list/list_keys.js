// The list's keys: the current row (the one the detail panel shows) and the list's one Tab stop,
// on a row or a group's heading that is shown, and what each key does there: the arrow keys,
// Page Up, Page Down, Home and End move the current row, Enter and Space play it (fold a
// heading), C chooses, S saves, L loops, Esc stops the player, / goes to the filter, ? lists the
// keys. Also where each row in the document stands in the grid (aria-rowindex), and how many
// rows it has.

export function createListKeys({ list, filter, keysButton, keysPanel }, hooks) {
  let current = null;
  let focusItem = null;
  let marksFrame = 0;

  const elementOf = (item) => (item.isHead ? item.element : item.element ?? null);

  // A row's element was made: the marks the keys give it.
  function markRow(row) {
    const { element } = row;
    if (row === current) {
      element.classList.add('current');
      element.setAttribute('aria-current', 'true');
    }
    if (row === focusItem) {
      element.tabIndex = 0;
    }
    if (row.at !== undefined && hooks.isShown(row)) {
      element.setAttribute('aria-rowindex', String(row.at + 1));
    }
  }

  // The grid's count of rows and the place of each of its rows in the document, brought up to
  // date once a frame after the items shown have changed.
  function showPlaces() {
    cancelAnimationFrame(marksFrame);
    marksFrame = 0;
    const items = hooks.items();
    list.setAttribute('aria-rowcount', String(items.length));
    for (const item of list.querySelectorAll('.sound, .group-head')) {
      const shown = item.sound ?? item.head;
      if (shown !== undefined && items[shown.at] === shown) {
        item.setAttribute('aria-rowindex', String(shown.at + 1));
      } else {
        item.removeAttribute('aria-rowindex');
      }
    }
  }

  // The rows or headings shown changed (filter, folds, order, new rows): the Tab stop stays on
  // one that is shown.
  function itemsChanged() {
    if (marksFrame === 0) {
      marksFrame = requestAnimationFrame(showPlaces);
    }
    if (focusItem !== null && !hooks.isShown(focusItem)) {
      const hadFocus = list.contains(document.activeElement);
      const next = current !== null && hooks.isShown(current) ? current : hooks.items().find((item) => !item.isHead) ?? hooks.items()[0] ?? null;
      moveFocus(next, { focus: hadFocus, scroll: false });
    }
  }

  // The Tab stop moves to item (a row or a heading); focused when asked, and in view either way.
  function moveFocus(item, { focus = true, scroll = true } = {}) {
    if (focusItem !== item) {
      if (focusItem !== null) {
        elementOf(focusItem)?.removeAttribute('tabindex');
      }
      focusItem = item;
    }
    if (item === null) {
      return;
    }
    const element = item.isHead ? item.element : hooks.ensureRow(item);
    element.tabIndex = 0;
    if (focus) {
      element.focus({ preventScroll: true });
    }
    if (scroll) {
      element.scrollIntoView({ block: 'nearest' });
    }
  }

  // The current row becomes row: the one marked, the one the detail panel shows, and the list's
  // Tab stop; played when auditioning, when asked and it was not the current row already (Down on
  // the last row does not play it again from its start).
  function moveCurrent(row, { focus = true, scroll = true, audition = false } = {}) {
    const detail = hooks.detail();
    const moved = current !== row;
    if (moved) {
      if (current?.element) {
        current.element.classList.remove('current');
        current.element.removeAttribute('aria-current');
      }
      current = row;
      if (row !== null) {
        const element = hooks.ensureRow(row);
        element.classList.add('current');
        element.setAttribute('aria-current', 'true');
      }
      detail.show(row);
    }
    moveFocus(row, { focus, scroll });
    if (audition && moved && row !== null && detail.auditioning && hooks.hasFile(row)) {
      detail.play(row);
    }
  }

  // The item the arrow keys and the others reach from item: by steps, or to an end.
  function stepFrom(item, steps) {
    const all = hooks.items();
    if (all.length === 0) {
      return null;
    }
    const at = item === null || all[item.at] !== item ? 0 : item.at;
    return all[Math.max(0, Math.min(all.length - 1, at + steps))];
  }

  // Rows in a screenful, for Page Up and Page Down: the rows in view, less one. A row is as high
  // as the lowest row in the document (a row with notes is higher), so that Page Up undoes Page
  // Down wherever the current row is.
  function pageRows() {
    let height = Infinity;
    for (const row of list.querySelectorAll('.sound')) {
      const each = row.getBoundingClientRect().height;
      if (each > 0 && each < height) {
        height = each;
      }
    }
    if (height === Infinity) {
      height = hooks.rowHeight();
    }
    return Math.max(1, Math.floor(window.innerHeight / height) - 1);
  }

  function moveTo(item) {
    if (item === null || item === undefined) {
      return;
    }
    if (item.isHead) {
      moveFocus(item);
    } else {
      moveCurrent(item, { audition: true });
    }
  }

  // The list of keys, a dialog over the page: Esc or its button closes it, and the focus goes
  // back where it was.
  function showKeys(open) {
    if (open && !keysPanel.open) {
      keysPanel.showModal();
    } else if (!open && keysPanel.open) {
      keysPanel.close();
    }
    keysButton.setAttribute('aria-expanded', String(open));
  }
  keysButton.addEventListener('click', () => showKeys(!keysPanel.open));
  keysPanel.addEventListener('close', () => keysButton.setAttribute('aria-expanded', 'false'));
  keysPanel.querySelector('#keys-close').addEventListener('click', () => showKeys(false));
  keysPanel.addEventListener('keydown', (event) => {
    if (event.key === '?') {
      event.preventDefault();
      showKeys(false);
    }
  });

  list.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) {
      return;
    }
    const target = event.target.closest('.sound, .group-head');
    if (target === null) {
      return;
    }
    const item = target.sound ?? target.head;
    const onControl = event.target !== target;
    const detail = hooks.detail();
    const page = () => pageRows();
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: () => -page(), Home: -Infinity, End: Infinity };
    const { key } = event;
    if (key in moves) {
      const steps = typeof moves[key] === 'function' ? moves[key]() : moves[key];
      const all = hooks.items();
      moveTo(Math.abs(steps) === Infinity ? all[steps > 0 ? all.length - 1 : 0] : stepFrom(item, steps));
    } else if ((key === 'Enter' || key === ' ') && !onControl) {
      if (item.isHead) {
        hooks.fold(item.section, !item.section.folded);
      } else if (hooks.hasFile(item)) {
        detail.toggle(item);
      }
    } else if (key === 'ArrowLeft' && item.isHead) {
      hooks.fold(item.section, true);
    } else if (key === 'ArrowRight' && item.isHead) {
      hooks.fold(item.section, false);
    } else if (key === 'ArrowLeft' && item.section?.head) {
      moveFocus(item.section.head);
    } else if ((key === 'c' || key === 'C') && item.isHead) {
      hooks.chooseSection(item.section);
    } else if (key === 'c' || key === 'C') {
      hooks.choose(item);
    } else if ((key === 's' || key === 'S') && !item.isHead && hooks.hasFile(item)) {
      hooks.save(item);
    } else if (key === 'l' || key === 'L') {
      hooks.toggleLoop();
    } else if (key === 'Escape' && detail.loaded !== null) {
      detail.stop();
    } else if (key === '?') {
      showKeys(!keysPanel.open);
    } else if (key === '/') {
      filter.focus();
    } else {
      return;
    }
    event.preventDefault();
  });

  // Down from the filter goes into the list.
  filter.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' && current !== null) {
      event.preventDefault();
      moveCurrent(current);
    }
  });

  return {
    markRow,
    itemsChanged,
    moveFocus,
    moveCurrent,
    get current() {
      return current;
    },
    get focusItem() {
      return focusItem;
    },
    // The focus goes into the list, to its Tab stop (the current row where it has none yet).
    focusList() {
      moveFocus(focusItem ?? current ?? hooks.items().find((item) => !item.isHead) ?? null);
    },
    // The list was put in the document anew: a heading the Tab stop was on stands for the same
    // group's new heading, or, with the groups gone, gives way to the current row; the focus
    // comes back if the list had it.
    restore(hadFocus) {
      if (focusItem !== null && focusItem.isHead) {
        const key = focusItem.section.group.key;
        const head = hooks.items().find((item) => item.isHead && item.section.group.key === key);
        focusItem = head ?? current;
      }
      if (focusItem !== null && !hooks.isShown(focusItem)) {
        focusItem = current;
      }
      const item = focusItem;
      focusItem = null;
      moveFocus(item, { focus: hadFocus, scroll: false });
    },
    // The section was folded or unfolded: the Tab stop on a row folded away goes to its heading.
    folded(section) {
      if (section.folded && focusItem !== null && !focusItem.isHead && focusItem.section === section) {
        moveFocus(section.head, { focus: list.contains(document.activeElement) });
      }
      itemsChanged();
    },
    // Of the rows shown, the next one with a file after row, for the player to go on with.
    nextWithFile(row) {
      const all = hooks.items();
      const from = all[row.at] === row ? row.at + 1 : 0;
      for (let k = from; k < all.length; k++) {
        if (!all[k].isHead && hooks.hasFile(all[k])) {
          return all[k];
        }
      }
      return null;
    },
    // A new run: no current row, no Tab stop.
    reset() {
      current = null;
      focusItem = null;
    },
  };
}
