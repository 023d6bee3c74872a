// Starts the real quillory under WebKitGTK's WebDriver, with fresh XDG folders, and gives
// tests a Selenium driver for its window. Expects a display and a session bus (run.sh).

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { WebDriver, Capabilities } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const quillory = process.env.QUILLORY;
export const shotDir = process.env.SCREENSHOT_DIR ?? os.tmpdir();
if (!quillory) throw new Error('QUILLORY must name the built program');

// Whether the machine has a GPU render node this user may open for reading and writing:
// quillory's own rule for how it draws its page, so the tests expect what it does.
export function gpuRenderNodePresent() {
  const usable = (name) => {
    try {
      fs.accessSync(path.join('/dev/dri', name), fs.constants.R_OK | fs.constants.W_OK);
      return true;
    } catch {
      return false;
    }
  };
  try {
    return fs.readdirSync('/dev/dri').some((name) => name.startsWith('renderD') && usable(name));
  } catch {
    return false;
  }
}

export function freshHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quillory-window-'));
  const dirs = { root, data: path.join(root, 'data'), config: path.join(root, 'config') };
  fs.mkdirSync(dirs.data);
  fs.mkdirSync(dirs.config);
  return dirs;
}

// A fresh home whose first run is over, so no setup wizard covers the page.
export function onboardedHome() {
  const home = freshHome();
  const roaming = path.join(home.config, 'com.cedarlume.edit');
  fs.mkdirSync(roaming);
  fs.writeFileSync(path.join(roaming, 'onboarded'), '');
  return home;
}

// The local application folder of the program for a home made by freshHome.
export const localFolder = (home) => path.join(home.data, 'com.cedarlume.edit');

export function programEnv(home, extra = {}) {
  return {
    ...process.env,
    XDG_DATA_HOME: home.data,
    XDG_CONFIG_HOME: home.config,
    GTK_USE_PORTAL: '0',
    // Analytics goes to a closed loopback port, never to the vendor's service.
    CEDARLUME_API_BASE: 'http://127.0.0.1:9',
    ...extra,
  };
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function waitFor(test, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function childrenOf(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

export function exitOf(pid) {
  return waitFor(async () => !fs.existsSync(`/proc/${pid}`), `process ${pid} to end`, 10000);
}

// One run of the program: its WebDriver session, its process id, and a graceful stop.
export async function startProgram(home, extraEnv = {}) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: programEnv(home, extraEnv),
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${url}/status`)).ok, 'WebKitWebDriver');
  const capabilities = new Capabilities({
    'webkitgtk:browserOptions': { binary: quillory, args: ['--automation'] },
  });
  const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
  const pid = await waitFor(async () => childrenOf(driverProcess.pid)[0], 'the program to start');
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', 'the page');
  return {
    driver,
    pid,
    // Closes the program as a logout would (SIGTERM closes the window), then the driver.
    async stop() {
      if (fs.existsSync(`/proc/${pid}`)) process.kill(pid, 'SIGTERM');
      await exitOf(pid).catch(() => process.kill(pid, 'SIGKILL'));
      driverProcess.kill();
    },
  };
}

// Runs `body` in the page as an async function and gives its result (or throws its error).
export async function inPage(driver, body, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async (...a) => { ${body} })(...args).then(
       (value) => done({ value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
  if ('error' in result) throw new Error(result.error);
  return result.value;
}

// From now on the page keeps every event of these names, in arrival order, as
// {event, payload}; `recordedEvents` gives them back.
export async function recordEvents(driver, names) {
  await inPage(driver, `
    window.__events = [];
    const internals = window.__CEDAR_INTERNALS__;
    for (const event of a[0]) {
      const handler = internals.transformCallback((m) => window.__events.push({ event: m.event, payload: m.payload }));
      await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }`, names);
}

export const recordedEvents = (driver) => inPage(driver, 'return window.__events;');

export const invoke = (driver, cmd, args = {}) =>
  inPage(driver, 'return await window.__CEDAR_INTERNALS__.invoke(a[0], a[1]);', cmd, args);

// The rejection text of a call that must fail.
export async function rejection(driver, cmd, args = {}) {
  return inPage(
    driver,
    `try { await window.__CEDAR_INTERNALS__.invoke(a[0], a[1]); return 'resolved'; }
     catch (e) { return typeof e === 'string' ? e : 'not a string: ' + e; }`,
    cmd,
    args,
  );
}

export async function screenshot(driver, name) {
  fs.mkdirSync(shotDir, { recursive: true });
  // Two frames, so the picture shows the page as its last change left it.
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const file = path.join(shotDir, `${name}.png`);
  fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
  return file;
}

// A default "application" for folders and web addresses that only writes down what it
// was asked to open, so the opener is observed without a file manager or browser.
export function installOpenerRecorder(home) {
  const log = path.join(home.root, 'opened.log');
  const apps = path.join(home.data, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const script = path.join(home.root, 'record-open.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(apps, 'recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\n` +
      'MimeType=inode/directory;x-scheme-handler/https;x-scheme-handler/http;\n',
  );
  fs.writeFileSync(
    path.join(home.config, 'mimeapps.list'),
    '[Default Applications]\ninode/directory=recorder.desktop\n' +
      'x-scheme-handler/https=recorder.desktop\nx-scheme-handler/http=recorder.desktop\n',
  );
  return {
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    waitFor: (count) => waitFor(async () => {
      const lines = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
      return lines.length >= count && lines;
    }, `${count} opened addresses`),
  };
}

export { sleep, waitFor };

// The program's visible windows.
export function windowsOf(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
      .split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Runs `open`, which makes the program show a file dialog, and answers that dialog as a
// person would: the location field (Ctrl+L), the path, Return. A folder dialog starts on
// the recent files, where a typed folder is not taken, so the person goes home first.
// On a busy machine keys typed while the dialog still settles can be lost; when the
// dialog is still open a moment later, the person types the path again.
export async function chooseInDialog(pid, open, typed, { folder = false } = {}) {
  const before = windowsOf(pid);
  await open();
  const dialog = await waitFor(async () => windowsOf(pid).find((id) => !before.includes(id)), 'the file dialog',
    15000);
  await answerDialog(pid, dialog, typed, { folder });
}

// Answers the file dialog window `dialog` that is already shown, as chooseInDialog does.
export async function answerDialog(pid, dialog, typed, { folder = false } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
    await sleep(300);
    if (folder) {
      execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+Home']);
      await sleep(500);
    }
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await sleep(300);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    execFileSync('xdotool', ['type', '--delay', '5', typed]);
    await sleep(500);
    execFileSync('xdotool', ['key', 'Return']);
    try {
      await waitFor(async () => !windowsOf(pid).includes(dialog), 'the file dialog to close', 8000);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

// Drags `files` from a window of their own and drops them on the page's main area, as
// from a file manager.
export async function dropFiles(files) {
  const source = spawn(process.env.DRAG_SOURCE, ['1220', '20', ...files], { stdio: 'ignore' });
  try {
    execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^drag source$'], { timeout: 15000 });
    const steps = [['mousemove', '1300', '100'], ['mousedown', '1'], ['mousemove', '1280', '110'],
      ['mousemove', '1100', '200'], ['mousemove', '800', '300'], ['mousemove', '600', '400'],
      ['mousemove', '590', '410'], ['mouseup', '1']];
    for (const step of steps) {
      execFileSync('xdotool', step);
      await sleep(150);
    }
    await sleep(300);
  } finally {
    source.kill();
  }
}
