// A page of a WebDriver session (selenium-webdriver) with the subset of puppeteer's Page that
// the browser tests, the bench and the screenshots use, so that they run unchanged in WebKit:
// evaluate (a function and its arguments, or a script), $eval, $$eval, $ (with uploadFile),
// click, focus, type, select, hover, waitForFunction, waitForSelector, setViewport, keyboard,
// mouse.click, goto, reload, content, screenshot, bringToFront, close, on('request') and
// workers(). Values go to and from the page as JSON, with undefined, NaN and the infinities
// kept, as puppeteer keeps them.
//
// Clicks, keys and the pointer are WebDriver's input actions, at the point puppeteer would use
// (the middle of the element's first box, scrolled into view when it is not), so they are the
// browser's own events, as puppeteer's are.
//
// Downloads: MiniBrowser under automation saves a download into the user's download folder
// (XDG_DOWNLOAD_DIR), but each one adds a row to a downloads bar at the foot of its window, for
// good, 50 px each: after a few downloads the page has no height left. So the page is watched
// instead: a click on a link with a download attribute that nothing else took (its default not
// prevented) is kept from the browser, and the Blob behind its blob: URL (kept as the URL was
// made, so that a revoke does not lose it) is read in the page and written into the downloads
// folder under the link's name, as NAME.part until it is whole, as a browser does.
import fs from 'node:fs';
import path from 'node:path';
import { By, Key, Origin } from 'selenium-webdriver';

// How long waitForFunction waits by default, as puppeteer does, and how long one look in the
// page may poll before it answers (other commands wait meanwhile).
const WAIT_TIMEOUT_MS = 30000;
const POLL_SLICE_MS = 500;
// How often an idle page is looked at for downloads, and how much of one is read at a time.
const DOWNLOAD_LOOK_MS = 100;
const DOWNLOAD_PIECE_BYTES = 8 * 1024 * 1024;
// A problem's text is kept to its start, as watchPage keeps it.
const PROBLEM_CHARS = 400;
// How often, and how far apart, a click looks again for its element in view and not covered.
const POINT_TRIES = 20;
const POINT_WAIT_MS = 100;

// puppeteer's names of the keys the tests press, as WebDriver's.
const KEYS = {
  Tab: Key.TAB, Enter: Key.ENTER, Escape: Key.ESCAPE, Backspace: Key.BACK_SPACE, Shift: Key.SHIFT, Control: Key.CONTROL,
  Home: Key.HOME, End: Key.END, PageUp: Key.PAGE_UP, PageDown: Key.PAGE_DOWN,
  ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT,
  Delete: Key.DELETE, Space: ' ',
};
const keyOf = (name) => {
  if (name in KEYS) {
    return KEYS[name];
  }
  if ([...name].length !== 1) {
    throw new Error(`no WebDriver key for ${name}`);
  }
  return name;
};

// Values JSON cannot carry, as they are marked on their way.
const SPECIAL = '__wavsiftSpecial';
const encode = (value) => JSON.stringify(value, (key, item) => {
  if (item === undefined && key !== '') {
    return { [SPECIAL]: 'undefined' };
  }
  return typeof item === 'number' && !Number.isFinite(item) ? { [SPECIAL]: String(item) } : item;
});
const decode = (text) => JSON.parse(text, (key, item) => (item !== null && typeof item === 'object' && SPECIAL in item
  ? (item[SPECIAL] === 'undefined' ? undefined : Number(item[SPECIAL])) : item));

// The script that runs call (an expression that may use ARGS) in the page: its value comes back
// encoded (undefined properties left out, as puppeteer leaves them), or its error; and the count
// of downloads waiting. The page's policy allows no eval: the call is part of the script.
function pageScript(call) {
  return `
const SPECIAL = ${JSON.stringify(SPECIAL)};
const ARGS = JSON.parse(arguments[0], (key, item) => (item !== null && typeof item === 'object' && SPECIAL in item
  ? (item[SPECIAL] === 'undefined' ? undefined : Number(item[SPECIAL])) : item));
const found = (selector) => {
  const element = document.querySelector(selector);
  if (element === null) {
    throw new Error('no element matches ' + selector);
  }
  return element;
};
const saves = () => window.wavsiftWebDriver?.saves.length ?? 0;
return Promise.resolve().then(() => ${call}).then((value) => ({
  value: value === undefined ? undefined : JSON.stringify(value, (key, item) =>
    (typeof item === 'number' && !Number.isFinite(item) ? { [SPECIAL]: String(item) } : item)),
  saves: saves(),
}), (error) => ({ error: String(error && error.stack ? error.message + '\\n' + error.stack : error), saves: saves() }));`;
}

