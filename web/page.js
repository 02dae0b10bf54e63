// The page: hands the archive the user picks or drops to a run of the tool (its walker, run.js,
// and its makers, makers.js), shows the report and the messages as they come with the count of
// sounds visited, lists the sounds beside the report, and at the end says in plain words how the
// run went and offers NAME.zip with the WAV files, every file saved into a folder, and
// NAME-report.txt with the report. The files are made when they are wanted, never kept all.

import { createDetail } from './detail/detail.js';
import { formatBytes, formatDuration, plural } from './words/format.js';
import { makerCount, saveMakerCount, startMakers } from './run/makers.js';
import { createReportView, followReport, reportHead } from './words/report_view.js';
import { waveColumns } from './list/row_elements.js';
import { pageCanRead } from './run/page_reads.js';
import { runWalk } from './run/run.js';
import { IN_MEMORY_MOST, canSaveIntoFolder, saveFile, saveIntoFolder, saveZip, savesPartByPart, zipSize } from './saving/saving.js';
import { createSavingView } from './saving/saving_view.js';
import { createSoundFiles } from './run/sound_files.js';
import { createSoundList, readyWhenUsed } from './list/sound_list.js';
import { saveName } from './list/sound_rows.js';
import { runSummary, stopWords, visitedWords } from './words/words.js';

