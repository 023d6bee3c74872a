// Habits of a person at the real window: a double-click (real X presses 80 ms apart, and
// WebDriver's) on a start button never reaches the Cancel that takes its place, and a
// single click on that Cancel later still cancels; a double-click on a button that opens a
// file or folder dialog opens one dialog, on the gear leaves Settings open, on a file's ✕
// removes one file and on "Open output folder" opens it once; the setup wizard, the
// Settings dialog and the update overlay keep Tab and Shift+Tab inside them, and only
// Settings closes on Escape; Enter, Enter on the wizard's first step starts no download, and
// the keyboard never falls to the page's body after a step, a start with Enter, a Cancel or
// the wizard's close.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  chooseInDialog, dropFiles, freshHome, inPage, installOpenerRecorder, onboardedHome, recordedEvents, recordEvents,
  screenshot, sleep, startProgram, waitFor, windowsOf,
} from './harness.mjs';
import { editorModelSizes, startEndlessHost } from './downloads_support.mjs';
import { standInModels } from './edit_support.mjs';
import {
  centreOf, click, clickOn, elementReading, gradientPng, onFresh, settledStatus, tab, text, typeInto, waitForText,
  windowOrigin, xClick, xdotool,
} from './page_support.mjs';
import { recordCommands, startService } from './settings_support.mjs';

// Pictures dropped on a file list: enough that the list scrolls, so that it keeps its
// height and the next row slides under the pointer when one is removed.
const listed = Array.from({ length: 14 }, (_, index) => `p${String(index + 1).padStart(2, '0')}.png`);

const upscalers = { 'realesr_general_x4v3.onnx': 4944804, 'realesrgan_x4plus.onnx': 68656254 };

// A person's run of `count` presses of the first mouse button, 80 ms apart, on the first
// button in `scope` that reads `caption`.
async function xClicks(driver, window, scope, caption, count) {
  const [x, y] = await centreOf(driver, window, `${scope} button`, caption);
  xdotool('mousemove', '--sync', x, y);
  xdotool('click', '--repeat', count, '--delay', 80, 1);
}

const xDoubleClick = (driver, window, scope, caption) => xClicks(driver, window, scope, caption, 2);

// A person's click at the point (`x`, `y`) of the page.
function xClickAt(program, x, y) {
  const [left, top] = windowOrigin(program.window);
  xdotool('mousemove', '--sync', left + x, top + y, 'click', 1);
}

// A key typed into the main window, as a person at its keyboard.
function xKey(program, key) {
  xdotool('windowfocus', '--sync', program.window);
  xdotool('key', '--clearmodifiers', key);
}

// The focused element: its tag and what it reads.
const focused = (driver) =>
  inPage(driver, 'const e = document.activeElement; return [e.tagName, e.textContent.trim()];');

// The names in the file list `list`.
const rowNames = (driver, list) =>
  inPage(driver, 'return [...document.querySelectorAll(a[0] + " .fname")].map((e) => e.textContent);', list);

async function driverDoubleClick(driver, scope, caption) {
  await onFresh(() => elementReading(driver, `${scope} button`, caption), async (button) => {
    await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', button);
    await driver.actions().doubleClick(button).perform();
  });
  // Releases WebDriver's own pointer, whose state would otherwise make the next real
  // press a drag.
  await driver.actions().clear();
}

const [real, synthetic] = ['a real X double-click', 'a WebDriver double-click'];
const doubleClicks = {
  [real]: (program, scope, caption) => xDoubleClick(program.driver, program.window, scope, caption),
  [synthetic]: (program, scope, caption) => driverDoubleClick(program.driver, scope, caption),
};

// How many of each command the page has sent since recordCommands.
const sentCount = (driver, cmd) =>
  inPage(driver, 'return window.__sent.filter((t) => JSON.parse(t).cmd === a[0]).length;', cmd);
async function sentCounts(driver, cmds) {
  const counts = {};
  for (const cmd of cmds) counts[cmd] = await sentCount(driver, cmd);
  return counts;
}

// A window gone before it is asked about is no dialog.
function isDialog(id) {
  try {
    return execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' })
      .includes('_NET_WM_WINDOW_TYPE_DIALOG');
  } catch {
    return false;
  }
}

