// Starts the machine's own Chromium (Debian's chromium, or CHROMIUM=path) headless through
// puppeteer-core, with a fresh profile and nothing that reaches the network by itself.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// Names the browser goes by on PATH, in the order tried.
const BROWSER_NAMES = ['chromium', 'chromium-browser', 'google-chrome'];

// The browser to drive: CHROMIUM when set, else the first of BROWSER_NAMES on PATH.
function findBrowser() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of BROWSER_NAMES) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`no browser found: none of ${BROWSER_NAMES.join(', ')} is on PATH (or set CHROMIUM)`);
}

// A headless browser and the temporary profile it uses; close() ends both.
async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'wavsift-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to run as root; a user keeps it.
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({
    executablePath: findBrowser(), args, ignoreDefaultArgs: true, pipe: true,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { startBrowser };