{
  const byId = (id) => document.getElementById(id);
  const input = byId('archive');
  const left = byId('left');
  const status = byId('status');
  const statusDetail = byId('status-detail');
  const progress = byId('progress');
  const stop = byId('stop');
  const downloads = byId('downloads');
  const zipLink = byId('download');
  const folderButton = byId('save-folder');
  const reportLink = byId('report-download');
  const summary = byId('summary');
  const messages = byId('messages');
  const errors = byId('errors');
  const results = byId('results');
  const report = byId('report');

  const STDOUT = 1;
  // How much of a file's start the page looks at to say why it is not an archive.
  const START_BYTES = 8;

  // The workers are made from the page's own text: a page opened from disk may not load a
  // worker from a file, but it may start one from a Blob. A tool worker is a compiled module
  // followed by the tool worker's script: the tool, or for a walker whose file the page reads
  // (see page_reads.js) the tool whose reads wait for it, made only once it is needed.
  const workerUrl = (...ids) => URL.createObjectURL(new Blob(ids.flatMap((id) => [byId(id).textContent, '\n']), { type: 'text/javascript' }));
  const toolWorkerUrl = workerUrl('tool-module', 'tool-worker-source');
  let waitingWorkerUrl = null;
  // Whether the page reads the picked files for its workers: once a walker could not read one
  // that the page could, for the rest of the page's life.
  let readsByPage = false;
  // The count of makers a run takes.
  const MAKERS = makerCount(location.search, navigator.hardwareConcurrency);
  // The count of makers a save takes (those beyond MAKERS are started for it).
  const SAVE_MAKERS = saveMakerCount(location.search, navigator.hardwareConcurrency);

  const reportView = createReportView(report, errors);
  const saving = createSavingView({
    panel: byId('saving'), status: byId('saving-status'), bar: byId('saving-progress'), stop: byId('saving-stop'),
    choices: byId('saving-choices'), inMemory: byId('saving-in-memory'), notNow: byId('saving-not-now'),
  });

  // The run in progress or over whose rows are listed, if any: its files and makers.
  let current = null;
  let listed = null;

  // What the page is told of a problem outside the tool's own run.
  const problem = (text) => console.error(`wavsift: ${text}`);

  // The context a save works in: the listed run's files and makers.
  const saveContext = () => ({ files: listed.files, makers: listed.makers });

  // Saves with the progress shown, one at a time; a save that fails says why. Once it is over,
  // the panel says how many reads of the picked file the makers have made, and the largest.
  async function startSave(what, save, kept) {
    if (saving.busy || listed === null) {
      return;
    }
    const { makers } = listed;
    await saving.run(what, (told) => save({ ...saveContext(), told }), kept);
    Object.assign(byId('saving').dataset, { archiveReads: String(makers.reads()), archiveLargestBlock: String(makers.largest) });
  }

  // Whether to go on with a save of what, of size bytes: where the browser could only hold it
  // in memory whole, the page says how large it is and asks first.
  async function mayHoldInMemory(what, size, alternatives) {
    const fits = size <= IN_MEMORY_MOST || await savesPartByPart();
    // Whether the page asked: what a save's outcome waits on.
    byId('saving').dataset.asked = String(!fits);
    if (fits) {
      return true;
    }
    return !saving.busy && saving.ask(what, size, alternatives);
  }

  // The zip of rows (each with a file) as name.
  async function saveRowsAsZip(rows, name) {
    if (saving.busy || listed === null) {
      return;
    }
    const chosenOnly = name.endsWith('-chosen.zip');
    const alternatives = chosenOnly ? 'Fewer sounds chosen make a smaller zip; a sound\'s Save link saves its file alone.'
      : 'For a smaller zip, choose the sounds you want and use "Download chosen"; a sound\'s Save link saves its file alone.';
    if (await mayHoldInMemory(name, zipSize(rows), alternatives)) {
      startSave(name, (context) => saveZip(rows, name, context));
    }
  }

  // One row's file, under its own name.
  function saveRow(row) {
    if (listed === null || row.file === null) {
      return;
    }
    mayHoldInMemory(saveName(row), row.file.size, '').then((yes) => {
      if (!yes) {
        return;
      }
      if (row.file.size <= IN_MEMORY_MOST) {
        saveFile(row, saveContext()).catch((error) => problem(`${row.file.path} could not be saved: ${error.message}`));
      } else {
        startSave(saveName(row), (context) => saveFile(row, context));
      }
    });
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
    noMatch: byId('no-match'),
    noMatchWords: byId('no-match-words'),
    noMatchClear: byId('no-match-clear'),
  }, {
    saveRow,
    saveChosen: (rows) => saveRowsAsZip(rows, `${listed.base}-chosen.zip`),
    problem,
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
    peak: byId('detail-peak'),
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
  }, {
    ...sounds.detailHooks,
    bytes: (row) => listed.files.bytesOf(row),
    waveform: (row, width) => listed.files.waveformOf(row, width),
  }));

  // The link that skips past the page's controls, there once a list is: the focus goes into the
  // list, on its row.
  const skipLink = byId('skip-to-list');
  skipLink.addEventListener('click', (event) => {
    event.preventDefault();
    sounds.focusList();
  });

  // Where the panel is a bar at the foot of the screen, the page keeps its height free below the
  // list, and rows scrolled to stay above it.
  new ResizeObserver(() => {
    const fixed = !detailPanel.hidden && getComputedStyle(detailPanel).position === 'fixed';
    document.documentElement.style.setProperty('--sheet', fixed ? `${detailPanel.offsetHeight}px` : '0px');
  }).observe(detailPanel);

  // The report starts folded, whatever the width: once an archive is picked, its sounds are what
  // the page is for. One click opens it, and it opens by itself for an archive with no list.
  const reportToggle = byId('report-toggle');
  function showReport(open) {
    report.hidden = !open;
    reportToggle.setAttribute('aria-expanded', String(open));
    reportToggle.textContent = open ? 'Hide' : 'Show';
  }
  // Whether the user has folded or opened it during this run.
  let reportChosen = false;
  reportToggle.addEventListener('click', () => {
    reportChosen = true;
    showReport(report.hidden);
  });

  // A tool worker, with the compiled tool of its own: a run's walker, or one of the page's
  // makers; with waiting, a walker whose reads wait for the page's. A problem one of them meets
  // while it waits for work is reported all the same.
  function toolWorker(waiting = false) {
    if (waiting) {
      waitingWorkerUrl ??= workerUrl('tool-module-waiting', 'tool-worker-source');
    }
    const made = new Worker(waiting ? waitingWorkerUrl : toolWorkerUrl);
    made.onmessage = ({ data }) => {
      if (data.type === 'problem') {
        problem(`a tool worker: ${data.text}`);
      }
    };
    return made;
  }

  // Workers started ahead, so that the module is ready when a file comes: the next run's walker
  // (each run has a walker of its own, whose tool runs once) and the page's makers, which serve
  // one run after the other. The first ones start a moment after the page has loaded, or as soon
  // as the pointer, the focus or a dragged file comes to the page. (In Firefox ESR, a page that
  // started its workers while it loaded now and then did not answer for 20 s and more: 29 times
  // in 3,050 loads, against none in 1,500 with the workers started a second later, nor in 1,500
  // without them.)
  const SPARE_WORKERS_AFTER_MS = 1000;
  let spareWalker = null;
  let spareMakers = null;
  const startSpareWorkers = () => {
    spareWalker ??= toolWorker(readsByPage);
    if (spareMakers === null && listed === null) {
      spareMakers = Array.from({ length: MAKERS }, toolWorker);
    }
  };
  setTimeout(startSpareWorkers, SPARE_WORKERS_AFTER_MS);
  for (const event of ['pointerover', 'focusin', 'dragenter']) {
    document.addEventListener(event, startSpareWorkers, { once: true, passive: true });
  }

  // The makers for a new run: those of the last run, or those started ahead, and new ones in
  // place of any that stopped.
  function makersForRun() {
    const kept = listed?.makers.release() ?? spareMakers ?? [];
    spareMakers = null;
    return [...kept, ...Array.from({ length: Math.max(0, MAKERS - kept.length) }, toolWorker)];
  }

  // The report on offer, saved when its link is used.
  let offeredReport = null;
  // Object URLs of the downloads on offer.
  let offered = [];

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
    statusDetail.textContent = more;
    statusDetail.hidden = more === '';
  }

  function showProgress(run) {
    const count = run.head.soundCount;
    if (count !== null && count > 0) {
      progress.max = count;
      progress.value = Math.min(run.visited, count);
    } else {
      progress.removeAttribute('value');
    }
    const visited = visitedWords(run.head, run.visited);
    setStatus(visited === '' ? `Unpacking ${run.name}…` : `Unpacking ${run.name}: ${visited}`);
  }

  // Bytes of standard output or standard error, in order.
  function takeOutput(run, stream, bytes) {
    if (stream === STDOUT) {
      run.reportPieces.push(bytes);
      const text = run.reportDecoder.decode(bytes, { stream: true });
      reportView.report(text);
      followReport(run.head, text, false);
    } else {
      const text = run.errorDecoder.decode(bytes, { stream: true });
      run.messages += text;
      reportView.error(text);
      messages.hidden = false;
    }
  }

  // What is left in the decoders once the tool has ended.
  function endOutput(run) {
    const text = run.reportDecoder.decode();
    reportView.report(text);
    followReport(run.head, text, true);
    const rest = run.errorDecoder.decode();
    run.messages += rest;
    reportView.error(rest);
    reportView.flush();
    messages.hidden = errors.textContent === '';
  }

  // The report on offer as NAME-report.txt: its object URL waits until the link is about to be
  // used (Firefox copies a blob to its parent process when a URL is made for it).
  function offerReport(run) {
    offeredReport = new Blob(run.reportPieces, { type: 'text/plain' });
    reportLink.href = '#';
    reportLink.download = `${stem(run.name)}-report.txt`;
    reportLink.textContent = 'Download the report';
  }

  readyWhenUsed(reportLink, () => {
    if (offeredReport !== null) {
      const url = URL.createObjectURL(offeredReport);
      offeredReport = null;
      offered.push(url);
      reportLink.href = url;
    }
  });

  // The zip of all the files is made when its link is followed, file by file.
  zipLink.addEventListener('click', (event) => {
    event.preventDefault();
    if (listed !== null && listed.whole) {
      saveRowsAsZip(sounds.withFiles(), `${listed.base}.zip`);
    }
  });

  // Every file into a folder the user picks, at its PLAYER/GROUP/SOUND.wav path.
  folderButton.addEventListener('click', async () => {
    if (listed === null || !listed.whole || saving.busy) {
      return;
    }
    let directory;
    try {
      directory = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch (error) {
      if (error.name !== 'AbortError') {
        problem(`no folder could be had: ${error.message}`);
      }
      return;
    }
    const rows = sounds.withFiles();
    startSave(`${plural(rows.length, 'file', 'files')} into ${directory.name}`, (context) => saveIntoFolder(rows, directory, context),
      (state) => `the ${plural(state.filesDone, 'file', 'files')} saved before the stop stay in the folder`);
  });

  // Once the tool's run and the list are both done: the downloads, the status in words, and
  // last the exit status, which says that the run is over.
  function finish(run) {
    const { tool } = run;
    sounds.runEnded();
    // An archive without a list of sounds has only its report to show.
    if (sounds.records.length === 0 && !reportChosen) {
      showReport(true);
    }
    offerReport(run);
    // A zip only when the run wrote something.
    const rows = sounds.withFiles();
    const bytes = rows.reduce((sum, row) => sum + row.file.size, 0);
    const base = stem(run.name);
    zipLink.hidden = rows.length === 0;
    folderButton.hidden = rows.length === 0 || !canSaveIntoFolder();
    listed.whole = true;
    if (rows.length > 0) {
      zipLink.href = '#';
      zipLink.download = `${base}.zip`;
      zipLink.textContent = `Download ${base}.zip`;
    }
    const total = performance.now() - run.picked;
    summary.textContent = rows.length === 0
      ? `No WAV files were written; ready in ${formatDuration(total)}.`
      : `${plural(rows.length, 'WAV file', 'WAV files')}, ${formatBytes(bytes)}; ready in ${formatDuration(total)}.`;
    downloads.hidden = false;
    progress.hidden = true;
    stop.hidden = true;
    const visited = visitedWords(run.head, run.visited);
    const facts = `exit status ${tool.status}${visited === '' ? '' : `, ${visited}`}`;
    if (tool.archiveFailure !== null) {
      setStatus(`The browser could not read ${run.name} any more (${tool.archiveFailure}): was it moved or changed since it was picked?`, 'failed', `(${facts})`);
    } else if (tool.status === 0) {
      setStatus(runSummary(run.name, sounds.records, run.head.soundCount ?? sounds.records.length, rows.length), 'good', `(${facts})`);
    } else {
      setStatus(stopWords({ name: run.name, size: run.size, visited: run.visited, head: run.head, start: run.start }, run.messages, rows.length), 'bad', `(${facts})`);
    }
    status.dataset.loadMs = tool.times.load.toFixed(1);
    status.dataset.toolMs = tool.times.tool.toFixed(1);
    status.dataset.totalMs = total.toFixed(1);
    status.dataset.rowsMs = ((run.rowsAt ?? run.picked) - run.picked).toFixed(1);
    status.dataset.workers = String(listed.makers.count);
    status.dataset.archiveReads = String(tool.archiveReads);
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

  // The walk is over: its worker's memory goes with it. The makers stay for the run's rows, and
  // the next run's walker is started (not during the walk, whose core it would share).
  function endRun(run) {
    run.control.stop();
    if (current === run) {
      current = null;
    }
    startSpareWorkers();
  }

  function reset() {
    skipLink.hidden = true;
    for (const url of offered) {
      URL.revokeObjectURL(url);
    }
    offered = [];
    offeredReport = null;
    for (const key of Object.keys(status.dataset)) {
      delete status.dataset[key];
    }
    downloads.hidden = true;
    zipLink.removeAttribute('href');
    reportLink.removeAttribute('href');
    saving.reset();
    reportView.reset();
    messages.hidden = true;
  }

  // A run of the tool on file; with probe, its walker first tries to read the file (see walk in
  // walker.js).
  function start(file, { probe = true } = {}) {
    const picked = performance.now();
    if (current !== null) {
      endRun(current);
    }
    reset();
    document.body.classList.add('picked');
    reportChosen = false;
    showReport(false);
    const run = {
      name: archiveName(file.name),
      size: file.size,
      picked,
      // A byte order mark is kept as the character it is, like every other.
      reportDecoder: new TextDecoder('utf-8', { ignoreBOM: true }),
      errorDecoder: new TextDecoder('utf-8', { ignoreBOM: true }),
      reportPieces: [],
      messages: '',
      head: reportHead(),
      visited: 0,
      tool: null,
    };
    const walker = spareWalker ?? toolWorker(readsByPage);
    spareWalker = null;
    current = run;
    // The last run's makers leave its rows for this run's.
    const makers = startMakers(makersForRun(), file, problem, readsByPage, { spawn: () => toolWorker(), saveCount: SAVE_MAKERS });
    listed = { base: stem(run.name), makers, files: createSoundFiles(makers, waveColumns()), whole: false };
    sounds.reset(listed.files);
    results.hidden = false;
    progress.hidden = false;
    progress.removeAttribute('value');
    stop.hidden = false;
    setStatus(`Opening ${run.name} (${formatBytes(file.size)})…`);

    // The file's first bytes, for the words on a file the tool does not take for an archive.
    const startBytes = file.slice(0, START_BYTES).arrayBuffer().then((bytes) => new Uint8Array(bytes), () => new Uint8Array(0));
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
    run.control = runWalk(walker, file, run.name, { readsByPage, probe }, {
      output: live((stream, bytes) => takeOutput(run, stream, bytes)),
      sounds: live((records) => {
        sounds.expectSounds(run.head.soundCount ?? 0);
        sounds.addSounds(records);
        if (records.length > 0) {
          skipLink.hidden = false;
        }
      }),
      visited: live((count) => {
        run.visited = count;
        showProgress(run);
      }),
      done: live((result) => {
        endOutput(run);
        setStatus(`Unpacking ${run.name}: the last rows…`);
        // The plain words on a file refused at once say why from its first bytes.
        startBytes.then((start) => {
          run.start = start;
          run.tool = result;
          run.maybeFinish();
        });
      }),
      failed: live((message) => {
        endRun(run);
        fail(run, message);
      }),
      // The walker could not read the file: where the page can, it reads the file for its
      // workers from now on, and the run starts again so; else the tool runs as ever, and says
      // what it could read.
      unreadable: live(async () => {
        const canRead = await pageCanRead(file);
        if (current === run) {
          readsByPage ||= canRead;
          start(file, { probe: false });
        }
      }),
      problem: (text) => problem(`the walker: ${text}`),
    });
  }

  // The stop button ends the walk at once. Every row it listed keeps its file, which the makers
  // can make as well as ever; the report so far is offered, but a stopped run's zip is not the
  // tool's output, so none is offered.
  stop.addEventListener('click', () => {
    const run = current;
    if (run === null) {
      return;
    }
    endRun(run);
    endOutput(run);
    progress.hidden = true;
    stop.hidden = true;
    const stopped = () => {
      sounds.runEnded();
      // The count of sounds visited is that of the rows: a sound the walk had begun but not
      // told of is not one of them.
      run.visited = sounds.records.length;
      const visited = visitedWords(run.head, run.visited);
      const files = sounds.fileCount;
      setStatus(`Stopped ${run.name}${visited === '' ? '' : ` with ${visited}`}: ${files === 0 ? 'no file was written before the stop' : `the ${plural(files, 'file', 'files')} written so far can be played, saved and chosen`}.`,
                'bad', 'A stopped run offers no zip of all its files: pick the archive again to unpack all of it.');
      offerReport(run);
      zipLink.hidden = true;
      folderButton.hidden = true;
      summary.textContent = '';
      downloads.hidden = false;
      status.dataset.stopped = '';
    };
    // The rows of the records that came are made first.
    const whenSettled = () => (sounds.settled ? stopped() : setTimeout(whenSettled, 10));
    whenSettled();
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