// Double-clicks a dialog button (`how`, one of doubleClicks), checks that exactly one dialog
// opened, and answers it with `typed`. The real X double-click meets the modal dialog,
// which may already take the second press; WebDriver's always reaches the page.
async function chooseAfterDoubleClick(program, how, scope, caption, typed, options) {
  await chooseInDialog(program.pid, async () => {
    const before = windowsOf(program.pid);
    // A file dialog may show a tooltip window of its own.
    const dialogs = () => windowsOf(program.pid).filter((id) => !before.includes(id) && isDialog(id));
    await doubleClicks[how](program, scope, caption);
    await waitFor(async () => dialogs().length > 0, `a dialog from ${caption}`, 15000);
    // Long enough for a second dialog to be shown, had one been asked for.
    await sleep(1000);
    assert.equal(dialogs().length, 1, `dialogs opened by a double-click on ${caption}`);
  }, typed, options);
}

// Where focus is, relative to the layer `box`: inside it, or the outside element's tag.
const focusPlace = (driver, box) =>
  inPage(driver, `
    const active = document.activeElement;
    return document.querySelector(a[0]).contains(active) ? 'inside' : active.tagName + '.' + active.className;`, box);

// Which of the layer's controls has focus (its place among them, -1 for none), and how
// many it has.
const focusedControl = (driver, box) =>
  inPage(driver, `
    const controls = [...document.querySelectorAll(a[0] + ' :is(button, input, select, summary)')];
    return [controls.indexOf(document.activeElement), controls.length];`, box);

// 20 Tabs and 10 Shift+Tabs typed into the window: focus is inside the layer after each,
// and the Tabs visit its controls. Ends with a screenshot of the layer.
async function keyboardStaysInside(program, box, name) {
  const { driver } = program;
  assert.equal(await focusPlace(driver, box), 'inside', `focus moved into ${box} when it opened`);
  // The person clicks on the layer's heading first, as into any window.
  await xClick(program, `${box} h3`, await text(driver, `${box} h3`));
  assert.equal(await focusPlace(driver, box), 'inside', `focus stayed in ${box} after a click on its heading`);
  const visited = new Set();
  for (let press = 0; press < 30; press += 1) {
    xdotool('key', '--clearmodifiers', press < 20 ? 'Tab' : 'shift+Tab');
    await sleep(20);
    assert.equal(await focusPlace(driver, box), 'inside', `after ${press + 1} presses`);
    visited.add((await focusedControl(driver, box))[0]);
  }
  const [, controls] = await focusedControl(driver, box);
  assert.ok(!visited.has(-1) && visited.size >= Math.min(controls, 3), `Tab visited ${[...visited]} of ${controls}`);
  await screenshot(driver, `habits-${name}-focus`);
}

const pressEscape = (program) => xKey(program, 'Escape');

const shown = (driver, selector) => inPage(driver, 'return document.querySelector(a[0]) !== null;', selector);

// Starts the program and notes its main window, before any dialog exists.
async function startWithWindow(home, env) {
  const program = await startProgram(home, env);
  program.window = await waitFor(async () => windowsOf(program.pid)[0], 'the main window');
  await program.driver.manage().window().setRect({ width: 1180, height: 820 });
  return program;
}