// Put into the page after each load: the Blobs of the object URLs made, and the downloads that
// clicks asked for, kept from the browser.
function watchDownloads() {
  if (window.wavsiftWebDriver !== undefined) {
    return;
  }
  const made = new Map();
  const create = URL.createObjectURL;
  const revoke = URL.revokeObjectURL;
  URL.createObjectURL = (object) => {
    const url = create.call(URL, object);
    made.set(url, object);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    made.delete(url);
    revoke.call(URL, url);
  };
  // With take false (the bench's), a download is kept from the browser and not taken.
  const watch = { saves: [], take: true };
  window.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[download]') : null;
    if (event.defaultPrevented || link === null || !link.hasAttribute('href') || link.getAttribute('href') === '#') {
      return;
    }
    event.preventDefault();
    if (watch.take) {
      watch.saves.push({ name: link.download, blob: made.get(link.href) ?? null, url: link.href });
    }
  });
  window.wavsiftWebDriver = watch;
}

// The middle of the element's first box in view, scrolled into view first when it is not
// wholly in view, as puppeteer's click takes it; null when it has no box.
function clickablePoint(element) {
  const box = element.getBoundingClientRect();
  if (box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) {
    element.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  }
  const rects = [...element.getClientRects()].map((rect) => ({
    left: Math.max(rect.left, 0), top: Math.max(rect.top, 0),
    right: Math.min(rect.right, innerWidth), bottom: Math.min(rect.bottom, innerHeight),
  })).filter((rect) => rect.right - rect.left >= 1 && rect.bottom - rect.top >= 1);
  if (rects.length === 0) {
    return null;
  }
  const x = (rects[0].left + rects[0].right) / 2;
  const y = (rects[0].top + rects[0].bottom) / 2;
  const hit = document.elementFromPoint(x, y);
  return { x, y, hits: hit !== null && (element.contains(hit) || hit.contains(element)) };
}

// puppeteer's page content: the doctype and the document's markup.
function documentContent() {
  const doctype = document.doctype === null ? '' : new XMLSerializer().serializeToString(document.doctype);
  return doctype + (document.documentElement?.outerHTML ?? '');
}

// puppeteer's select: the options of those values chosen, and the events a user's choice fires.
function selectValues(element, values) {
  for (const option of element.options) {
    option.selected = values.includes(option.value);
  }
  element.dispatchEvent(new Event('input', { bubbles: true }));
  element.dispatchEvent(new Event('change', { bubbles: true }));
  return [...element.selectedOptions].map((option) => option.value);
}

