// What the desktop benchmarks share to time a command until its picture is on screen:
// the page's side (a command, stamped, and its event) and the screen's side (pane_watch
// on a rectangle of the program's window). Both stamps are on the wall clock: the page's
// Date.now() and pane_watch's CLOCK_REALTIME.

import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { gpuRenderNodePresent, inPage, invoke, startProgram, waitFor, windowsOf } from '../../tests/window/harness.mjs';

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Without a GPU render node quillory draws its page without GL compositing, except under
// WebDriver, where WebKit needs compositing for screenshots; WebKit's environment setting
// gives the driven program the user's mode (and a floor beside it the same one).
// COMPOSITING=webkit keeps WebKit's default.
export const renderNode = gpuRenderNodePresent();
export const compositingOff = !renderNode && process.env.COMPOSITING !== 'webkit';
export const drawingEnv = compositingOff ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {};
export const drawingNote = `quillory's page: ${compositingOff ? 'drawn without compositing, as quillory does without a GPU render node' :
  'WebKit\'s default compositing'} (GPU render node: ${renderNode ? 'yes' : 'none'})`;

// quillory on the stand-in model set (so the page shows the Edit tab), ready to edit.
export async function startQuillory(home) {
  const program = await startProgram(home, { EDIT_MODEL_DIR: process.env.EDIT_TEST_MODEL_DIR, ...drawingEnv });
  await program.driver.manage().setTimeouts({ script: 300000 });
  await waitFor(async () => (await invoke(program.driver, 'get_status')).message === 'Ready', 'the models', 60000);
  return program;
}

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page prelude: listens once to the given events and defines settled(event, id), the
// payload of the event for the job `id`, whether it came before or after the call.
export const pageEvents = (events) => `
  const internals = window.__CEDAR_INTERNALS__;
  if (!window.__benchEvents) {
    window.__benchEvents = new Map();
    window.__benchWaiters = new Map();
    for (const event of ${JSON.stringify(events)}) {
      const handler = internals.transformCallback((m) => {
        const key = m.event + ' ' + m.payload.id;
        const waiter = window.__benchWaiters.get(key);
        if (waiter) waiter(m.payload); else window.__benchEvents.set(key, m.payload);
      });
      await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }
  }
  const settled = (event, id) => new Promise((resolve) => {
    const key = event + ' ' + id;
    if (window.__benchEvents.has(key)) return resolve(window.__benchEvents.get(key));
    window.__benchWaiters.set(key, resolve);
  });`;

// One page command until its event: when it started on the wall clock, how long until
// the event, and the event's payload (which must say ok). With `picture` (a selector),
// the call returns only once the page holds that image with a new source, loaded whole,
// so that the pane's watcher is asked to settle after the last piece has come in.
export async function pageCommand(driver, events, command, args, event, picture = null) {
  return inPage(driver, `${pageEvents(events)}
    const [command, args, event, picture] = a;
    const shown = () => document.querySelector(picture);
    const before = picture && shown()?.src;
    const startedAt = Date.now();
    const started = performance.now();
    const payload = await settled(event, await internals.invoke(command, args));
    const ms = performance.now() - started;
    if (!payload.ok) throw new Error(command + ': ' + JSON.stringify(payload));
    while (picture && (!shown() || shown().src === before || !shown().complete)) {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    return { startedAt, ms, payload };`, command, args, event, picture);
}

// Where a picture of `aspect` (width / height) shows in a pane that fits it in whole and
// centres it, less a pixel or two at each edge for rounding.
export function pictureBox(pane, aspect) {
  const width = Math.min(pane.width, pane.height * aspect);
  const height = width / aspect;
  const x = Math.ceil(pane.x + (pane.width - width) / 2) + 1;
  const y = Math.ceil(pane.y + (pane.height - height) / 2) + 1;
  return { x, y, width: Math.floor(width) - 3, height: Math.floor(height) - 3 };
}

// The page's panes (the Edit tab's picture and result) in the window's pixels.
export const panesOf = (driver) => inPage(driver, `
  return [...document.querySelectorAll('.pane')].map((pane) => {
    const r = pane.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
  });`);

// The X window of a program that shows one window.
export function windowOf(pid) {
  const windows = windowsOf(pid);
  if (windows.length !== 1) throw new Error(`process ${pid} shows ${windows.length} windows, not one`);
  return windows[0];
}

// pane_watch, started once: watch(window, rect), then drawnAt(quietMs) once the command's
// event is in: the wall-clock ms at which the rectangle first showed what it settled on.
export function startPaneWatch() {
  const binary = process.env.PANE_WATCH;
  if (!binary) throw new Error('PANE_WATCH must name the built pane watcher');
  const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const pending = [];
  let ended = null;
  lines.on('line', (line) => pending.shift()?.resolve(line));
  child.on('exit', (code) => {
    ended = new Error(`pane_watch ended (${code})`);
    pending.splice(0).forEach(({ reject }) => reject(ended));
  });
  const ask = (line) => new Promise((resolve, reject) => {
    if (ended) return reject(ended);
    pending.push({ resolve, reject });
    child.stdin.write(`${line}\n`);
  });
  return {
    async watch(window, { x, y, width, height }) {
      await ask(`watch ${window} ${x} ${y} ${width} ${height}`);
    },
    async drawnAt(quietMs) {
      const answer = await ask(`settle ${quietMs}`);
      if (answer === 'no picture') throw new Error('no new picture in the pane within a minute');
      return Number(answer) / 1000;
    },
    stop: () => new Promise((resolve) => {
      if (ended) return resolve();
      child.on('exit', resolve);
      child.stdin.end();
    }),
  };
}

// Runs `start` (which gives the wall-clock ms it started at, and for a page command the
// ms until its event) while the rectangle is watched; the ms from that start until the
// rectangle showed its new picture whole. The picture's address comes with the event,
// so a picture seen before it would be the watcher's fault.
export async function untilDrawn(watcher, window, rect, quietMs, start) {
  await watcher.watch(window, rect);
  const started = await start();
  const drawnMs = (await watcher.drawnAt(quietMs)) - started.startedAt;
  if (drawnMs < (started.ms ?? 0)) throw new Error(`a picture drawn ${drawnMs} ms after the start, before the event`);
  return { ...started, drawnMs };
}
