// The page: hands the archive the user picks or drops to the workers that run the tool and
// pack its files, shows the report and the messages as they come with the count of sounds
// visited, and at the end offers NAME.zip with the WAV files and NAME.txt with the report.
'use strict';

(() => {
  const byId = (id) => document.getElementById(id);
  const input = byId('archive');
  const status = byId('status');
  const progress = byId('progress');
  const downloads = byId('downloads');
  const zipLink = byId('download');
  const reportLink = byId('report-download');
  const summary = byId('summary');
  const messages = byId('messages');
  const errors = byId('errors');
  const reportPanel = byId('report-panel');
  const report = byId('report');

  const STDOUT = 1;
  // The report's lines that give the sound count and that start the list of sounds.
  const INFO_LINE = 'Info:';
  const SOUND_COUNT = /^(-?\d+) sound entries \(starting at /;
  const SOUNDS_LINE = 'sounds:';
  // A sequence's note ends without a line break, so the next sound's line goes on after it.
  const SEQUENCE_NOTE = '\tskipping sequence';

  // The workers are made from the page's own text: a page opened from disk may not load a
  // worker from a file, but it may start one from a Blob.
  const workerUrl = (id) => URL.createObjectURL(new Blob([byId(id).textContent], { type: 'text/javascript' }));
  const toolWorkerUrl = workerUrl('tool-worker-source');
  const zipWorkerUrl = workerUrl('zip-worker-source');

  // The two workers of a run: the tool's, which runs the tool and sends each file it closes
  // over a channel to the zip worker, which packs it meanwhile.
  function startWorkers() {
    const tool = new Worker(toolWorkerUrl);
    const zip = new Worker(zipWorkerUrl);
    const channel = new MessageChannel();
    zip.postMessage({ type: 'start', port: channel.port2 }, [channel.port2]);
    return { tool, zip, zipPort: channel.port1 };
  }

  // Workers started ahead of the next run, so that the module is ready when a file comes.
  let spareWorkers = startWorkers();
  // The run in progress, if any.
  let current = null;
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

  function formatBytes(bytes) {
    if (bytes < 1024) {
      return bytes === 1 ? '1 byte' : `${bytes} bytes`;
    }
    if (bytes < 1024 * 1024) {
      return `${(bytes / 1024).toFixed(1)} KB`;
    }
    return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  }

  function formatDuration(ms) {
    return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`;
  }

  function setStatus(text, kind = '') {
    status.textContent = text;
    status.className = kind;
  }

  // Appends text to a box, keeping it scrolled to the end when it was there.
  function append(box, text) {
    if (text === '') {
      return;
    }
    const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
    box.append(text);
    if (atEnd) {
      box.scrollTop = box.scrollHeight;
    }
  }

  // Counts, from the report's text as it comes, the sound count of the Info block and the
  // sounds visited so far: one line after "sounds:" per sound, less the tab-indented notes.
  function countLines(run, text, final) {
    const lines = (run.partialLine + text).split('\n');
    run.partialLine = final ? '' : lines.pop();
    for (const line of lines) {
      if (run.section === 'head' && line === INFO_LINE) {
        run.section = 'info';
      } else if (run.section === 'info' && run.soundCount === null && SOUND_COUNT.test(line)) {
        run.soundCount = Number(SOUND_COUNT.exec(line)[1]);
      } else if (run.section !== 'sounds' && line === SOUNDS_LINE) {
        run.section = 'sounds';
      } else if (run.section === 'sounds') {
        if (!line.startsWith('\t') && line !== '') {
          run.visited++;
        } else if (line.startsWith(SEQUENCE_NOTE) && line.length > SEQUENCE_NOTE.length) {
          run.visited++;
        }
      }
    }
  }

  function showProgress(run) {
    const count = run.soundCount;
    if (count !== null && count > 0) {
      const visited = Math.min(run.visited, count);
      progress.max = count;
      progress.value = visited;
      setStatus(`Unpacking ${run.name}: ${visited} of ${count} sounds visited`);
    } else {
      progress.removeAttribute('value');
      setStatus(`Unpacking ${run.name}: ${run.visited} sounds visited`);
    }
  }

  function takeOutput(run, pieces) {
    for (const { stream, bytes } of pieces) {
      if (stream === STDOUT) {
        run.reportPieces.push(bytes);
        const text = run.reportDecoder.decode(bytes, { stream: true });
        append(report, text);
        countLines(run, text, false);
      } else {
        append(errors, run.errorDecoder.decode(bytes, { stream: true }));
        messages.hidden = false;
      }
    }
    showProgress(run);
  }

  // What is left in the decoders once the tool has ended.
  function endOutput(run) {
    const text = run.reportDecoder.decode();
    append(report, text);
    countLines(run, text, true);
    append(errors, run.errorDecoder.decode());
    messages.hidden = errors.textContent === '';
  }

  function offer(link, blob, fileName) {
    const url = URL.createObjectURL(blob);
    offered.push(url);
    link.href = url;
    link.download = fileName;
  }

  // Once both the tool's run and the zip are done: the downloads, the status in words, and
  // last the exit status, which says that the run is over.
  function finish(run) {
    const { tool, zip } = run;
    endOutput(run);
    const base = stem(run.name);
    offer(zipLink, zip.zip, `${base}.zip`);
    offer(reportLink, new Blob(run.reportPieces, { type: 'text/plain' }), `${base}.txt`);
    zipLink.textContent = `Download ${base}.zip`;
    reportLink.textContent = `Download ${base}.txt`;
    const total = performance.now() - run.picked;
    const files = zip.files === 1 ? '1 WAV file' : `${zip.files} WAV files`;
    summary.textContent = zip.files === 0
      ? `No WAV files were written; ready in ${formatDuration(total)}.`
      : `${files}, ${formatBytes(zip.bytes)}; ready in ${formatDuration(total)}.`;
    // The zip is offered even when empty, but stands out only when it holds something.
    zipLink.classList.toggle('primary', zip.files > 0);
    downloads.hidden = false;
    progress.hidden = true;
    // The count, when the report got as far as the sound count.
    let visited = '';
    if (run.soundCount !== null && run.soundCount >= 0) {
      visited = `, ${Math.min(run.visited, run.soundCount)} of ${run.soundCount} sounds visited`;
    } else if (run.section === 'sounds') {
      visited = `, ${run.visited} sounds visited`;
    }
    if (tool.status === 0) {
      setStatus(`${run.name}: every sound entry was visited (exit status 0${visited}).`, 'good');
    } else {
      setStatus(`${run.name}: the run stopped early (exit status ${tool.status}${visited}).`, 'bad');
    }
    status.dataset.loadMs = tool.times.load.toFixed(1);
    status.dataset.toolMs = tool.times.tool.toFixed(1);
    status.dataset.zipBusyMs = zip.busy.toFixed(1);
    status.dataset.totalMs = total.toFixed(1);
    status.dataset.exit = String(tool.status);
  }

  function fail(run, message) {
    endOutput(run);
    progress.hidden = true;
    setStatus(`${run.name}: the page could not finish this run (${message}).`, 'failed');
    status.dataset.failed = message;
  }

  // The run is over: its workers' memory goes with them, and fresh ones wait for the next.
  function endRun(run) {
    run.workers.tool.terminate();
    run.workers.zip.terminate();
    if (current === run) {
      current = null;
    }
  }

  function reset() {
    for (const url of offered) {
      URL.revokeObjectURL(url);
    }
    offered = [];
    for (const key of Object.keys(status.dataset)) {
      delete status.dataset[key];
    }
    downloads.hidden = true;
    zipLink.removeAttribute('href');
    reportLink.removeAttribute('href');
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
    const run = {
      workers: spareWorkers,
      name: archiveName(file.name),
      picked,
      // A byte order mark is kept as the character it is, like every other.
      reportDecoder: new TextDecoder('utf-8', { ignoreBOM: true }),
      errorDecoder: new TextDecoder('utf-8', { ignoreBOM: true }),
      reportPieces: [],
      partialLine: '',
      section: 'head',
      soundCount: null,
      visited: 0,
      tool: null,
      zip: null,
    };
    spareWorkers = startWorkers();
    current = run;
    reportPanel.hidden = false;
    progress.hidden = false;
    progress.removeAttribute('value');
    setStatus(`Reading ${run.name} (${formatBytes(file.size)})…`);

    const failed = (message) => {
      if (current === run) {
        endRun(run);
        fail(run, message);
      }
    };
    const maybeFinish = () => {
      if (current === run && run.tool !== null && run.zip !== null) {
        endRun(run);
        finish(run);
      }
    };
    run.workers.tool.onmessage = ({ data }) => {
      if (current !== run) {
        return;
      }
      if (data.type === 'output') {
        takeOutput(run, data.pieces);
      } else if (data.type === 'done') {
        run.tool = data;
        setStatus(`Packing ${stem(run.name)}.zip…`);
        maybeFinish();
      } else if (data.type === 'failed') {
        failed(data.runtime ? `${data.message}; ${data.runtime}` : data.message);
      }
    };
    run.workers.zip.onmessage = ({ data }) => {
      if (data.type === 'zip') {
        run.zip = data;
        maybeFinish();
      } else if (data.type === 'failed') {
        failed(data.message);
      }
    };
    for (const worker of [run.workers.tool, run.workers.zip]) {
      worker.onerror = (event) => {
        event.preventDefault();
        failed(event.message || 'a worker stopped');
      };
    }
    run.workers.tool.postMessage({ type: 'run', file, name: run.name, zipPort: run.workers.zipPort },
                                 [run.workers.zipPort]);
  }

  input.addEventListener('change', () => {
    if (input.files.length > 0) {
      start(input.files[0]);
    }
    // The same file can be picked again.
    input.value = '';
  });

  // Dropping a file anywhere on the page picks it.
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
    const files = event.dataTransfer.files;
    if (files.length > 0) {
      start(files[0]);
    }
  });
})();