describe('habits at the window with the stand-in models', () => {
  let home, program, driver, service, host, pictures, opener;

  before(async () => {
    // The upscaler host never finishes.
    home = onboardedHome();
    service = await startService({});
    host = await startEndlessHost(upscalers);
    pictures = path.join(home.root, 'pictures');
    fs.mkdirSync(path.join(pictures, 'out'), { recursive: true });
    for (const [name, hue] of [['street.png', [120, 200, 90]], ['logo.png', [200, 60, 60]]]) {
      fs.writeFileSync(path.join(pictures, name), gradientPng(96, 64, hue));
    }
    for (const name of listed) fs.writeFileSync(path.join(pictures, name), gradientPng(16, 16, [90, 90, 200]));
    opener = installOpenerRecorder(home);
    program = await startWithWindow(home, {
      EDIT_MODEL_DIR: standInModels, CEDARLUME_API_BASE: service.url, CEDARLUME_MODEL_HOST: host.url,
    });
    driver = program.driver;
    await settledStatus(driver);
    await recordCommands(driver);
    await recordEvents(driver, ['edit:batch-done', 'edit:tools-done']);
  });
  after(async () => {
    await program?.stop();
    await service?.stop();
    host?.close();
  });

  test('Settings keeps the keyboard, closes on Escape and gives focus back to the gear', async () => {
    await xClick(program, 'header button', '⚙');
    await waitFor(() => shown(driver, '.modal'), 'the Settings dialog');
    await keyboardStaysInside(program, '.modal', 'settings');
    pressEscape(program);
    await waitFor(async () => !(await shown(driver, '.modal')), 'Settings to close on Escape');
    assert.equal(await inPage(driver, 'return document.activeElement.title;'), 'Settings');
  });

  test('a double-click on the gear leaves Settings open; a click on the dimmed area closes it', async () => {
    await xDoubleClick(driver, program.window, 'header', '⚙');
    await waitFor(() => shown(driver, '.modal'), 'the Settings dialog');
    // Long enough for a close that the second press had started.
    await sleep(500);
    assert.equal(await shown(driver, '.modal'), true);
    await screenshot(driver, 'habits-settings-double-click');
    // Beside the dialog's box, on the dimmed area.
    xClickAt(program, 20, 400);
    await waitFor(async () => !(await shown(driver, '.modal')), 'Settings to close on a click beside it');
  });

  test('a double-click on a dialog button opens one dialog: Edit tab', async () => {
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);
    await chooseAfterDoubleClick(program, real, 'footer', 'Open…', path.join(pictures, 'street.png'));
    await waitFor(() => shown(driver, 'main .pane img[alt=source]'), 'the opened picture');
    await typeInto(driver, 'footer input[type=text]', 'make it winter');
    await click(driver, 'footer button', 'Edit');
    await waitFor(() => shown(driver, 'main .pane img[alt=edited]'), 'the result', 120000);
    const saved = path.join(pictures, 'saved.png');
    await chooseAfterDoubleClick(program, synthetic, 'footer', 'Save…', saved);
    await waitFor(async () => fs.existsSync(saved), 'the saved file');
    assert.deepEqual(await sentCounts(driver, ['plugin:dialog|open', 'plugin:dialog|save', 'open_image']),
      { 'plugin:dialog|open': 1, 'plugin:dialog|save': 1, open_image: 1 });
  });

  test('the batch: one dialog per double-click, and a double-click on Run batch runs it to the end', async () => {
    await tab(driver, 'Batch');
    await chooseAfterDoubleClick(program, synthetic, '.batch', 'Add images…', path.join(pictures, 'street.png'));
    const out = path.join(pictures, 'out');
    await chooseAfterDoubleClick(program, real, '.batch', 'Output folder…', out, { folder: true });
    await waitForText(driver, '.batch .outdir', out);
    await typeInto(driver, '.batch input[type=text]', 'make it winter');
    await doubleClickRunsToEnd(program, '.batch', 'Run batch (1)', /^Finished: 1 edited$/, 'batch');
  });

  test('Enter in the batch field starts the batch and leaves the keyboard on its button to the end', async () => {
    const runs = async () => (await recordedEvents(driver)).filter((e) => e.event === 'edit:batch-done').length;
    const [ended, started] = [await runs(), await sentCount(driver, 'run_batch')];
    await xClick(program, '.batch input[type=text]', '');
    xKey(program, 'Return');
    await waitFor(async () => (await sentCount(driver, 'run_batch')) === started + 1, 'the batch to start');
    assert.match((await focused(driver)).join(' '), /^BUTTON (Cancel|Run batch \(1\))$/);
    await waitFor(async () => (await runs()) === ended + 1, 'the batch to end', 120000);
    await buttonBack(driver, '.batch', 'Run batch (1)', 'Run batch back');
    assert.deepEqual(await focused(driver), ['BUTTON', 'Run batch (1)']);
  });

  test('a double-click on a file\'s ✕ removes that file alone, a triple-click one more: Batch list', async () => {
    await removesOnePerRun(program, '.batch', pictures);
    assert.equal(await text(driver, '.batch input[type=text] + button'), 'Run batch (13)');
  });

  test('the Tools tab: one dialog per double-click, and a double-click on Run runs it to the end', async () => {
    await tab(driver, 'Tools');
    await chooseAfterDoubleClick(program, synthetic, '.tools-left', 'Add images…', path.join(pictures, 'street.png'));
    await inPage(driver, `
      const select = [...document.querySelectorAll('.opt')].find((o) => o.textContent.includes('Save to'))
        .querySelector('select');
      select.value = 'folder';
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    const out = path.join(pictures, 'out');
    await chooseAfterDoubleClick(program, synthetic, '.tools-left', 'Choose folder…', out, { folder: true });
    await clickOn(driver, '.op-card[data-kind=watermark] .chev');
    await inPage(driver, `
      const select = document.querySelector('.op-card[data-kind=watermark] select');
      select.value = 'image';
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await chooseAfterDoubleClick(program, synthetic, '.op-card[data-kind=watermark]', 'Choose picture…',
      path.join(pictures, 'logo.png'));
    await waitForText(driver, '.op-card[data-kind=watermark] .fname', 'logo.png');
    await doubleClickRunsToEnd(program, '.tools-foot', 'Run on 1 image', /^Finished: 1 saved/, 'tools');
  });

  test('a double-click on "Open output folder" opens it once', async () => {
    await xDoubleClick(driver, program.window, '.tools-foot', 'Open output folder');
    await opener.waitFor(1);
    // Long enough for a second opening to be written down, had one been asked for.
    await sleep(1500);
    assert.equal(opener.opened().length, 1, opener.opened().join(', '));
    assert.equal(await sentCount(driver, 'open_folder'), 1);
  });

  test('a double-click on a file\'s ✕ removes that file alone, a triple-click one more: Tools list', async () => {
    await removesOnePerRun(program, '.tools-left', pictures);
    assert.equal(await text(driver, '.tools-foot button:nth-of-type(2)'), 'Run on 13 images');
  });

  test('a double-click on the upscaler download keeps it going; a single click on Cancel cancels it', async () => {
    const card = '.op-card[data-kind=upscale]';
    await clickOn(driver, `${card} .chev`);
    const caption = 'Download upscaler models (74 MB)';
    await doubleClickKeepsDownload(program, card, caption, 'download_tools_models', 'cancel_tools_download');
    await waitForText(driver, `${card} .err`, 'download cancelled');
  });

  test('the required update overlay keeps the keyboard and has no Escape', async () => {
    service.answers['/api/updates/edit'] = { latest: '99.0.0', url: 'https://cedarlume.com/download', notes: 'x',
      minSupported: '99.0.0' };
    await driver.navigate().refresh();
    await waitFor(() => shown(driver, '.update-overlay'), 'the update overlay');
    await keyboardStaysInside(program, '.update-card', 'update-overlay');
    pressEscape(program);
    await sleep(300);
    assert.equal(await shown(driver, '.update-overlay'), true);
    assert.equal(await focusPlace(driver, '.update-card'), 'inside');
  });
});

