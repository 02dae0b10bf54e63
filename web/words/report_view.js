// The report and the messages as the page shows them while a run goes on: text goes into its
// box once a frame, and a box that was scrolled to its end stays there until the user scrolls
// it. The report is long (a line per sound), so its text goes in as blocks of whole lines, new
// blocks each frame, the line not yet ended in a last block of its own: a new block is laid out
// alone, where text added to one block would lay out all of it again, and a block far from the
// view is not laid out at all. Also what the head of the
// report tells of how far the run got (the archive named, the chunk lines, the sound count, the
// list of sounds).

// The report's lines that give the sound count and that start the list of sounds.
const INFO_LINE = 'Info:';
const SOUND_COUNT = /^(-?\d+) sound entries \(starting at /;
const SOUNDS_LINE = 'sounds:';
// The head of the report: the line that names the archive, and one line per chunk.
const READING_LINE = /^Ok, so I'm reading /;
const CHUNK_LINE = /^Chunk -?\d+ at /;

// Lines in a block of the report.
const REPORT_BLOCK_LINES = 256;

// The boxes of the report and the messages (two <pre> elements).
export function createReportView(report, errors) {
  const boxes = [report, errors].map((box) => ({ box, pending: [], following: true, measure: false, tail: null }));
  for (const entry of boxes) {
    for (const event of ['wheel', 'touchmove', 'keydown', 'pointerdown']) {
      entry.box.addEventListener(event, () => { entry.measure = true; }, { passive: true });
    }
  }
  let flushFrame = 0;

  // A block of report lines, laid out only near the view (the style says so: Chromium held
  // 55 MiB for the laid-out report of the 256 MiB bench archive's 7,087 sounds).
  function lines(text, count) {
    const block = document.createElement('span');
    block.className = 'lines';
    block.style.setProperty('--lines', String(count));
    block.textContent = text;
    return block;
  }

  // Whole lines of text as blocks of at most REPORT_BLOCK_LINES lines each.
  function appendLines(box, text) {
    let at = 0;
    while (at < text.length) {
      let end = at;
      let count = 0;
      while (end < text.length && count < REPORT_BLOCK_LINES) {
        const next = text.indexOf('\n', end);
        end = next < 0 ? text.length : next + 1;
        count++;
      }
      box.append(lines(text.slice(at, end), count));
      at = end;
    }
  }

  function flush() {
    cancelAnimationFrame(flushFrame);
    flushFrame = 0;
    for (const entry of boxes) {
      if (entry.pending.length === 0) {
        continue;
      }
      const { box } = entry;
      if (entry.measure) {
        entry.measure = false;
        entry.following = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
      }
      let text = entry.pending.join('');
      entry.pending = [];
      if (box === report) {
        if (entry.tail !== null) {
          text = entry.tail.textContent + text;
          entry.tail.remove();
          entry.tail = null;
        }
        const end = text.lastIndexOf('\n') + 1;
        appendLines(box, text.slice(0, end));
        if (end < text.length) {
          entry.tail = lines(text.slice(end), 1);
          box.append(entry.tail);
        }
      } else {
        box.append(text);
      }
      if (entry.following) {
        box.scrollTop = box.scrollHeight;
      }
    }
  }

  function append(box, text) {
    if (text === '') {
      return;
    }
    boxes.find((entry) => entry.box === box).pending.push(text);
    if (flushFrame === 0) {
      flushFrame = requestAnimationFrame(flush);
    }
  }

  return {
    // Text of the report, or of the messages.
    report: (text) => append(report, text),
    error: (text) => append(errors, text),
    flush,
    // Both boxes emptied.
    reset() {
      flush();
      for (const entry of boxes) {
        Object.assign(entry, { pending: [], following: true, measure: false, tail: null });
      }
      report.textContent = '';
      errors.textContent = '';
    },
  };
}

// What the head of a run's report has told so far: whether it named the archive, its chunk
// lines, the Info block's sound count and whether the list of sounds has begun.
export function reportHead() {
  return { partialLine: '', section: 'head', opened: false, chunks: 0, soundCount: null };
}

// Follows the head of the report (head, from reportHead) as its text comes; final at its end.
export function followReport(head, text, final) {
  if (head.section === 'sounds') {
    return;
  }
  const lines = (head.partialLine + text).split('\n');
  head.partialLine = final ? '' : lines.pop();
  for (const line of lines) {
    if (head.section === 'head' && READING_LINE.test(line)) {
      head.opened = true;
    } else if (head.section === 'head' && CHUNK_LINE.test(line)) {
      head.chunks++;
    } else if (head.section === 'head' && line === INFO_LINE) {
      head.section = 'info';
    } else if (head.section === 'info' && head.soundCount === null && SOUND_COUNT.test(line)) {
      head.soundCount = Number(SOUND_COUNT.exec(line)[1]);
    } else if (line === SOUNDS_LINE) {
      head.section = 'sounds';
      head.partialLine = '';
      return;
    }
  }
}
