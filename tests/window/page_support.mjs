// Helpers for the window tests of the page: reading and driving its views, pictures for
// the preview folder, real file dialogs and drags, screenshots at both window sizes, and
// a check that nothing on the page overlaps or runs out of the window.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { By, error } from 'selenium-webdriver';
import { standInModels } from './edit_support.mjs';
import { inPage, invoke, screenshot, sleep, startProgram, waitFor, windowsOf } from './harness.mjs';
import { png } from './tools_support.mjs';

export const sizes = { full: { width: 1180, height: 820 }, smallest: { width: 820, height: 560 } };

export const text = (driver, selector) =>
  inPage(driver, 'const e = document.querySelector(a[0]); return e ? e.textContent.trim() : null;', selector);

export const statusLine = (driver) => text(driver, 'header .status');

export async function waitForText(driver, selector, wanted, timeoutMs = 20000) {
  const matches = (seen) => (wanted instanceof RegExp ? wanted.test(seen ?? '') : seen === wanted);
  await waitFor(async () => matches(await text(driver, selector)), `${selector} to read ${wanted}`, timeoutMs)
    .catch(async (error) => {
      throw new Error(`${error.message}; it reads ${JSON.stringify(await text(driver, selector))}`);
    });
}

// Finds an element and acts on it as one step: when the page draws the element anew
// between the two (a progress report re-rendering a Cancel button, say), the step is
// taken again on the new element.
export async function onFresh(find, act) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await act(await find());
    } catch (failure) {
      if (!(failure instanceof error.StaleElementReferenceError) || attempt === 5) throw failure;
    }
  }
}

// The element `selector` that reads `caption`, looked up in one call to the page, so that a
// Cancel is clicked while the run it stops still goes on, even on a loaded machine.
export async function elementReading(driver, selector, caption) {
  const element = await driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === arguments[1]) ?? null;',
    selector, caption);
  if (!element) throw new Error(`no ${selector} reads ${caption}`);
  return element;
}

// A click on the element `selector` that reads `caption`.
export const click = (driver, selector, caption) =>
  onFresh(() => elementReading(driver, selector, caption), (element) => element.click());

// A click on the `index`th element `selector`.
export const clickOn = (driver, selector, index = 0) =>
  onFresh(async () => {
    const element = (await driver.findElements(By.css(selector)))[index];
    if (!element) throw new Error(`no ${selector} number ${index}`);
    return element;
  }, (element) => element.click());

// Keys typed into the field `selector`.
export const typeInto = (driver, selector, ...keys) =>
  onFresh(() => driver.findElement(By.css(selector)), (element) => element.sendKeys(...keys));

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });

// Where the X window `window` lies on the screen, as [x, y].
export function windowOrigin(window) {
  const origin = Object.fromEntries(xdotool('getwindowgeometry', '--shell', window).trim().split('\n')
    .map((line) => line.split('=')));
  return [Number(origin.X), Number(origin.Y)];
}

// The centre of the element `selector` that reads `caption`, scrolled into view, in screen
// coordinates.
export async function centreOf(driver, window, selector, caption) {
  const rect = await inPage(driver, `
    const element = [...document.querySelectorAll(a[0])].find((e) => e.textContent.trim() === a[1]);
    if (!element) throw new Error('no ' + a[0] + ' reads ' + a[1]);
    element.scrollIntoView({ block: 'nearest' });
    const r = element.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];`, selector, caption);
  const [x, y] = windowOrigin(window);
  return [Math.round(x + rect[0]), Math.round(y + rect[1])];
}

// A person's click on the program's main window, through the X server.
export async function xClick(program, selector, caption) {
  const window = program.window ?? windowsOf(program.pid)[0];
  const [x, y] = await centreOf(program.driver, window, selector, caption);
  xdotool('mousemove', '--sync', x, y, 'click', 1);
}

export const tab = (driver, caption) => click(driver, 'header .tabs button', caption);

// Sends an event through the program's event bridge, as the program's own workers do.
export const emit = (driver, event, payload) => invoke(driver, 'plugin:event|emit', { event, payload });

// The page's alerts are written down in the page instead of opening message boxes, so a
// test reads what the user would have been told.
export const recordAlerts = (driver) =>
  inPage(driver, 'window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));');
export const alerts = (driver) => inPage(driver, 'return window.__alerts;');

// The program's own status after its start: the edit worker's first report.
export async function settledStatus(driver) {
  return waitFor(async () => {
    const status = await invoke(driver, 'get_status');
    return status.state !== 'loading' && status;
  }, 'the program to report its status', 60000);
}

// The program editing with the stand-in models, settled, its alerts written down.
export async function startWithStandInModels(home, extraEnv = {}) {
  assert.ok(fs.existsSync(path.join(standInModels, 'lm.onnx')), `no stand-in models in ${standInModels}`);
  const program = await startProgram(home, { EDIT_MODEL_DIR: standInModels, ...extraEnv });
  await settledStatus(program.driver);
  await recordAlerts(program.driver);
  return program;
}