// Drops the `listed` pictures on the list of `scope`, which holds street.png; a real X
// double-click on the first ✕ removes street.png alone, a triple-click then p01.png alone.
async function removesOnePerRun(program, scope, pictures) {
  const { driver } = program;
  const list = `${scope} .files`;
  await dropFiles(listed.map((name) => path.join(pictures, name)));
  await waitFor(async () => (await rowNames(driver, list)).length === 15, 'the dropped pictures');
  assert.deepEqual(await rowNames(driver, list), ['street.png', ...listed]);
  await xClicks(driver, program.window, list, '✕', 2);
  await sleep(500);
  assert.deepEqual(await rowNames(driver, list), listed);
  await xClicks(driver, program.window, list, '✕', 3);
  await sleep(500);
  assert.deepEqual(await rowNames(driver, list), listed.slice(1));
}

// Waits until the enabled button `caption` is back in `scope`, once the run or download ends.
const buttonBack = (driver, scope, caption, what) =>
  waitFor(() => inPage(driver, `return [...document.querySelectorAll(a[0] + ' button')]
    .some((b) => b.textContent.trim() === a[1] && !b.disabled);`, scope, caption), what, 120000);

// Each double-click on the start button of the `kind` run ("batch" or "tools") starts one
// run, which ends with `finished` in the progress label; no Cancel reaches the program.
async function doubleClickRunsToEnd(program, scope, caption, finished, kind) {
  const { driver } = program;
  const ends = async () => (await recordedEvents(driver)).filter((e) => e.event === `edit:${kind}-done`).length;
  let runs = 0;
  for (const [how, doubleClick] of Object.entries(doubleClicks)) {
    await doubleClick(program, scope, caption);
    runs += 1;
    await waitFor(async () => (await ends()) === runs, `${how}: the run to end`, 120000);
    await buttonBack(driver, scope, caption, `${how}: ${caption} back`);
    assert.match(await text(driver, `${scope} .plabel`), finished, how);
    assert.deepEqual(await sentCounts(driver, [`run_${kind}`, `cancel_${kind}`]),
      { [`run_${kind}`]: runs, [`cancel_${kind}`]: 0 }, how);
  }
}

