// The real program in a real window, driven as a person would through WebKitGTK's WebDriver.

import assert from 'node:assert/strict';
import { spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { after, before, describe, test } from 'node:test';
import {
  answerDialog, chooseInDialog, dropFiles, freshHome, gpuRenderNodePresent, inPage, installOpenerRecorder, invoke, localFolder, onboardedHome, programEnv, quillory,
  rejection, screenshot, sleep, startProgram, waitFor, windowsOf,
} from './harness.mjs';

// A 2 × 1 PNG, red and blue.
const tinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAEAwH/hU0dJQAAAABJRU5ErkJggg==',
  'base64',
);

// A 1 × 1 PNG.
const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

// A loopback server that records every request, to prove the page never reached it.
function startRecordingServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
    res.end(tinyPng);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() })));
}

const loadImage = (driver, src) =>
  inPage(driver, `return await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve('refused');
      img.src = a[0];
    });`, src);

describe('quillory in its window', () => {
  let home, program, server, opener;

  before(async () => {
    // Set up already, so the first-run guide never covers what the tests click.
    home = onboardedHome();
    opener = installOpenerRecorder(home);
    server = await startRecordingServer();
    program = await startProgram(home);
  });
  after(async () => {
    await program?.stop();
    server?.close();
  });

  test('opens at its size, keeps its minimum, and shows the page', async () => {
    const { driver } = program;
    assert.equal(await driver.getTitle(), 'Cedarlume Edit');
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1180, 820]);
    const { message } = await invoke(driver, 'get_status');
    await waitFor(async () => (await inPage(driver, 'return document.body.innerText;')).includes(message),
      'the status line');
    await screenshot(driver, 'main-window');
    await driver.manage().window().setRect({ width: 400, height: 300 });
    const small = await driver.manage().window().getRect();
    assert.ok(small.width >= 820 && small.height >= 560, `shrunk to ${small.width}x${small.height}`);
    await screenshot(driver, 'main-window-smallest');
    await driver.manage().window().setRect({ width: 1180, height: 820 });
  });

  // Under WebDriver the page composites on Mesa's software GL when there is no render node;
  // Skia's GPU painting threads there crashed the web process now and then.
  test('without a GPU the composited page is painted by the CPU', (t) => {
    if (gpuRenderNodePresent()) {
      return t.skip('this machine has a render node');
    }
    const webProcess = execFileSync('pgrep', ['-P', String(program.pid), 'WebKitWebProces'], { encoding: 'utf8' }).trim();
    const threads = fs.readdirSync(`/proc/${webProcess}/task`)
      .map((task) => fs.readFileSync(`/proc/${webProcess}/task/${task}/comm`, 'utf8').trim());
    assert.ok(threads.includes('eadedCompositor'), `not composited: ${threads}`);
    assert.ok(!threads.includes('SkiaGPUWorker'), `painted on GL: ${threads}`);
  });

  test('commands and events travel through the bridge', async () => {
    const { driver } = program;
    // Key order is read in the page: WebDriver's own transport does not keep it.
    const statusKeys = () => inPage(driver, "return Object.keys(await window.__CEDAR_INTERNALS__.invoke('get_status'));");
    assert.deepEqual(await statusKeys(), ['state', 'message', 'device']);
    assert.equal(await invoke(driver, 'set_onboarded', { on: false }), null);
    assert.equal(await invoke(driver, 'onboarded'), false);
    assert.equal(await invoke(driver, 'set_onboarded', { on: true }), null);
    assert.equal(await invoke(driver, 'onboarded'), true);
    assert.equal(await rejection(driver, 'Get_status'), 'command Get_status not found');
    assert.equal(await rejection(driver, 'run_edit', { instruction: 'x', maxSize: 1024.5 }),
      'invalid args `maxSize` for command `run_edit`: invalid type: floating point `1024.5`, expected u32');
    assert.equal(await rejection(driver, 'plugin:window|close'), 'Command plugin:window|close not allowed by ACL');
    assert.equal(await rejection(driver, 'plugin:opener|open_path', { path: '/' }),
      'Command plugin:opener|open_path not allowed by ACL');
    const payload = await inPage(driver, `
      const internals = window.__CEDAR_INTERNALS__;
      return await new Promise(async (resolve) => {
        const handler = internals.transformCallback((message) => resolve(message));
        await internals.invoke('plugin:event|listen', { event: 'test:ping', target: { kind: 'Any' }, handler });
        await internals.invoke('plugin:event|emit', { event: 'test:ping', payload: { n: 1, text: '<b>é</b>' } });
      });`);
    assert.equal(payload.event, 'test:ping');
    assert.deepEqual(payload.payload, { n: 1, text: '<b>é</b>' });
  });

  test('the policy keeps inline scripts and other origins out', async () => {
    const { driver } = program;
    const inline = await inPage(driver, `
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.append(script);
      await new Promise((r) => setTimeout(r, 100));
      return window.__inlineRan === true;`);
    assert.equal(inline, false);
    assert.equal(await loadImage(driver, `data:image/png;base64,${tinyPng.toString('base64')}`), 2);
    assert.equal(await loadImage(driver, `${server.url}/remote.png`), 'refused');
    const fetched = await inPage(driver, 'try { await fetch(a[0]); return "fetched"; } catch { return "refused"; }',
      `${server.url}/data`);
    assert.equal(fetched, 'refused');
    assert.deepEqual(server.requests, []);
  });

  test('previews come from the view folder and nowhere else', async () => {
    const { driver } = program;
    const local = localFolder(home);
    fs.mkdirSync(path.join(local, 'view'), { recursive: true });
    fs.mkdirSync(path.join(local, 'models'), { recursive: true });
    fs.writeFileSync(path.join(local, 'view', '1 preview.png'), tinyPng);
    fs.writeFileSync(path.join(local, 'models', 'secret.png'), tinyPng);
    fs.writeFileSync(path.join(home.root, 'photo.png'), tinyPng);
    fs.symlinkSync(path.join(home.root, 'photo.png'), path.join(local, 'view', 'escape.png'));
    const url = (file) => inPage(driver, 'return window.__CEDAR_INTERNALS__.convertFileSrc(a[0]);', file);
    assert.equal(await loadImage(driver, await url(path.join(local, 'view', '1 preview.png'))), 2);
    for (const outside of [
      path.join(local, 'view', '..', 'models', 'secret.png'),
      path.join(local, 'view', 'escape.png'),
      path.join(home.root, 'photo.png'),
    ]) {
      assert.equal(await loadImage(driver, await url(outside)), 'refused', outside);
    }
    const encodedDots = `asset://localhost/${encodeURIComponent(path.join(local, 'view'))}%2F%2e%2e%2Fmodels%2Fsecret.png`;
    assert.equal(await loadImage(driver, encodedDots), 'refused');
  });

  test('a folder swapped for a link never serves a file outside; a FIFO is refused at once', async () => {
    const { driver } = program;
    const view = path.join(localFolder(home), 'view');
    const outside = path.join(home.root, 'outside');
    fs.mkdirSync(path.join(view, 'd'), { recursive: true });
    fs.mkdirSync(outside);
    fs.writeFileSync(path.join(view, 'd', 'x.png'), tinyPng);
    fs.writeFileSync(path.join(outside, 'x.png'), onePixelPng);
    fs.symlinkSync(outside, path.join(view, 'd-link'));
    // Another thread swaps the folder with a link to the one outside, as fast as it can,
    // while the page loads the picture again and again.
    const swapper = new Worker(`
      const fs = require('node:fs');
      const v = require('node:worker_threads').workerData;
      const move = (from, to) => { try { fs.renameSync(v + from, v + to); } catch {} };
      for (let i = 0; i < 200000; i++) {
        move('/d', '/d-real'); move('/d-link', '/d'); move('/d', '/d-link'); move('/d-real', '/d');
      }`, { eval: true, workerData: view });
    const src = (file) => inPage(driver, 'return window.__CEDAR_INTERNALS__.convertFileSrc(a[0]);', file);
    const swapped = await src(path.join(view, 'd', 'x.png'));
    const widths = {};
    for (let i = 0; i < 400; i++) {
      const width = await loadImage(driver, `${swapped}?load=${i}`);
      widths[width] = (widths[width] ?? 0) + 1;
    }
    await swapper.terminate();
    console.log(`loads through the swapped folder: ${JSON.stringify(widths)}`);
    assert.equal(widths[1], undefined, 'a file outside was served');
    assert.ok(widths[2] > 0, 'the file inside was served while its folder was in place');

    execFileSync('mkfifo', [path.join(view, 'pipe.png')]);
    assert.equal(await loadImage(driver, await src(path.join(view, 'pipe.png'))), 'refused');
    fs.writeFileSync(path.join(view, 'after.png'), tinyPng);
    const later = await src(path.join(view, 'after.png'));
    assert.equal(await loadImage(driver, later), 2, 'the window still serves previews');
  });

  test('the window stays on its page; links to the vendor site go to the opener', async () => {
    const { driver } = program;
    await driver.executeScript('location.href = arguments[0]', `${server.url}/elsewhere`);
    await sleep(300);
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal(await driver.executeScript('return window.open("https://cedarlume.com/") === null'), true);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    await inPage(driver, `
      const link = Object.assign(document.createElement('a'), { href: 'https://cedarlume.com/help', target: '_blank' });
      document.body.append(link);
      link.click();
      link.remove();`);
    assert.equal(await rejection(driver, 'plugin:opener|open_url', { url: 'https://evil.example/' }),
      'Not allowed to open url https://evil.example/');
    assert.equal(await rejection(driver, 'plugin:opener|open_url', { url: 'https://cedarlume.com.evil.example/' }),
      'Not allowed to open url https://cedarlume.com.evil.example/');
    assert.equal(await invoke(driver, 'plugin:opener|open_url', { url: 'https://cedarlume.com' }), null);
    assert.equal(await invoke(driver, 'open_folder', { path: home.root }), null);
    assert.equal(await rejection(driver, 'open_folder', { path: path.join(home.root, 'absent') }),
      'That folder does not exist');
    const opened = await opener.waitFor(3);
    assert.deepEqual(opened.sort(), ['https://cedarlume.com', 'https://cedarlume.com/help', home.root].sort());
    assert.deepEqual(server.requests, []);
  });

  test('native dialogs answer what the person chose', async () => {
    const { driver } = program;
    const picture = path.join(home.root, 'chosen.png');
    fs.writeFileSync(picture, tinyPng);
    await chooseInDialog(program.pid, () => driver.executeScript(`window.__dialog =
      window.__CEDAR_INTERNALS__.invoke('plugin:dialog|open',
      { options: { title: 'Pick a picture', filters: [{ name: 'Images', extensions: ['png', 'jpg'] }] } })`),
    picture);
    assert.equal(await inPage(driver, 'return await window.__dialog;'), picture);

    await chooseInDialog(program.pid, () => driver.executeScript(`window.__dialog =
      window.__CEDAR_INTERNALS__.invoke('plugin:dialog|save',
      { options: { title: 'Save the result', filters: [{ name: 'PNG', extensions: ['png'] }] } })`),
    path.join(home.root, 'result'));
    assert.equal(await inPage(driver, 'return await window.__dialog;'), path.join(home.root, 'result.png'));
  });

  test('a file dialog asked for while one is open is answered as cancelled', async () => {
    const { driver, pid } = program;
    const picture = path.join(home.root, 'first.png');
    fs.writeFileSync(picture, tinyPng);
    const before = windowsOf(pid);
    await driver.executeScript(`const ask = (command) => window.__CEDAR_INTERNALS__.invoke(command, { options: {} });
      window.__asked = [ask('plugin:dialog|open'), ask('plugin:dialog|open'), ask('plugin:dialog|save')];`);
    assert.deepEqual(await inPage(driver, 'return await Promise.all(window.__asked.slice(1));'), [null, null]);
    const [dialog] = await waitFor(async () => {
      const shown = windowsOf(pid).filter((id) => !before.includes(id));
      return shown.length > 0 && shown;
    }, 'the file dialog');
    await sleep(500);
    assert.deepEqual(windowsOf(pid).filter((id) => !before.includes(id)), [dialog], 'one dialog is shown');
    await answerDialog(pid, dialog, picture);
    assert.equal(await inPage(driver, 'return await window.__asked[0];'), picture);
  });

  test('alert shows a message box without stopping the page', async () => {
    const { driver } = program;
    const visibleWindows = () => execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Cedarlume Edit$'],
      { encoding: 'utf8' }).split('\n').filter(Boolean);
    assert.equal(await driver.executeScript("alert('Saved'); return 'went on';"), 'went on');
    const windows = await waitFor(async () => visibleWindows().length === 2 && visibleWindows(), 'the message box');
    try {
      assert.deepEqual(Object.keys(await invoke(driver, 'get_status')).sort(), ['device', 'message', 'state'],
        'the window thread keeps answering while the box is open');
    } finally {
      execFileSync('xdotool', ['windowfocus', '--sync', windows.at(-1)]);
      execFileSync('xdotool', ['key', 'Return']);
      await waitFor(async () => visibleWindows().length === 1, 'the box to close');
    }
  });

  test('the page cannot read the clipboard, and a click can copy to it', async () => {
    const { driver } = program;
    const clipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8' });
    execFileSync('xclip', ['-selection', 'clipboard', '-i'], { input: 'copied elsewhere', stdio: ['pipe', 'ignore', 'ignore'] });
    assert.equal(clipboard(), 'copied elsewhere');
    assert.deepEqual(await inPage(driver, `
      const field = document.body.appendChild(document.createElement('textarea'));
      field.focus();
      const pasted = document.execCommand('paste');
      field.remove();
      return [pasted, field.value];`), [false, '']);

    await driver.executeScript(`
      const button = Object.assign(document.createElement('button'), { id: 'copy-test', textContent: 'Copy' });
      button.onclick = () => navigator.clipboard.writeText('{"mcpServers":{}}')
        .then(() => { window.__copied = 'yes'; }, (e) => { window.__copied = String(e); });
      document.body.append(button);`);
    await driver.findElement({ id: 'copy-test' }).click();
    await waitFor(async () => driver.executeScript('return window.__copied'), 'the copy');
    assert.equal(await driver.executeScript('return window.__copied'), 'yes');
    assert.equal(clipboard(), '{"mcpServers":{}}');
    await driver.executeScript("document.getElementById('copy-test').remove()");
  });

  test('no menu item and no key reloads the page or walks its history', async () => {
    const { driver, pid } = program;
    // A field with a typed instruction and a plain area beside it, on top of whatever is shown.
    await driver.executeScript(`
      const place = (element, left) => Object.assign(element.style,
        { position: 'fixed', left: left + 'px', top: '300px', width: '300px', height: '60px', zIndex: 1000 });
      place(document.body.appendChild(Object.assign(document.createElement('input'), { id: 'typed' })), 100);
      place(document.body.appendChild(Object.assign(document.createElement('div'), { id: 'plain' })), 500);
      window.__sameDocument = true;
      history.pushState(null, '', '#walked');`);
    await driver.findElement({ id: 'typed' }).sendKeys('a snowy forest');
    const [main] = windowsOf(pid);
    const keys = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', '--delay', '100', ...names]);
    // WebKit's menu for a plain area ends with Reload: Up picks the last item.
    execFileSync('xdotool', ['mousemove', '--window', main, '650', '330', 'click', '3']);
    await sleep(700);
    keys('Up', 'Return');
    await sleep(700);
    keys('F5', 'ctrl+r', 'ctrl+shift+r', 'alt+Left', 'alt+Right', 'BackSpace');
    await sleep(1000);
    assert.deepEqual(await inPage(driver,
      'return [window.__sameDocument, location.hash, document.getElementById("typed")?.value];'),
    [true, '#walked', 'a snowy forest']);
    await driver.executeScript(`document.getElementById('typed').remove(); document.getElementById('plain').remove();
      history.replaceState(null, '', location.pathname);`);
  });

  test('files dragged onto the window reach the page, and WebKit never opens them', async () => {
    const { driver } = program;
    const files = ['first photo.png', 'second.jpg'].map((name) => path.join(home.root, name));
    for (const file of files) fs.writeFileSync(file, tinyPng);
    await inPage(driver, `
      window.__drags = [];
      const internals = window.__CEDAR_INTERNALS__;
      for (const kind of ['enter', 'over', 'drop', 'leave']) {
        const handler = internals.transformCallback((m) => window.__drags.push({ kind, payload: m.payload }));
        await internals.invoke('plugin:event|listen',
          { event: 'cedar://drag-' + kind, target: { kind: 'Webview', label: 'main' }, handler });
      }`);
    await dropFiles(files);
    const drags = await waitFor(async () => {
      const seen = await driver.executeScript('return window.__drags');
      return seen.some((d) => d.kind === 'drop') && seen;
    }, 'the drop');
    const kinds = drags.map((d) => d.kind).filter((k, i, all) => k !== all[i - 1]);
    assert.deepEqual(kinds.filter((k) => k !== 'over'), ['enter', 'drop']);
    assert.deepEqual(drags[0].payload.paths, files);
    const drop = drags.find((d) => d.kind === 'drop');
    assert.deepEqual(drop.payload.paths, files);
    assert.ok(drop.payload.position.x > 500 && drop.payload.position.y > 300, JSON.stringify(drop.payload));
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
  });

  test('a second start hands over to the running window and ends with 0', () => {
    const second = spawnSync(quillory, ['/some/photo.png'], { env: programEnv(home), timeout: 20000 });
    assert.equal(second.status, 0, second.stderr.toString());
    const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Cedarlume Edit$'],
      { encoding: 'utf8' }).split('\n').filter(Boolean);
    assert.equal(windows.length, 1);
  });
});

describe('quillory across restarts', () => {
  test('local storage survives a restart', async () => {
    const home = freshHome();
    let program = await startProgram(home);
    await program.driver.executeScript("localStorage.setItem('window-test-note', '{\"kept\":true}')");
    await program.stop();
    program = await startProgram(home);
    try {
      assert.equal(await program.driver.executeScript("return localStorage.getItem('window-test-note')"),
        '{"kept":true}');
    } finally {
      await program.stop();
    }
  });
});

describe('quillory without a display', () => {
  test('exits non-zero and says what to use instead', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(quillory, [], { env, timeout: 20000 });
    assert.notEqual(run.status, 0);
    const said = run.stderr.toString();
    assert.match(said, /xvfb-run/);
    assert.match(said, /quillbridge/);
  });
});
