// What the WebKit browser test takes from the lines MiniBrowser writes: each console error of
// the page or a worker, uncaught error and policy violation as a problem, in the words the other
// browsers' problems use, and nothing of the rest (the lines here are as WebKitGTK wrote them).
import test from 'node:test';
import assert from 'node:assert/strict';

import { problemOf } from './webkit.js';

test('the problems in MiniBrowser\'s lines, and only those', () => {
  const cases = [
    ['file:///tmp/page.html:2:14: CONSOLE ERROR wavsift: a tool worker: no memory', 'console: wavsift: a tool worker: no memory'],
    ['http://127.0.0.1:4499/wavsift.html:1:66: CONSOLE LOG hi log', null],
    ['blob:null/11353118-7638-4263-b158-82a29bc85b95:1:58: CONSOLE WARN worker warn', null],
    ['blob:http://127.0.0.1:4499/b9c4:1:14: CONSOLE ERROR from worker', 'worker console: from worker'],
    ['CONSOLE JS ERROR Unhandled Promise Rejection: Error: rejected!', 'uncaught: Unhandled Promise Rejection: Error: rejected!'],
    ['file:///tmp/page.html:1:245: CONSOLE JS ERROR Error: uncaught boom', 'uncaught: Error: uncaught boom'],
    ['blob:null/789e:1:20: CONSOLE JS ERROR Error: worker boom', 'worker: Error: worker boom'],
    ['CONSOLE SECURITY ERROR Refused to connect to http://127.0.0.1:9/x because it appears in neither the connect-src directive nor the default-src directive of the Content Security Policy.',
     'log (security): Refused to connect to http://127.0.0.1:9/x because it appears in neither the connect-src directive nor the default-src directive of the Content Security Policy.'],
    ['CONSOLE NETWORK ERROR Failed to load resource', 'console (network): Failed to load resource'],
    ['line error', null],
    ['(MiniBrowser:24772): Gtk-WARNING **: 14:25:16.728: cannot open display: ', null],
  ];
  for (const [line, problem] of cases) {
    assert.equal(problemOf(line), problem, line);
  }
});
