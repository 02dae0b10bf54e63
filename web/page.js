// The page: hands the archive the user picks or drops to the workers that run the tool, shows
// the report and the messages as they come with the count of sounds visited, lists the sounds
// beside the report, and at the end says in plain words how the run went and offers NAME.zip
// with the WAV files and NAME-report.txt with the report.

import { createDetail } from './detail.js';
import { formatBytes, formatCount, formatDuration, plural } from './format.js';
import { runInWorkers, workerCount } from './run.js';
import { createSoundList, readyWhenUsed, waveColumns } from './sound_list.js';
import { runSummary } from './words.js';
import { zipParts } from './zip.js';

{
  const byId = (id) => document.getElementById(id);
  const input = byId('archive');
  const left = byId('left');
  const status = byId('status');
  const detail = byId('status-detail');
  const progress = byId('progress');
  const stop = byId('stop');
  const downloads = byId('downloads');
  const zipLink = byId('download');
  const reportLink = byId('report-download');
  const summary = byId('summary');
  const messages = byId('messages');
  const errors = byId('errors');
  const results = byId('results');
  const report = byId('report');

  const STDOUT = 1;
  // The report's lines that give the sound count and that start the list of sounds.
  const INFO_LINE = 'Info:';
  const SOUND_COUNT = /^(-?\d+) sound entries \(starting at /;
  const SOUNDS_LINE = 'sounds:';
  // The head of the report: the line that names the archive, and one line per chunk.
  const READING_LINE = /^Ok, so I'm reading /;
  const CHUNK_LINE = /^Chunk -?\d+ at /;
  // The longest name a file may have on Linux and macOS, in bytes.
  const NAME_MAX = 255;
  // The archive's offsets are 32-bit values read as signed: a file of 2 GiB or more is longer
  // than they reach.
  const TWO_GIB = 2 ** 31;

  // The workers are made from the page's own text: a page opened from disk may not load a
  // worker from a file, but it may start one from a Blob.
  const workerUrl = (id) => URL.createObjectURL(new Blob([byId(id).textContent], { type: 'text/javascript' }));
  const toolWorkerUrl = workerUrl('tool-worker-source');
  // The count of workers a run takes.
  const WORKERS = workerCount(location.search, navigator.hardwareConcurrency);

  // A file the page saves: an object URL clicked as a link with that name, given up once the
  // browser has had it.
  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // A zip the page saves. Chromium gives up Blobs past a share of the machine's memory (2% of its
  // 24 GiB here) unless it can move them to disk, and a zip of some hundreds of MiB can be more
  // than that: where the browser can write a file the user picks, a zip of more than 1% of the
  // memory it says the machine has is written to it part by part instead; a smaller one, or in a
  // browser without that, is a Blob saved as any other file.
  const STREAMED_ZIP_SHARE = 0.01;
  const GIB = 1024 * 1024 * 1024;
  async function saveZip(files, name) {
    const { parts, size } = zipParts(files);
    const streamed = typeof window.showSaveFilePicker === 'function' &&
      size >= STREAMED_ZIP_SHARE * (navigator.deviceMemory || 8) * GIB;
    if (!streamed) {
      save(new Blob(parts, { type: 'application/zip' }), name);
      return;
    }
    let handle;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name, types: [{ description: 'Zip archive', accept: { 'application/zip': ['.zip'] } }] });
    } catch (error) {
      if (error.name !== 'AbortError') {
        console.error(`wavsift: the zip could not be saved: ${error.message}`);
      }
      return;
    }
    const writable = await handle.createWritable();
    for (const part of parts) {
      await writable.write(part);
    }
    await writable.close();
  }

  const loop = byId('loop');
  const sounds = createSoundList({
    panel: byId('sounds-panel'),
    list: byId('sounds'),
    filter: byId('filter'),
    shown: byId('shown'),
    chooseShown: byId('choose-shown'),
    chooseNone: byId('choose-none'),
    downloadChosen: byId('download-chosen'),
    sort: byId('sort'),
    reverse: byId('reverse'),
    grouped: byId('grouped'),
    keysButton: byId('keys-button'),
    keys: byId('keys'),
  }, {
    save,
    saveZip,
    rowsMade: () => {
      if (current !== null) {
        current.rowsAt = performance.now();
        current.maybeFinish();
      }
    },
    toggleLoop: () => {
      loop.checked = !loop.checked;
      loop.dispatchEvent(new Event('change'));
    },
  });
  const detailPanel = byId('detail');
  sounds.attach(createDetail({
    panel: detailPanel,
    play: byId('detail-play'),
    name: byId('detail-name'),
    where: byId('detail-where'),
    path: byId('detail-path'),
    length: byId('detail-length'),
    rate: byId('detail-rate'),
    samples: byId('detail-samples'),
    size: byId('detail-size'),
    notes: byId('detail-notes'),
    fileFacts: byId('detail-facts'),
    wave: byId('detail-wave'),
    canvas: byId('detail-wave').querySelector('canvas'),
    time: byId('detail-time'),
    problem: byId('detail-problem'),
    loop,
    playNext: byId('play-next'),
    audition: byId('audition'),
    save: byId('detail-save'),
    choose: byId('detail-choose'),
    more: byId('detail-more'),
    player: byId('player'),
  }, sounds.detailHooks));

  // Where the panel is a bar at the foot of the screen, the page keeps its height free below the
  // list, and rows scrolled to stay above it.
  new ResizeObserver(() => {
    const fixed = !detailPanel.hidden && getComputedStyle(detailPanel).position === 'fixed';
    document.documentElement.style.setProperty('--sheet', fixed ? `${detailPanel.offsetHeight}px` : '0px');
  }).observe(detailPanel);

  // The report can be folded away; on a narrow screen it starts folded, below the list's tools.
  const reportToggle = byId('report-toggle');
  const narrow = matchMedia('(max-width: 40rem)');
  function showReport(open) {
    report.hidden = !open;
    reportToggle.setAttribute('aria-expanded', String(open));
    reportToggle.textContent = open ? 'Hide' : 'Show';
  }
  // Until the user folds or opens it, the report follows the screen's width.
  let reportChosen = false;
  reportToggle.addEventListener('click', () => {
    reportChosen = true;
    showReport(report.hidden);
  });
  narrow.addEventListener('change', () => {
    if (!reportChosen) {
      showReport(!narrow.matches);
    }
  });

  // The workers of a run, each with the compiled tool of its own. A problem one of them meets
  // while it waits for a run is reported all the same.
  function startWorkers() {
    return Array.from({ length: WORKERS }, () => {
      const worker = new Worker(toolWorkerUrl);
      worker.onmessage = ({ data }) => reportProblem(data);
      return worker;
    });
  }

  // What goes wrong in a tool worker outside the tool's run goes to the console.
  function reportProblem(data) {
    if (data.type === 'problem') {
      console.error(`wavsift's tool worker: ${data.text}`);
    }
  }

  // Workers started ahead of the next run, so that the module is ready when a file comes; the
  // first ones a moment after the page has loaded, or as soon as the pointer, the focus or a
  // dragged file comes to the page. (In Firefox ESR, a page that started its workers while it
  // loaded now and then did not answer for 20 s and more: 29 times in 3,050 loads, against
  // none in 1,500 with the workers started a second later, nor in 1,500 without them.)
  const SPARE_WORKERS_AFTER_MS = 1000;
  let spareWorkers = null;
  const startSpareWorkers = () => {
    if (spareWorkers === null) {
      spareWorkers = startWorkers();
    }
  };
  setTimeout(startSpareWorkers, SPARE_WORKERS_AFTER_MS);
  for (const event of ['pointerover', 'focusin', 'dragenter']) {
    document.addEventListener(event, startSpareWorkers, { once: true, passive: true });
  }
  // The run in progress, if any.
  let current = null;
  // Object URLs of the downloads on offer.
  let offered = [];
  // The blobs offered whose links have no URL yet.
  const offeredBlobs = new Map();
  // The zip on offer: its files and name, saved when its link is followed.
  let offeredZip = null;

  // The archive's name as the tool gets it: the file's own name, made safe as one component
  // of the worker's file system.
  function archiveName(fileName) {
    const name = fileName.replace(/[\/\0]/g, '_');
    return name === '' || name === '.' || name === '..' ? 'archive.brsar' : name;
  }

  // NAME without its extension, for NAME.zip and NAME.txt.
  function stem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function setStatus(text, kind = '', more = '') {
    status.textContent = text;
    status.className = kind;
    detail.textContent = more;
    detail.hidden = more === '';
  }

  // Text for the report and the messages goes into its box once a frame, and a box that was
  // scrolled to its end stays there until the user scrolls it. The report is long (a line per
  // sound), so its text goes in as blocks of whole lines, one block a frame, the line not yet
  // ended in a last block of its own: a new block is laid out alone, where text added to one
  // block would lay out all of it again.
  const boxes = [report, errors].map((box) => ({ box, pending: [], following: true, measure: false, tail: null }));
  for (const entry of boxes) {
    for (const event of ['wheel', 'touchmove', 'keydown', 'pointerdown']) {
      entry.box.addEventListener(event, () => { entry.measure = true; }, { passive: true });
    }
  }
  let flushFrame = 0;

  // A block of report lines.
  function lines(text) {
    const block = document.createElement('span');
    block.className = 'lines';
    block.textContent = text;
    return block;
  }

  function flushText() {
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
        if (end > 0) {
          box.append(lines(text.slice(0, end)));
        }
        if (end < text.length) {
          entry.tail = lines(text.slice(end));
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
      flushFrame = requestAnimationFrame(flushText);
    }
  }

  // Follows the head of the report as it comes: where the run got to (the archive named, the
  // chunk lines, the Info block's sound count, the list of sounds).
  function followReport(run, text, final) {
    if (run.section === 'sounds') {
      return;
    }
    const lines = (run.partialLine + text).split('\n');
    run.partialLine = final ? '' : lines.pop();
    for (const line of lines) {
      if (run.section === 'head' && READING_LINE.test(line)) {
        run.opened = true;
      } else if (run.section === 'head' && CHUNK_LINE.test(line)) {
        run.chunks++;
      } else if (run.section === 'head' && line === INFO_LINE) {
        run.section = 'info';
      } else if (run.section === 'info' && run.soundCount === null && SOUND_COUNT.test(line)) {
        run.soundCount = Number(SOUND_COUNT.exec(line)[1]);
      } else if (line === SOUNDS_LINE) {
        run.section = 'sounds';
        run.partialLine = '';
        return;
      }
    }
  }

  // "3 of 18 sounds visited", or as far as the report tells.
  function visitedText(run) {
    const count = run.soundCount;
    if (count !== null && count >= 0) {
      return `${formatCount(Math.min(run.visited, count))} of ${formatCount(count)} sounds visited`;
    }
    return run.section === 'sounds' ? `${plural(run.visited, 'sound', 'sounds')} visited` : '';
  }

  function showProgress(run) {
    const count = run.soundCount;
    if (count !== null && count > 0) {
      progress.max = count;
      progress.value = Math.min(run.visited, count);
    } else {
      progress.removeAttribute('value');
    }
    const visited = visitedText(run);
    setStatus(visited === '' ? `Unpacking ${run.name}…` : `Unpacking ${run.name}: ${visited}`);
  }

  // Bytes of standard output or standard error, in order.
  function takeOutput(run, stream, bytes) {
    if (stream === STDOUT) {
      run.reportPieces.push(bytes);
      const text = run.reportDecoder.decode(bytes, { stream: true });
      append(report, text);
      followReport(run, text, false);
    } else {
      append(errors, run.errorDecoder.decode(bytes, { stream: true }));
      messages.hidden = false;
    }
  }

  // What is left in the decoders once the tool has ended.
  function endOutput(run) {
    const text = run.reportDecoder.decode();
    append(report, text);
    followReport(run, text, true);
    append(errors, run.errorDecoder.decode());
    flushText();
    messages.hidden = errors.textContent === '';
  }

  // A download link for blob. Its object URL waits until the link is about to be used: Firefox
  // copies a blob to its parent process when a URL is made for it, 900 MiB more for the zip of
  // a 256 MiB archive that the user may never download.
  function offer(link, blob, fileName) {
    offeredBlobs.set(link, blob);
    link.href = '#';
    link.download = fileName;
  }

  function readyLink(link) {
    const blob = offeredBlobs.get(link);
    if (blob !== undefined) {
      offeredBlobs.delete(link);
      const url = URL.createObjectURL(blob);
      offered.push(url);
      link.href = url;
    }
  }

  readyWhenUsed(reportLink, () => readyLink(reportLink));
  // The zip is put together when its link is followed, from the files as they are.
  zipLink.addEventListener('click', (event) => {
    event.preventDefault();
    if (offeredZip !== null) {
      saveZip(offeredZip.files, offeredZip.name);
    }
  });

  // What the files written come to, said after a run that stopped part way.
  function writtenText(files, when = ' before it') {
    return files === 0 ? `No WAV file was written${when}.`
      : `The ${plural(files, 'WAV file', 'WAV files')} written${when} ${files === 1 ? 'is' : 'are'} in the zip.`;
  }

  // Whether a path holds a name longer than a file system takes.
  function nameTooLong(path) {
    const encoder = new TextEncoder();
    return path.split('/').some((part) => encoder.encode(part).length > NAME_MAX);
  }

  // Why the tool refused the archive or stopped part way, in a user's words, from its first
  // message and from how far its report got.
  function plainWords(run, files) {
    const lines = errors.textContent.split('\n').filter((line) => line !== '');
    const first = lines[0] ?? '';
    const name = run.name;
    const at = run.visited > 0 && run.soundCount !== null && run.soundCount > 0
      ? `sound ${formatCount(run.visited)} of ${formatCount(run.soundCount)}` : `sound ${formatCount(run.visited)}`;
    const failedSound = lines.map((line) => /^dump of (.*) failed$/.exec(line)).find((match) => match)?.[1];
    const tooMany = /^sound table lists (\d+) entries but only (\d+) fit in the file$/.exec(first);
    const writing = /^error opening (.*) for writing$/.exec(first);
    if (first === 'error reading' && run.size === 0) {
      return `${name} is empty: there is nothing in it to unpack.`;
    }
    if (first === 'error reading' && !run.opened) {
      return `${name} is too short to be a Wii sound archive (.brsar): it holds only ${plural(run.size, 'byte', 'bytes')}.`;
    }
    if (first === 'error reading') {
      return `${name} is cut short or damaged: its chunk table points past what the file holds, so wavsift stopped after ${plural(run.chunks, 'chunk', 'chunks')} of it, before any sound.`;
    }
    if (first === "not any .brsar I've ever seen") {
      return `${name} is not a Wii sound archive (.brsar): it does not begin as one does, with "RSAR".`;
    }
    if (first === 'we expect at least a SYMB, INFO, and FILE chunk in a .brsar') {
      return `${name} is damaged or not a whole archive: it lacks one of the SYMB, INFO and FILE chunks every archive has, so wavsift stopped after its chunk table.`;
    }
    if (tooMany !== null && run.size >= TWO_GIB) {
      return `${name} is ${formatBytes(run.size)}, more than the 2 GiB that an archive's offsets reach: wavsift takes its length for less than its sound table needs (${formatCount(Number(tooMany[1]))} sounds listed, ${formatCount(Number(tooMany[2]))} of them fitting), and stopped.`;
    }
    if (tooMany !== null) {
      return `${name} is cut short: its sound table lists ${formatCount(Number(tooMany[1]))} sounds, but only ${formatCount(Number(tooMany[2]))} fit in the file. wavsift visited those and stopped. ${writtenText(files, '')}`;
    }
    if (writing !== null) {
      const why = nameTooLong(writing[1]) ? 'a name in its path is longer than the 255 bytes a file name may have' : 'the page could not make it';
      return `wavsift could not write ${writing[1]} (${why}), so it stopped at ${at}. ${writtenText(files)}`;
    }
    if (first === 'out of memory') {
      return `The page ran out of memory at ${at}, so wavsift stopped there. ${writtenText(files)}`;
    }
    if (failedSound !== undefined) {
      return `${name} is cut short or damaged: the data of ${at} (${failedSound}) cannot be read, so wavsift stopped there. ${writtenText(files)}`;
    }
    return `wavsift stopped early${first === '' ? '' : `: ${first}`}. ${writtenText(files)}`;
  }

  // Once the tool's run, the zip and the list are all done: the downloads, the status in
  // words, and last the exit status, which says that the run is over.
  function finish(run) {
    const { tool } = run;
    // An archive without a list of sounds has only its report to show.
    if (sounds.records.length === 0 && !reportChosen) {
      showReport(true);
    }
    const base = stem(run.name);
    offer(reportLink, new Blob(run.reportPieces, { type: 'text/plain' }), `${base}-report.txt`);
    reportLink.textContent = 'Download the report';
    // A zip only when the run wrote something.
    const files = sounds.zipFiles;
    const bytes = files.reduce((sum, file) => sum + file.entry.size, 0);
    zipLink.hidden = files.length === 0;
    if (files.length > 0) {
      offeredZip = { files, name: `${base}.zip` };
      zipLink.href = '#';
      zipLink.download = `${base}.zip`;
      zipLink.textContent = `Download ${base}.zip`;
    }
    const total = performance.now() - run.picked;
    summary.textContent = files.length === 0
      ? `No WAV files were written; ready in ${formatDuration(total)}.`
      : `${plural(files.length, 'WAV file', 'WAV files')}, ${formatBytes(bytes)}; ready in ${formatDuration(total)}.`;
    downloads.hidden = false;
    progress.hidden = true;
    stop.hidden = true;
    const visited = visitedText(run);
    const facts = `exit status ${tool.status}${visited === '' ? '' : `, ${visited}`}`;
    if (tool.archiveFailure !== null) {
      setStatus(`The browser could not read ${run.name} any more (${tool.archiveFailure}): was it moved or changed since it was picked?`, 'failed', `(${facts})`);
    } else if (tool.status === 0) {
      setStatus(runSummary(run.name, sounds.records, run.soundCount ?? sounds.records.length, files.length), 'good', `(${facts})`);
    } else {
      setStatus(plainWords(run, files.length), 'bad', `(${facts})`);
    }
    status.dataset.loadMs = tool.times.load.toFixed(1);
    status.dataset.toolMs = tool.times.tool.toFixed(1);
    status.dataset.crcMs = tool.times.crc.toFixed(1);
    status.dataset.envelopeMs = tool.times.envelope.toFixed(1);
    status.dataset.totalMs = total.toFixed(1);
    status.dataset.rowsMs = ((run.rowsAt ?? run.picked) - run.picked).toFixed(1);
    status.dataset.workers = String(tool.workers);
    status.dataset.archiveReads = String(tool.reads);
    status.dataset.archiveLargestBlock = String(tool.archiveLargestBlock);
    status.dataset.exit = String(tool.status);
  }

  function fail(run, message) {
    endOutput(run);
    progress.hidden = true;
    stop.hidden = true;
    setStatus(`${run.name}: the page could not finish this run (${message}).`, 'failed');
    status.dataset.failed = message;
  }

  // The run is over: its workers' memory goes with them, and fresh ones wait for the next.
  function endRun(run) {
    run.control.stop();
    if (current === run) {
      current = null;
    }
  }

  function reset() {
    for (const url of offered) {
      URL.revokeObjectURL(url);
    }
    offered = [];
    offeredBlobs.clear();
    offeredZip = null;
    for (const key of Object.keys(status.dataset)) {
      delete status.dataset[key];
    }
    downloads.hidden = true;
    zipLink.removeAttribute('href');
    reportLink.removeAttribute('href');
    resetText();
  }

  // The report and the messages emptied.
  function resetText() {
    flushText();
    for (const entry of boxes) {
      entry.pending = [];
      Object.assign(entry, { following: true, measure: false, tail: null });
    }
    report.textContent = '';
    errors.textContent = '';
    messages.hidden = true;
  }

  function start(file) {
    const picked = performance.now();
    if (current !== null) {
      endRun(current);
    }
    reset();
    document.body.classList.add('picked');
    reportChosen = false;
    showReport(!narrow.matches);
    const run = {
      name: archiveName(file.name),
      size: file.size,
      picked,
      // A byte order mark is kept as the character it is, like every other.
      reportDecoder: new TextDecoder('utf-8', { ignoreBOM: true }),
      errorDecoder: new TextDecoder('utf-8', { ignoreBOM: true }),
      reportPieces: [],
      partialLine: '',
      section: 'head',
      opened: false,
      chunks: 0,
      soundCount: null,
      visited: 0,
      tool: null,
    };
    const workers = spareWorkers ?? startWorkers();
    spareWorkers = startWorkers();
    current = run;
    sounds.reset(stem(run.name));
    results.hidden = false;
    progress.hidden = false;
    progress.removeAttribute('value');
    stop.hidden = false;
    setStatus(`Opening ${run.name} (${formatBytes(file.size)})…`);

    run.maybeFinish = () => {
      if (current === run && run.tool !== null && sounds.settled) {
        endRun(run);
        finish(run);
      }
    };
    const live = (handle) => (...args) => {
      if (current === run) {
        handle(...args);
      }
    };
    run.control = runInWorkers(workers, file, run.name, waveColumns(), {
      output: live((stream, bytes) => takeOutput(run, stream, bytes)),
      sounds: live((records) => sounds.addSounds(records)),
      visited: live((count) => {
        run.visited = count;
        showProgress(run);
      }),
      file: live((made) => sounds.addFile(made)),
      removed: live((index) => sounds.removeFile(index)),
      done: live((result) => {
        // A worker ended the run earlier than the others: its end is the run's.
        if (result.ended !== undefined) {
          resetText();
          run.reportPieces = [];
          Object.assign(run, { partialLine: '', section: 'head', opened: false, chunks: 0, soundCount: null });
          for (const piece of result.ended.pieces) {
            takeOutput(run, piece.stream, piece.bytes);
          }
          run.visited = result.visited;
          sounds.endAt(result.ended.index);
        }
        endOutput(run);
        run.tool = result;
        setStatus(`Unpacking ${run.name}: the last files…`);
        run.maybeFinish();
      }),
      failed: live((message) => {
        endRun(run);
        fail(run, message);
      }),
      problem: (text) => console.error(`wavsift's tool worker: ${text}`),
    });
  }

  // The stop button ends the run at once: its workers go. The rows of the files made keep them,
  // but a stopped run's zip is not the tool's output, so none is offered.
  stop.addEventListener('click', () => {
    const run = current;
    if (run === null) {
      return;
    }
    endRun(run);
    endOutput(run);
    progress.hidden = true;
    stop.hidden = true;
    sounds.keepMade();
    const visited = visitedText(run);
    const made = sounds.fileCount;
    setStatus(`Stopped ${run.name}${visited === '' ? '' : ` with ${visited}`}: ${made === 0 ? 'no file was made before the stop' : `the ${plural(made, 'file', 'files')} made so far can be played, saved and chosen`}.`,
              'bad', 'A stopped run offers no zip of all its files: pick the archive again to unpack all of it.');
    status.dataset.stopped = '';
    input.focus();
  });

  input.addEventListener('change', () => {
    left.hidden = true;
    if (input.files.length > 0) {
      start(input.files[0]);
    }
    // The same file can be picked again.
    input.value = '';
  });

  // Dropping a file anywhere on the page picks it; of several, the first, and the page says
  // which it left.
  let dragDepth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    dragDepth++;
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) {
      document.body.classList.remove('dragging');
    }
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    const files = [...event.dataTransfer.files];
    left.hidden = files.length < 2;
    if (files.length > 1) {
      const others = files.slice(1).map((file) => file.name);
      left.textContent = `${plural(files.length, 'file was', 'files were')} dropped; the page unpacks one at a time, so it took ${files[0].name} and left ${others.join(', ')}.`;
    }
    if (files.length > 0) {
      start(files[0]);
    }
  });
}