export const shows = (driver, selector, timeoutMs = 120000) =>
  waitFor(() => inPage(driver, 'return document.querySelector(a[0]) !== null;', selector), selector, timeoutMs);


// A small opaque PNG with a diagonal gradient of the given hue, for previews and sources.
export const gradientPng = (width, height, [r, g, b]) =>
  png(width, height, (x, y) => {
    const t = (x / width + y / height) / 2;
    return [r * t, g * t, b * (1 - t), 255].map((v) => Math.round(v));
  });

// A PNG of random pixels, as incompressible as a camera's noise, packed quickly.
export function noisyPng(width, height) {
  const row = width * 3 + 1;
  const raw = crypto.randomBytes(row * height);
  for (let y = 0; y < height; y += 1) raw[y * row] = 0;
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

export const isPng = (file) =>
  fs.readFileSync(file).subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));

// Width of every picture in `selector` once loaded, 0 for one that could not load.
export const pictureWidths = (driver, selector) =>
  inPage(driver, `
    const pictures = [...document.querySelectorAll(a[0])];
    await Promise.all(pictures.map((p) => p.complete || new Promise((r) => { p.onload = p.onerror = r; })));
    return pictures.map((p) => p.naturalWidth);`, selector);

// The local file that the picture `selector` shows: its local-file address turned back
// into the path.
export async function shownFile(driver, selector) {
  const src = await inPage(driver, 'return document.querySelector(a[0])?.getAttribute("src") ?? null;', selector);
  const prefix = 'asset://localhost/';
  if (!src?.startsWith(prefix)) throw new Error(`${selector} shows ${src}, not a local file`);
  return decodeURIComponent(src.slice(prefix.length));
}

// Everything that is shown must lie inside the window, and the controls of one row must
// not lie on top of each other.
export const layoutProblems = (driver) =>
  inPage(driver, `
    const problems = [];
    const width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
    const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
    const name = (e) => e.tagName.toLowerCase() + (e.className && typeof e.className === 'string'
      ? '.' + e.className.split(' ').filter((c) => !c.startsWith('svelte-')).join('.') : '') +
      (e.textContent.trim() ? ' "' + e.textContent.trim().slice(0, 30) + '"' : '');
    const scroller = (e) => { for (let p = e.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p); if (/(auto|scroll)/.test(s.overflowY + s.overflowX)) return p; } return null; };
    for (const e of document.querySelectorAll('.app *, .update-overlay *')) {
      if (!shown(e)) continue;
      const r = e.getBoundingClientRect();
      // Inside a scrolling area only the width is bounded: the height is what it scrolls.
      const area = scroller(e);
      const box = area ? area.getBoundingClientRect() : { left: 0, top: -Infinity, right: width, bottom: Infinity };
      if (!area && (r.top < -0.5 || r.bottom > height + 0.5) || r.left < box.left - 0.5 || r.right > box.right + 0.5) {
        problems.push(name(e) + ' lies outside ' + (area ? name(area) : 'the window') + ': ' +
          JSON.stringify([r.left, r.top, r.right, r.bottom].map(Math.round)));
      }
      if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible' &&
          !['SPAN', 'H1', 'H2', 'H3', 'P', 'LABEL'].includes(e.tagName)) {
        problems.push(name(e) + ' is wider than itself');
      }
    }
    const rows = ['header', 'footer', '.update-bar', '.batch .row', '.files li', '.tabs', '.brand'];
    for (const row of document.querySelectorAll(rows.join(','))) {
      const items = [...row.children].filter(shown).map((e) => [e, e.getBoundingClientRect()]);
      for (let i = 0; i < items.length; i++) for (let j = i + 1; j < items.length; j++) {
        const [a, ra] = items[i], [b, rb] = items[j];
        const overlap = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left) > 0.5 &&
          Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top) > 0.5;
        if (overlap) problems.push(name(a) + ' overlaps ' + name(b));
      }
    }
    return problems;`);

// A screenshot of the view at 1180 × 820 and at the smallest size; both must be free of
// layout problems. Answers the two files.
export async function shootBothSizes(driver, name) {
  const files = [];
  for (const [label, size] of Object.entries(sizes)) {
    await driver.manage().window().setRect(size);
    await waitFor(async () => (await inPage(driver, 'return innerWidth;')) === size.width, `width ${size.width}`);
    await sleep(300);
    const problems = await layoutProblems(driver);
    if (problems.length) throw new Error(`${name} at ${label} size: ${problems.join('; ')}`);
    files.push(await screenshot(driver, `page-${name}-${label}`));
  }
  await driver.manage().window().setRect(sizes.full);
  return files;
}
