// One run of the tool: the walker (a tool worker) runs it on the picked file and tells the page
// what comes, in order: the report and the messages byte for byte, the records of the sounds it
// visited with the facts of each file they wrote, the count of sounds visited, and at the end the
// exit status and the run's facts. The files themselves are made by the makers when wanted.

import { servePageReads } from './page_reads.js';
import { readRecords } from './record_bytes.js';

// Runs the tool on file, called name, in worker (a tool worker started from the tool worker's
// script, not used before), and tells hooks what comes. With readsByPage, the page reads the
// file for the walker (a walker whose reads wait, see page_reads.js); else, with probe, the
// walker first tries to read the file, and runs nothing where it cannot:
//   output(stream, bytes)  bytes of standard output (1) or standard error (2), in order;
//   sounds(records)        the records of sounds whose part of the report is over, in order;
//   visited(count)         the count of sound entries the walk has come to;
//   done(result)           the tool has ended: the status and facts of the run;
//   failed(message)        the worker failed outside the tool's own run;
//   problem(text)          something the worker met beside the run, for the console;
//   unreadable(reason)     the walker could not read the file (with probe), and ran nothing.
// Returns the run's control: stop() ends the worker at once.
export function runWalk(worker, file, name, { readsByPage = false, probe = false }, hooks) {
  let over = false;
  const reads = readsByPage ? servePageReads(file) : null;
  const stop = () => {
    over = true;
    worker.terminate();
    reads?.close();
  };
  const fail = (message) => {
    if (!over) {
      stop();
      hooks.failed(message);
    }
  };
  let visited = 0;
  // The players' and groups' names, made once for all the records.
  const seen = new Map();
  worker.onmessage = ({ data }) => {
    if (over) {
      return;
    }
    if (data.type === 'output') {
      for (const piece of data.pieces) {
        hooks.output(piece.stream, piece.bytes);
      }
      if (data.records !== null) {
        const records = readRecords(data.records, seen);
        // The buffer goes back to the walker, and its memory with the walker at the run's end.
        worker.postMessage({ type: 'spent', bytes: data.records }, [data.records.buffer]);
        hooks.sounds(records);
      }
      if (data.visited > visited) {
        visited = data.visited;
        hooks.visited(visited);
      }
    } else if (data.type === 'done') {
      stop();
      hooks.done(data);
    } else if (data.type === 'failed') {
      fail(data.runtime ? `${data.message}; ${data.runtime}` : data.message);
    } else if (data.type === 'problem') {
      hooks.problem(data.text);
    } else if (data.type === 'unreadable') {
      stop();
      hooks.unreadable(data.reason);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fail(event.message || 'the walker stopped');
  };
  if (reads === null) {
    worker.postMessage({ type: 'walk', file, name, probe });
  } else {
    worker.postMessage({ type: 'walk', file, name, reads: reads.port }, [reads.port]);
  }
  return { stop };
}
