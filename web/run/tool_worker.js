// A tool worker: the compiled tool (createWavsift, written in before this script: the tool, or
// the tool whose reads can wait for the page, see walker_waits_pre.js) in one of the two roles a
// run gives its workers. The walker (walker.js) runs the whole tool on the picked
// archive, once, and tells the page what it printed and what each sound wrote; a maker
// (maker.js) keeps the archive open and makes the WAV files the page wants. Each run has workers
// of its own, so nothing of one run (the exit status, the C runtime's streams, the memory) is
// left for the next.

import { serveMaking } from './maker.js';
import { flushWalk, walk, walkerHooks } from './walker.js';

// The compiled module is inside this script; the loader would still fetch its own data: URL,
// which the page's policy refuses, before it decodes it itself. This worker fetches nothing.
self.fetch = undefined;

// What goes wrong in this worker outside the tool's own run (a policy violation, an error not
// caught) is told to the page, which reports it.
self.addEventListener('securitypolicyviolation', (event) => {
  self.postMessage({ type: 'problem', text: `policy violation: ${event.violatedDirective} refused ${event.blockedURI}` });
});
self.addEventListener('unhandledrejection', (event) => {
  self.postMessage({ type: 'problem', text: `unhandled rejection: ${event.reason}` });
});

// Messages of the runtime itself (an abort, say): kept apart from the tool's own streams.
const runtimeMessages = [];

// The instance this worker runs, made as soon as the worker starts. Its standard output and
// error, its marks and its hook go to the walker; a maker calls its functions itself.
const instance = self.createWavsift({
  noInitialRun: true,
  thisProgram: 'wavsift',
  stdout: (byte) => walkerHooks.stdout(byte),
  stderr: (byte) => walkerHooks.stderr(byte),
  print: (text) => runtimeMessages.push(text),
  printErr: (text) => runtimeMessages.push(text),
  onSoundBegins: (index) => walkerHooks.soundBegins(index),
  onSoundLine: (...line) => walkerHooks.soundLine(...line),
  onWave: (...wave) => walkerHooks.wave(...wave),
});

// A walker is sent 'walk' once; the buffers of records the page hands back to it afterwards
// ('spent') are let go with it. A maker is sent 'open' first.
self.onmessage = async ({ data }) => {
  const failed = (error) => {
    const text = error instanceof Error ? error.message : String(error);
    self.postMessage({ type: 'failed', message: text, runtime: runtimeMessages.join('\n'), run: data.run });
  };
  if (data.type === 'walk') {
    try {
      await walk(await instance, data.file, data.name, data);
    } catch (error) {
      flushWalk();
      failed(error);
    }
  } else if (data.type === 'open') {
    try {
      serveMaking(await instance, data);
    } catch (error) {
      failed(error);
    }
  }
};
