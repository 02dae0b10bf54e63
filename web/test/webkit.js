// Starts WebKitGTK for the browser tests: Debian's MiniBrowser driven by its WebKitWebDriver
// (webkit2gtk-driver) through selenium-webdriver, under an Xvfb display of its own when there is
// no DISPLAY, with a fresh profile and the light or the dark theme. Its pages have the subset of
// puppeteer's Page that the tests use (webdriver_page.js).
//
// What WebDriver does not show is taken from elsewhere: the console messages of the page and of
// its workers, its uncaught errors and its policy violations from what WebKit writes to the
// browser's output (see minibrowser_shim.cpp for why it writes any under automation); the
// page's workers from the browser's threads; and, for kind 'webkit-served', the requests that
// reach the static server on 127.0.0.1 that serves the page, and nothing else, while the browser
// runs.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

import { createWebDriverPage } from './webdriver_page.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Large enough for the largest window the tests and the bench ask for, and its toolbar.
const SCREEN = '2560x1600x24';
// How long the driver may take to listen, and a script to run (the tests' waits are shorter).
const DRIVER_START_MS = 20000;
const SCRIPT_TIMEOUT_MS = 30 * 60 * 1000;
// How long the browser may take to end once its session is over.
const BROWSER_END_MS = 5000;
// The size of a new page's window, as puppeteer gives its pages.
const DEFAULT_VIEWPORT = { width: 800, height: 600 };
// The name WebKit gives a dedicated worker's thread (as the kernel keeps it, 15 bytes at most).
const WORKER_THREAD = 'WebCore: Worker';
// MiniBrowser's toolbar keeps its window 447 px wide at the least, and its downloads bar grows
// by a row with each download: the toolbar is made as small as it goes, so that the page can be
// 390 px wide (the bar does not show, as the tests take the downloads from the page).
const GTK_CSS = 'toolbar, toolbar *, entry, button, infobar, infobar * { min-width: 0; min-height: 0; padding: 0; margin: 0; ' +
  'border-width: 0; font-size: 1px; }\n';

// The shim, built once for this process with the machine's C++ compiler.
let shimBuilt = null;
function shim() {
  if (shimBuilt === null) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-webkit-shim-'));
    const built = path.join(dir, 'minibrowser_shim.so');
    const compiler = process.env.CXX || 'c++';
    const made = spawnSync(compiler, ['-shared', '-fPIC', '-O2', '-o', built, path.join(here, 'minibrowser_shim.cpp')], { encoding: 'utf8' });
    if (made.status !== 0) {
      throw new Error(`${compiler} could not build minibrowser_shim.cpp: ${made.error?.message ?? made.stderr}`);
    }
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    shimBuilt = built;
  }
  return shimBuilt;
}

