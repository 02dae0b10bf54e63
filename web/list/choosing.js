// Choosing rows for the zip of chosen files: a row's box, a group's box (every row of the group
// the filter shows, or none of them), "Choose shown", "Clear" and "Download N chosen files", and
// the controls that can do something only now and then, brought up to date once a frame.

import { plural } from '../words/format.js';

// parts: the Choose shown, Clear and Download chosen buttons; data (sound_rows.js) keeps which
// rows are chosen, where (list_sections.js) which are shown. Hooks: heads() (section_heads.js,
// for the groups' boxes and counts), chosenChanged(row) (the row's box and the sound in full told),
// saveChosen(rows).
export function createChoosing({ chooseShown, chooseNone, downloadChosen }, data, where, hooks) {
  const hasFile = (row) => row.file !== null;
  let controlsFrame = 0;

  // Chooses the row for the zip of chosen files, or not.
  function setChosen(row, on) {
    if (on && row.file === null) {
      return;
    }
    data.choose(row, on);
    if (row.choose) {
      row.choose.checked = on;
    }
    controlsChanged();
    hooks.chosenChanged(row);
  }

  // The choice's counts and the controls that can do something are brought up to date once a frame.
  function controlsChanged() {
    if (controlsFrame === 0) {
      controlsFrame = requestAnimationFrame(showControls);
    }
  }

  function showControls() {
    cancelAnimationFrame(controlsFrame);
    controlsFrame = 0;
    const count = data.chosenCount;
    downloadChosen.disabled = count === 0;
    downloadChosen.textContent = count === 0 ? 'Download chosen' : `Download ${plural(count, 'chosen file', 'chosen files')}`;
    downloadChosen.dataset.count = String(count);
    chooseNone.disabled = count === 0;
    chooseShown.disabled = !where.items().some((item) => !item.isHead && hasFile(item));
    for (const section of where.sections) {
      if (section.head !== null) {
        hooks.heads().showChosen(section, chosenOf(section));
      }
    }
  }

  // Of the section's rows shown with a file, how many are chosen.
  function chosenOf(section) {
    let chosen = 0;
    let withFile = 0;
    for (const row of section.rows) {
      if (row.match && hasFile(row)) {
        withFile++;
        chosen += data.isChosen(row) ? 1 : 0;
      }
    }
    return { chosen, withFile };
  }

  // Chooses every row of the section that the filter shows, or none of them (on: when not all
  // of them are chosen already).
  function chooseSection(section, on) {
    if (on === undefined) {
      const { chosen, withFile } = chosenOf(section);
      on = chosen < withFile;
    }
    for (const row of section.rows) {
      if (row.match && hasFile(row)) {
        setChosen(row, on);
      }
    }
    showControls();
  }

  chooseShown.addEventListener('click', () => {
    for (const item of where.items()) {
      if (!item.isHead && hasFile(item)) {
        setChosen(item, true);
      }
    }
    showControls();
  });

  chooseNone.addEventListener('click', () => {
    for (const row of data.chosenRows()) {
      setChosen(row, false);
    }
    showControls();
  });

  downloadChosen.addEventListener('click', () => {
    const picked = data.chosenRows();
    if (picked.length > 0) {
      hooks.saveChosen(picked);
    }
  });

  return {
    setChosen,
    // The row is chosen, or not, as it was not.
    toggle(row) {
      setChosen(row, !data.isChosen(row));
      showControls();
    },
    chooseSection,
    chosenOf,
    controlsChanged,
    showControls,
  };
}