// The page of the session in window handle: inTurn(handle, act) runs act with that window the
// session's current one, one act at a time; onRequest(hear) has hear(url) told of each request
// the page's server gets; workers() counts the browser's dedicated workers; closed(page) is told
// when it closes; its downloads go to downloads.
function createWebDriverPage({ session, handle, inTurn, idle, downloads, onRequest, workers, closed }) {
  const problems = [];
  let open = true;

  // Writes the downloads the page has kept into the folder, each once whole.
  async function takeSaves() {
    for (;;) {
      const next = await session.executeScript(`const save = window.wavsiftWebDriver?.saves[0];
        return save === undefined ? null : [save.name, save.blob === null ? -1 : save.blob.size, save.url];`);
      if (next === null) {
        return;
      }
      const [name, size, url] = next;
      if (size < 0) {
        problems.push(`download: ${name} from ${url.slice(0, 100)}, a URL that is not one the page made for a Blob`);
      } else {
        const partial = path.join(downloads, `${name}.part`);
        const file = fs.openSync(partial, 'w');
        try {
          for (let at = 0; at < size; at += DOWNLOAD_PIECE_BYTES) {
            const piece = await session.executeScript(`const done = arguments[arguments.length - 1];
              const blob = window.wavsiftWebDriver.saves[0].blob.slice(arguments[0], arguments[1]);
              return new Promise((resolve, reject) => {
                const reader = new FileReader();
                reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
                reader.onerror = () => reject(reader.error);
                reader.readAsDataURL(blob);
              });`, at, Math.min(size, at + DOWNLOAD_PIECE_BYTES));
            fs.writeSync(file, Buffer.from(piece, 'base64'));
          }
        } finally {
          fs.closeSync(file);
        }
        fs.renameSync(partial, path.join(downloads, name));
      }
      await session.executeScript('window.wavsiftWebDriver.saves.shift();');
    }
  }

  // Runs call in the page (see pageScript) with args; its value, once the downloads it asked for
  // are written.
  function run(call, args = []) {
    return inTurn(handle, async () => {
      const answer = await session.executeScript(pageScript(call), encode(args));
      if (answer.saves > 0) {
        await takeSaves();
      }
      if (answer.error !== undefined) {
        throw new Error(`Evaluation failed: ${answer.error}`);
      }
      return answer.value === undefined || answer.value === null ? undefined : decode(answer.value);
    });
  }
  const sourceOf = (fn) => (typeof fn === 'function' ? fn.toString() : null);

  // An idle page is looked at now and then for downloads that no command of the test's brought.
  const look = setInterval(() => {
    if (open && idle(handle)) {
      inTurn(handle, async () => {
        if (await session.executeScript('return window.wavsiftWebDriver?.saves.length ?? 0;') > 0) {
          await takeSaves();
        }
      }).catch(() => {});
    }
  }, DOWNLOAD_LOOK_MS);
  look.unref();

  const afterLoad = () => run(`(${watchDownloads})()`);
  // The point to click the element at: in view, and the element (or one inside it) the one hit
  // there. A page that is still laying out or moving things (a bar that comes, words that wrap
  // anew) is given a moment, as puppeteer's quicker round trips seldom need.
  // An element that stays covered is clicked where it is all the same, as puppeteer does (a
  // dialog's backdrop, say, takes the click).
  const point = async (selector) => {
    for (let tries = 0; ; tries++) {
      const at = await run(`(${clickablePoint})(found(ARGS[0]))`, [selector]);
      const boxed = at !== null && at !== undefined;
      if (boxed && (at.hits || tries >= POINT_TRIES)) {
        return { x: Math.round(at.x), y: Math.round(at.y) };
      }
      if (tries >= POINT_TRIES) {
        throw new Error(`${selector} has no box to click in view`);
      }
      await new Promise((resolve) => setTimeout(resolve, POINT_WAIT_MS));
    }
  };
  const act = (build) => inTurn(handle, () => build(session.actions({ async: true })).perform());
  const clickAt = (x, y, count = 1) => act((actions) => {
    actions.move({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) });
    for (let k = 0; k < count; k++) {
      actions.press().pause(50).release();
    }
    return actions;
  });

  const page = {
    problems,
    // A problem the browser reported while the page was open.
    problem(text) {
      problems.push(text.length > PROBLEM_CHARS ? `${text.slice(0, PROBLEM_CHARS)}…` : text);
    },
    evaluate(fn, ...args) {
      const source = sourceOf(fn);
      return source === null ? run(`(() => { ${fn}\n})()`) : run(`(${source})(...ARGS)`, args);
    },
    $eval(selector, fn, ...args) {
      return run(`(${sourceOf(fn)})(found(ARGS[0]), ...ARGS.slice(1))`, [selector, ...args]);
    },
    $$eval(selector, fn, ...args) {
      return run(`(${sourceOf(fn)})([...document.querySelectorAll(ARGS[0])], ...ARGS.slice(1))`, [selector, ...args]);
    },
    // The element, with uploadFile (WebDriver's keys of a file input: the paths), or null.
    async $(selector) {
      if (!await run('document.querySelector(ARGS[0]) !== null', [selector])) {
        return null;
      }
      return {
        uploadFile: (...files) => inTurn(handle, async () => {
          const element = await session.findElement(By.css(selector));
          await element.sendKeys(files.map((file) => path.resolve(file)).join('\n'));
        }),
      };
    },
    async click(selector, { count = 1 } = {}) {
      const { x, y } = await point(selector);
      await clickAt(x, y, count);
    },
    async hover(selector) {
      const { x, y } = await point(selector);
      await act((actions) => actions.move({ origin: Origin.VIEWPORT, x, y }));
    },
    focus(selector) {
      return run('found(ARGS[0]).focus()', [selector]);
    },
    async type(selector, text) {
      await page.focus(selector);
      await act((actions) => actions.sendKeys(text));
    },
    select(selector, ...values) {
      return run(`(${selectValues})(found(ARGS[0]), ARGS[1])`, [selector, values]);
    },
    // Polls fn in the page (every polling ms, or each frame for 'raf') until it gives a truthy
    // value, which the handle's jsonValue() gives; timeout 0 waits for ever.
    async waitForFunction(fn, { timeout = WAIT_TIMEOUT_MS, polling = 'raf' } = {}, ...args) {
      const deadline = timeout === 0 ? Infinity : Date.now() + timeout;
      const pause = polling === 'raf' ? 'new Promise((resolve) => requestAnimationFrame(resolve))'
        : `new Promise((resolve) => setTimeout(resolve, ${Number(polling)}))`;
      const call = `(async () => {
        const until = performance.now() + ${POLL_SLICE_MS};
        for (;;) {
          const value = await (${sourceOf(fn)})(...ARGS);
          if (value) {
            return { value };
          }
          if (performance.now() >= until) {
            return null;
          }
          await ${pause};
        }
      })()`;
      for (;;) {
        const found = await run(call, args);
        if (found !== null && found !== undefined) {
          return { jsonValue: async () => found.value };
        }
        if (Date.now() >= deadline) {
          throw new Error(`Waiting failed: ${timeout} ms exceeded`);
        }
      }
    },
    waitForSelector(selector, { timeout = WAIT_TIMEOUT_MS } = {}) {
      return page.waitForFunction((wanted) => document.querySelector(wanted) !== null, { timeout, polling: 50 }, selector);
    },
    // The window sized so that the page's innerWidth and innerHeight are those asked for.
    async setViewport({ width, height }) {
      for (let tries = 0; tries < 5; tries++) {
        const [innerWidth, innerHeight, outerWidth, outerHeight] = await run('[innerWidth, innerHeight, outerWidth, outerHeight]');
        if (innerWidth === width && innerHeight === height) {
          return;
        }
        await inTurn(handle, () => session.manage().window().setRect({ width: width + outerWidth - innerWidth, height: height + outerHeight - innerHeight }));
        await run('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
      }
      const [innerWidth, innerHeight] = await run('[innerWidth, innerHeight]');
      throw new Error(`the page is ${innerWidth} x ${innerHeight}, not ${width} x ${height}`);
    },
    keyboard: {
      press: (key) => act((actions) => actions.keyDown(keyOf(key)).keyUp(keyOf(key))),
      down: (key) => act((actions) => actions.keyDown(keyOf(key))),
      up: (key) => act((actions) => actions.keyUp(keyOf(key))),
    },
    mouse: {
      click: (x, y) => clickAt(x, y),
    },
    async goto(url) {
      await inTurn(handle, () => session.get(url));
      await afterLoad();
    },
    async reload() {
      await inTurn(handle, () => session.navigate().refresh());
      await afterLoad();
    },
    content() {
      return run(`(${documentContent})()`);
    },
    async screenshot({ path: file } = {}) {
      const png = Buffer.from(await inTurn(handle, () => session.takeScreenshot()), 'base64');
      if (file !== undefined) {
        fs.writeFileSync(file, png);
      }
      return png;
    },
    bringToFront() {
      return inTurn(handle, async () => {});
    },
    async close() {
      open = false;
      clearInterval(look);
      closed(page);
      await inTurn(handle, () => session.close());
    },
    // The requests the page's server got, where it is served (from disk, none are seen).
    on(event, listener) {
      if (event === 'request') {
        onRequest((url) => listener({ url: () => url }));
      }
    },
    // The browser's dedicated workers alive, counted from its threads (one per worker).
    workers() {
      return Array.from({ length: workers() }, () => ({}));
    },
  };
  return page;
}

export { createWebDriverPage };
