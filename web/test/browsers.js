// Starts the machine's own browsers through puppeteer-core: Chromium (Debian's chromium, or
// CHROMIUM=path) headless over its DevTools protocol, Firefox (Debian's firefox-esr, or
// FIREFOX=path) headless over WebDriver BiDi, each with a fresh profile, nothing that reaches the
// network by itself, downloads saved to a folder without asking, and the light or the dark theme;
// and WebKitGTK (Debian's MiniBrowser, or MINIBROWSER=path) through WebDriver (webkit.js), the
// page opened from disk ('webkit') or served from 127.0.0.1 ('webkit-served'), whose pages have
// the part of puppeteer's Page that the tests use.
// Every page opened is watched: an error on its console or its workers' consoles, an uncaught
// error, or a content security policy violation anywhere is kept in its problems.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

import { startWebKit } from './webkit.js';

// The page the tests open: WAVSIFT_PAGE, by default the web build's.
const pagePath = path.resolve(process.env.WAVSIFT_PAGE ||
  path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'build-web', 'wavsift.html'));

// Names each browser goes by on PATH, in the order tried, and the setting that overrides them.
const BROWSERS = {
  chromium: { names: ['chromium', 'chromium-browser', 'google-chrome'], setting: 'CHROMIUM' },
  firefox: { names: ['firefox-esr', 'firefox'], setting: 'FIREFOX' },
  webkit: { names: [], setting: 'MINIBROWSER' },
  'webkit-served': { names: [], setting: 'MINIBROWSER' },
};

// The browsers the tests run in: WAVSIFT_BROWSERS (a comma-separated list), else all of them.
function browsersToTest() {
  const list = (process.env.WAVSIFT_BROWSERS || Object.keys(BROWSERS).join(',')).split(',').map((name) => name.trim()).filter(Boolean);
  for (const name of list) {
    if (!(name in BROWSERS)) {
      throw new Error(`WAVSIFT_BROWSERS names ${name}; known: ${Object.keys(BROWSERS).join(', ')}`);
    }
  }
  return list;
}

// The program to start for kind: its setting when set, else the first of its names on PATH.
function findBrowser(kind) {
  const { names, setting } = BROWSERS[kind];
  if (process.env[setting]) {
    return process.env[setting];
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`no ${kind} found: none of ${names.join(', ')} is on PATH (or set ${setting})`);
}

// Firefox's settings: downloads go to the folder without a question, the theme is the one
// asked for, sound plays without a sound device, and nothing is fetched or looked up by the
// browser itself.
function firefoxPrefs(downloads, dark) {
  return {
    'browser.download.folderList': 2,
    'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.helperApps.neverAsk.saveToDisk': 'application/zip,text/plain,audio/wav,audio/x-wav,application/octet-stream',
    // 0 dark, 1 light.
    'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1,
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'app.update.enabled': false,
    'media.autoplay.default': 0,
    // A machine without a sound device plays into a mock one, in real time, as Chromium does.
    'media.cubeb.force_mock_context': true,
  };
}

// A browser of kind (a key of BROWSERS) with the theme asked for, started from program when
// given; its downloads go to started.downloads. A 'webkit-served' browser has the page served
// to it (served, a file, or null for none) at started.pageUrl. close() ends the browser and
// removes its folders.
async function startBrowser(kind = 'chromium', { dark = false, program = null, served = pagePath } = {}) {
  if (kind.startsWith('webkit')) {
    return startWebKit(kind, { dark, program: program ?? process.env.MINIBROWSER ?? null, served: kind === 'webkit-served' ? served : null });
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `wavsift-${kind}-`));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), `wavsift-${kind}-downloads-`));
  let browser;
  if (kind === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: program ?? findBrowser(kind), headless: true, userDataDir: profile,
      extraPrefsFirefox: firefoxPrefs(downloads, dark),
    });
  } else {
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    ];
    // Chromium's sandbox refuses to run as root; a user keeps it.
    if (process.getuid?.() === 0) {
      args.push('--no-sandbox');
    }
    browser = await puppeteer.launch({ executablePath: program ?? findBrowser(kind), args, ignoreDefaultArgs: true, pipe: true });
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  return {
    kind, browser, downloads, dark,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
      fs.rmSync(downloads, { recursive: true, force: true });
    },
  };
}

// Keeps what goes wrong on a page and in its workers: console errors, uncaught errors and
// policy violations. Chromium reports a worker's violations in its log, not its console.
function watchPage(page, kind) {
  const problems = [];
  // Messages can quote whole data: URLs; the start says what happened.
  const keep = (text) => problems.push(text.length > 400 ? `${text.slice(0, 400)}…` : text);
  page.on('console', (message) => {
    if (message.type() === 'error') {
      keep(`console: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => keep(`uncaught: ${error.message}`));
  page.on('workercreated', (worker) => {
    worker.on('console', (message) => {
      if (message.type() === 'error') {
        keep(`worker console: ${message.text()}`);
      }
    });
    worker.on('error', (error) => keep(`worker: ${error.message}`));
    if (kind === 'chromium' && worker.client) {
      worker.client.on('Log.entryAdded', ({ entry }) => {
        if (entry.level === 'error' || entry.source === 'security' || entry.source === 'violation') {
          keep(`worker log (${entry.source}): ${entry.text}`);
        }
      });
      worker.client.send('Log.enable').catch(() => {});
    }
  });
  if (kind === 'chromium') {
    page.target().createCDPSession().then((session) => {
      session.on('Log.entryAdded', ({ entry }) => {
        if (entry.level === 'error' || entry.source === 'security' || entry.source === 'violation') {
          keep(`log (${entry.source}): ${entry.text}`);
        }
      });
      return session.send('Log.enable');
    }).catch(() => {});
  }
  return problems;
}

// A new page of the browser, in the browser's theme, watched (WebKit's pages watch themselves).
async function newPage(started) {
  const page = await started.browser.newPage();
  if (started.kind.startsWith('webkit')) {
    return { page, problems: page.problems };
  }
  if (started.kind === 'chromium') {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: started.dark ? 'dark' : 'light' }]);
  }
  const problems = watchPage(page, started.kind);
  return { page, problems };
}

export { pagePath, browsersToTest, startBrowser, newPage };