// Each double-click on the start button leaves the download running, and a single click
// on its Cancel a moment later cancels it.
async function doubleClickKeepsDownload(program, scope, caption, start, cancel) {
  const { driver } = program;
  let starts = 0;
  for (const [how, doubleClick] of Object.entries(doubleClicks)) {
    await doubleClick(program, scope, caption);
    starts += 1;
    await sleep(1000);
    assert.deepEqual(await sentCounts(driver, [start, cancel]), { [start]: starts, [cancel]: starts - 1 }, how);
    await click(driver, `${scope} button`, 'Cancel');
    await buttonBack(driver, scope, caption, `${how}: the download to end`);
    assert.equal(await sentCount(driver, cancel), starts, how);
  }
}

describe('habits at the window without models', () => {
  let program, driver, host;

  before(async () => {
    // A first run without models, so the setup wizard shows.
    const home = freshHome();
    host = await startEndlessHost(editorModelSizes);
    program = await startWithWindow(home, { CEDARLUME_MODEL_HOST: host.url });
    driver = program.driver;
    await settledStatus(driver);
    await recordCommands(driver);
  });
  after(async () => {
    await program?.stop();
    host?.close();
  });

  test('Tab to Continue, Enter, Enter on the wizard\'s first step shows the next step and downloads nothing', async () => {
    await waitFor(() => shown(driver, '.wizard'), 'the setup wizard');
    for (let press = 0; (await focused(driver))[1] !== 'Continue'; press += 1) {
      assert.ok(press < 10, 'Tab reaches Continue');
      xKey(program, 'Tab');
    }
    xKey(program, 'Return');
    await sleep(80);
    xKey(program, 'Return');
    // Long enough for a download the second Enter had asked for.
    await sleep(1000);
    assert.deepEqual(await focused(driver), ['H3', 'One-time downloads']);
    assert.deepEqual(await sentCounts(driver, ['download_model', 'download_tools_models']),
      { download_model: 0, download_tools_models: 0 });
    await screenshot(driver, 'habits-wizard-enter-enter');
    xKey(program, 'shift+Tab');
    assert.deepEqual(await focused(driver), ['BUTTON', 'Skip setup']);
  });

  test('the setup wizard keeps the keyboard and has no Escape', async () => {
    await waitFor(() => shown(driver, '.wizard'), 'the setup wizard');
    await keyboardStaysInside(program, '.wizard', 'wizard');
    pressEscape(program);
    await sleep(300);
    assert.equal(await shown(driver, '.wizard'), true);
    assert.equal(await inPage(driver, 'return document.querySelector(".app").inert;'), true);
    await click(driver, '.wizard button', 'Skip setup');
    await waitFor(async () => !(await shown(driver, '.wizard')), 'the wizard to close');
    assert.equal(await inPage(driver, 'return document.querySelector(".app").inert;'), false);
  });

  test('once the wizard closes, the keyboard is on the first control of the tab', async () => {
    assert.deepEqual(await focused(driver), ['BUTTON', 'Download models (~17 GB)']);
  });


  test('a double-click on the model download keeps it going; a single click on Cancel cancels it', async () => {
    await waitForText(driver, 'main .download h2', 'One-time model download');
    await doubleClickKeepsDownload(program, 'main .download', 'Download models (~17 GB)', 'download_model',
      'cancel_download');
    await waitForText(driver, 'main .download .err', 'Download failed: download cancelled');
  });

  test('Cancel on the download screen leaves the keyboard on the button in its place', async () => {
    const [button, caption] = ['main .download button', 'Download models (~17 GB)'];
    const before = await sentCounts(driver, ['download_model', 'cancel_download']);
    await xClick(program, button, caption);
    await waitForText(driver, button, 'Cancel');
    // The keyboard is still on the button the click pressed, now the Cancel.
    xKey(program, 'Return');
    await waitForText(driver, button, caption);
    assert.deepEqual(await focused(driver), ['BUTTON', caption]);
    assert.deepEqual(await sentCounts(driver, ['download_model', 'cancel_download']),
      { download_model: before.download_model + 1, cancel_download: before.cancel_download + 1 });
  });
});
