// Written into the module of the walker that waits for its reads: where a worker cannot read the
// picked file itself (WebKit, with the page opened from disk), the page reads it, and a read of
// the archive the tool makes waits, unwound and rewound by Asyncify, until the page's bytes come.
// This runs inside the module's own scope, where the runtime's functions are at hand.

// Starts a wait (start(wakeUp) calls wakeUp once the bytes are there); on the rewind after it,
// ends the wait. See Asyncify.handleSleep.
Module['waitFor'] = (start) => Asyncify.handleSleep(start);
// Whether the tool is being rewound to the read that waited.
Module['rewinding'] = () => Asyncify.state === Asyncify.State.Rewinding;
// Runs main with args as callMain does, but as a promise of the exit status: main may wait for
// reads, and the C runtime's exit (its streams flushed and closed) comes once it has returned.
Module['callMainWaiting'] = (args) => {
  const argc = args.length + 1;
  const argv = stackAlloc((argc + 1) * 4);
  HEAP32[argv >>> 2] = allocateUTF8OnStack(thisProgram);
  for (let i = 1; i < argc; i++) {
    HEAP32[(argv >>> 2) + i] = allocateUTF8OnStack(args[i - 1]);
  }
  HEAP32[(argv >>> 2) + argc] = 0;
  const exited = (error) => {
    if (error instanceof ExitStatus) {
      return error.status;
    }
    throw error;
  };
  return ccall('main', 'number', ['number', 'number'], [argc, argv], { async: true }).then((status) => {
    try {
      exit(status, true);
    } catch (error) {
      return exited(error);
    }
    return status;
  }, exited);
};