// An Xvfb display of its own, found free by Xvfb itself; its number and the server.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let told = '';
    let said = '';
    server.stderr.on('data', (data) => { said += data; });
    server.stdio[3].on('data', (data) => {
      told += data;
      if (told.includes('\n')) {
        resolve({ display: `:${told.trim()}`, server });
      }
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it gave a display: ${said.slice(-400)}`)));
  });
}

// A port on 127.0.0.1 that is free now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Waits until the driver at url answers, or ended.
async function driverReady(url, driver) {
  const deadline = Date.now() + DRIVER_START_MS;
  while (Date.now() < deadline && driver.exitCode === null) {
    try {
      const answer = await fetch(`${url}/status`);
      if (answer.ok) {
        return true;
      }
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return false;
}

// The processes below pid (pid among them), from /proc.
function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  const walk = (id) => {
    tree.push(id);
    (children.get(id) ?? []).forEach(walk);
  };
  walk(pid);
  return tree;
}

// The browser's dedicated workers alive: the worker threads of its web processes.
function workerThreads(driverPid) {
  let count = 0;
  for (const pid of processTree(driverPid)) {
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        if (fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() === WORKER_THREAD) {
          count++;
        }
      }
    } catch {
      // gone meanwhile
    }
  }
  return count;
}

// A console message as WebKit writes it: "[URL:LINE:COLUMN: ]CONSOLE [SOURCE ]LEVEL TEXT".
const CONSOLE_LINE = /^(?:(\S+):\d+:\d+: )?CONSOLE (?:(.*?) )?(LOG|DEBUG|INFO|WARN|ERROR) (.*)$/;

// What a line of the browser's output says went wrong, in the words watchPage uses for the
// other browsers, or null. A worker's script has a blob: URL.
function problemOf(line) {
  const message = CONSOLE_LINE.exec(line);
  if (message === null) {
    return null;
  }
  const [, url = '', source = '', level, text] = message;
  if (source === 'SECURITY') {
    return `log (security): ${text}`;
  }
  if (level !== 'ERROR') {
    return null;
  }
  const worker = url.startsWith('blob:');
  if (source === 'JS') {
    return `${worker ? 'worker' : 'uncaught'}: ${text}`;
  }
  return `${worker ? 'worker console' : 'console'}${source === '' ? '' : ` (${source.toLowerCase()})`}: ${text}`;
}

// Serves file as /NAME on 127.0.0.1, and nothing else (404); every request is given to
// heard(url) with its whole URL.
function servePage(file, heard) {
  const name = `/${path.basename(file)}`;
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const url = `http://127.0.0.1:${server.address().port}${request.url}`;
      heard(url);
      if (request.method !== 'GET' || new URL(url).pathname !== name) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}${name}` }));
  });
}

// MiniBrowser with the theme asked for (kind 'webkit' or 'webkit-served'), started from
// program when given (a script that runs MiniBrowser with the arguments it is given); with
// served, the page file served as the harness's pageUrl gives it. Its downloads go to
// started.downloads. close() ends the browser, the driver, the display and the server, and
// removes their folders.
async function startWebKit(kind, { dark = false, program = null, served = null } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `wavsift-${kind}-`));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), `wavsift-${kind}-downloads-`));
  const ended = [];
  const close = async () => {
    for (const end of ended.reverse()) {
      await end();
    }
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
    fs.rmSync(downloads, { recursive: true, force: true, maxRetries: 5 });
  };
  try {
    let display = process.env.DISPLAY;
    if (!display) {
      const xvfb = await startXvfb();
      display = xvfb.display;
      const onExit = () => xvfb.server.kill();
      process.on('exit', onExit);
      ended.push(async () => {
        process.off('exit', onExit);
        xvfb.server.kill();
      });
    }
    // The profile: its data, its cache, its settings (GTK's style for the toolbar) and a home.
    for (const dir of ['data', 'cache', 'config/gtk-3.0', 'home']) {
      fs.mkdirSync(path.join(profile, dir), { recursive: true });
    }
    fs.writeFileSync(path.join(profile, 'config', 'gtk-3.0', 'gtk.css'), GTK_CSS);
    const browser = path.join(profile, 'minibrowser.sh');
    const quote = (text) => `'${text.replace(/'/g, `'\\''`)}'`;
    fs.writeFileSync(browser, [
      '#!/bin/sh',
      `export LD_PRELOAD=${quote(shim())} HOME=${quote(path.join(profile, 'home'))}`,
      `export XDG_DATA_HOME=${quote(path.join(profile, 'data'))} XDG_CACHE_HOME=${quote(path.join(profile, 'cache'))}`,
      `export XDG_CONFIG_HOME=${quote(path.join(profile, 'config'))}`,
      // Numbers in the page's words as the other browsers write them, for English.
      'export LANG=en_US.UTF-8',
      `exec ${quote(program ?? MINIBROWSER)} "$@"`,
      '',
    ].join('\n'), { mode: 0o755 });

    // Every line the browser writes, looked at for problems, which go to every page open.
    const pages = new Set();
    const listen = (stream) => {
      let rest = '';
      stream.setEncoding('utf8');
      stream.on('data', (data) => {
        const lines = (rest + data).split('\n');
        rest = lines.pop();
        for (const line of lines) {
          const problem = problemOf(line);
          if (problem !== null) {
            pages.forEach((page) => page.problem(problem));
          }
        }
      });
    };
    let driver = null;
    let url = null;
    for (let tries = 0; tries < 3 && url === null; tries++) {
      const port = await freePort();
      // The page is painted on the processor: a machine without a graphics card paints WebKit's
      // GPU path through Mesa's software rasterizer, whose painting thread now and then crashed
      // (a segfault in swrast_dri.so) and took the page with it. The bench paints as a user's
      // browser does (WAVSIFT_WEBKIT_GPU=1): painting on the processor holds the page's thread,
      // which serves the workers' reads, and made its runs slower.
      const painting = process.env.WAVSIFT_WEBKIT_GPU === '1' ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };
      driver = spawn('WebKitWebDriver', [`--port=${port}`], {
        env: { ...process.env, DISPLAY: display, ...painting }, stdio: ['ignore', 'pipe', 'pipe'],
      });
      listen(driver.stdout);
      listen(driver.stderr);
      if (await driverReady(`http://127.0.0.1:${port}`, driver)) {
        url = `http://127.0.0.1:${port}`;
      } else {
        driver.kill();
      }
    }
    if (url === null) {
      throw new Error('WebKitWebDriver did not start');
    }
    const running = driver;
    const onExit = () => running.kill();
    process.on('exit', onExit);
    ended.push(async () => {
      process.off('exit', onExit);
      if (running.exitCode === null && running.signalCode === null) {
        const gone = new Promise((resolve) => running.once('exit', resolve));
        running.kill();
        await gone;
      }
    });

    const args = ['--automation', '--enable-write-console-messages-to-stdout=true', '--autoplay-policy=allow'];
    if (dark) {
      args.push('--dark-mode');
    }
    const session = await new Builder().usingServer(url).withCapabilities({
      browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: browser, args },
    }).build();
    ended.push(async () => {
      // The browser's processes end once the session is over; those that linger are ended.
      const browserProcesses = processTree(running.pid).filter((pid) => pid !== running.pid);
      await session.quit().catch(() => {});
      const deadline = Date.now() + BROWSER_END_MS;
      let left = browserProcesses;
      while ((left = left.filter((pid) => fs.existsSync(`/proc/${pid}`))).length > 0 && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      left.forEach((pid) => {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // gone meanwhile
        }
      });
    });
    await session.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS });

    // The page served, when asked for, and who hears its requests.
    const hearers = new Set();
    let pageUrl = null;
    if (served !== null) {
      const serving = await servePage(served, (heard) => hearers.forEach((hear) => hear(heard)));
      pageUrl = serving.url;
      ended.push(() => new Promise((resolve) => {
        serving.server.closeAllConnections();
        serving.server.close(resolve);
      }));
    }

    // The session's windows, one per page: the first page takes the window the session began
    // with. Commands go to one window at a time, so the pages take turns.
    let firstWindow = await session.getWindowHandle();
    let turn = Promise.resolve();
    let current = firstWindow;
    let waiting = 0;
    const inTurn = (handle, act) => {
      waiting++;
      const mine = turn.then(async () => {
        if (handle !== current) {
          await session.switchTo().window(handle);
          current = handle;
        }
        return act();
      }).finally(() => {
        waiting--;
      });
      turn = mine.catch(() => {});
      return mine;
    };
    // Whether nothing waits for the session and its window is handle's.
    const idle = (handle) => waiting === 0 && current === handle;
    const started = {
      kind, dark, downloads, pageUrl,
      browser: {
        async newPage() {
          let handle = firstWindow;
          firstWindow = null;
          if (handle === null) {
            handle = await inTurn(current, async () => {
              await session.switchTo().newWindow('window');
              current = await session.getWindowHandle();
              return current;
            });
          }
          const page = createWebDriverPage({
            session, handle, inTurn, idle, downloads,
            onRequest: (hear) => hearers.add(hear),
            workers: () => workerThreads(running.pid),
            closed: (closing) => pages.delete(closing),
          });
          pages.add(page);
          await page.setViewport(DEFAULT_VIEWPORT);
          return page;
        },
        // The browser's process: MiniBrowser below the driver, or the driver.
        process: () => ({ pid: processTree(running.pid).find((pid) => pid !== running.pid) ?? running.pid }),
      },
      close,
    };
    return started;
  } catch (error) {
    await close();
    throw error;
  }
}

export { startWebKit, problemOf, servePage };
