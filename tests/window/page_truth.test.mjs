// The page never shows stale or empty work as current, against the real program: pictures
// dropped on the Edit tab, the progress label sampled over several edits, a long batch
// cancelled early, a refused preview after a good one, the drop-down lists of the Tools
// cards, and a program whose models cannot be read.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { chooseInDialog, dropFiles, inPage, onboardedHome, sleep, startProgram, waitFor } from './harness.mjs';
import { standInModels } from './edit_support.mjs';
import { standInUpscalers } from './tools_support.mjs';
import {
  alerts, click, clickOn, gradientPng, pictureWidths, settledStatus, shootBothSizes, shows, startWithStandInModels, tab, text,
  typeInto, waitForText,
} from './page_support.mjs';

const sourceWidth = async (driver) => (await pictureWidths(driver, 'main .pane img[alt=source]'))[0] ?? null;

const disabledOf = (driver, captions) =>
  inPage(driver, `return a[0].map((c) => [...document.querySelectorAll('footer button')]
    .find((b) => b.textContent === c).disabled);`, captions);

// The bar inside `scope`: its fill width and the value it tells assistive technology.
const bar = (driver, scope) =>
  inPage(driver, `const track = document.querySelector(a[0] + ' .track');
    return [track.firstElementChild.style.width, track.getAttribute('aria-valuenow')];`, scope);

// Where a run shows its file marks, its Cancel button, its summary and its bar.
const runViews = {
  batch: { marks: '.batch .fstate', buttons: '.batch button', summary: '.batch .plabel', bar: '.batch' },
  tools: { marks: '.tools-left .fstate', buttons: 'footer.tools-foot button', summary: 'footer.tools-foot .plabel',
    bar: 'footer.tools-foot' },
};

// Cancels a run of `total` files once its first file is finished: the bar shows the files
// finished, as the summary counts them, not a full bar.
async function cancelAfterFirstFile(driver, view, total) {
  await waitFor(() => inPage(driver, 'return document.querySelector(a[0] + "[data-state=done]") !== null;', view.marks),
    'the first file to be finished', 120000);
  await click(driver, view.buttons, 'Cancel');
  const summary = new RegExp(`^Cancelled\\. \\d+ of ${total} finished$`);
  await waitForText(driver, view.summary, summary, 120000);
  const finished = Number((await text(driver, view.summary)).split(' ')[1]);
  assert.ok(finished >= 1 && finished < total, `${finished} files were finished`);
  const percent = Math.round((finished / total) * 100);
  assert.deepEqual(await bar(driver, view.bar), [`${percent}%`, String(percent)]);
}

const numbered = (count) => Array.from({ length: count }, (_, i) => `p${String(i + 1).padStart(2, '0')}.png`);

function writePictures(folder, names, width, height) {
  fs.mkdirSync(folder, { recursive: true });
  return names.map((name, index) => {
    const file = path.join(folder, name);
    fs.writeFileSync(file, gradientPng(width, height, [60 + index * 8, 140, 200 - index * 8]));
    return file;
  });
}

describe('the page with the stand-in models', () => {
  let home, program, driver;

  before(async () => {
    home = onboardedHome();
    const upscalers = standInUpscalers(path.join(home.root, 'upscalers'));
    program = await startWithStandInModels(home, { EDIT_TOOLS_MODEL_DIR: upscalers });
    driver = program.driver;
  });
  after(async () => {
    await program?.stop();
  });

  test('a drop on the Edit tab opens its first picture; the progress label is never empty in three edits', async () => {
    const [wide] = writePictures(home.root, ['wide.PNG'], 96, 64);
    const [tall] = writePictures(home.root, ['tall.png'], 48, 80);
    const notes = path.join(home.root, 'notes.txt');
    fs.writeFileSync(notes, 'not a picture');
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);

    await dropFiles([notes, wide, tall]);
    await shows(driver, 'main .pane img[alt=source]', 20000);
    assert.equal(await sourceWidth(driver), 96);
    await dropFiles([notes]);
    await sleep(500);
    assert.equal(await sourceWidth(driver), 96);

    // Every 50 ms: the progress label when the block is shown, and the status line.
    await inPage(driver, `
      window.__samples = [];
      window.__sampler = setInterval(() => window.__samples.push([
        document.querySelector('main .progress .plabel')?.textContent ?? null,
        document.querySelector('header .status').textContent]), 50);`);
    await typeInto(driver, 'footer input[type=text]', 'make it winter');
    for (let edit = 0; edit < 3; edit += 1) {
      const before = await inPage(driver, 'return document.querySelector("main img[alt=edited]")?.src ?? null;');
      await click(driver, 'footer button', 'Edit');
      await waitFor(() => inPage(driver, 'return document.querySelector("main img[alt=edited]")?.src ?? null;')
        .then((src) => src !== null && src !== before), `the result of edit ${edit + 1}`, 120000);
      await waitForText(driver, 'header .status', 'Ready · cpu');
    }
    const samples = await inPage(driver, 'clearInterval(window.__sampler); return window.__samples;');
    const labels = samples.filter(([label]) => label !== null).map(([label]) => label);
    assert.ok(labels.length >= 3, `only ${labels.length} samples showed the progress`);
    const empty = labels.filter((label) => !/^[A-Za-z][A-Za-z ]* · \d+%$/.test(label));
    assert.deepEqual(empty, [], `labels without a stage among ${JSON.stringify([...new Set(labels)])}`);
    assert.equal(await sourceWidth(driver), 96);
    assert.deepEqual(await alerts(driver), []);
  });

  test('a long batch cancelled early fills its bar with the files finished; no drop opens meanwhile', async () => {
    // Sixty files: a stand-in edit takes about 0.2 s on two cores, and the batch must still
    // be running when the drop below is done and when its Cancel is clicked.
    const files = writePictures(path.join(home.root, 'sixty'), numbered(60), 48, 48);
    const out = path.join(home.root, 'sixty out');
    fs.mkdirSync(out);
    await tab(driver, 'Batch');
    await dropFiles(files);
    await waitForText(driver, '.batch button:not(.secondary)', 'Run batch (60)');
    await chooseInDialog(program.pid, () => click(driver, '.batch button', 'Output folder…'), out, { folder: true });
    await typeInto(driver, '.batch input[type=text]', 'make it winter');
    await click(driver, '.batch button', 'Run batch (60)');
    // While the batch edits, a picture dropped on the Edit tab is not opened.
    await waitForText(driver, 'header .status', 'Batch editing… · cpu');
    await tab(driver, 'Edit');
    await dropFiles([path.join(home.root, 'tall.png')]);
    await sleep(500);
    assert.equal(await sourceWidth(driver), 96);
    assert.equal(await text(driver, 'header .status'), 'Batch editing… · cpu');
    await tab(driver, 'Batch');
    await cancelAfterFirstFile(driver, runViews.batch, 60);
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);
    await tab(driver, 'Edit');
  });

  test('a refused preview and a failed one after a good one show their text, not the old picture', async () => {
    const [first] = writePictures(path.join(home.root, 'tools'), ['first.png'], 120, 80);
    await tab(driver, 'Tools');
    await dropFiles([first]);
    await shows(driver, '.tools-right img[alt=original]', 20000);
    await click(driver, 'footer.tools-foot button', 'Preview');
    await shows(driver, '.tools-right img[alt=preview]', 60000);

    // Resize with an emptied Width box: the program refuses the request.
    await clickOn(driver, '.op-card[data-kind=resize] .op-toggle input');
    await clickOn(driver, '.op-card[data-kind=resize] .chev');
    const width = '.op-card[data-kind=resize] input[type=number]';
    await typeInto(driver, width, Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await click(driver, 'footer.tools-foot button', 'Preview');
    const pane = '.tools-right .pane:nth-child(2)';
    await waitForText(driver, pane, /^invalid args `ops` for command `preview_tools`: /);
    assert.equal(await inPage(driver, 'return document.querySelector(".tools-right img[alt=preview]");'), null);
    await shootBothSizes(driver, 'truth-preview-refused');

    // A good preview again, then the picture goes missing: the preview fails in the worker.
    await typeInto(driver, width, '60');
    await click(driver, 'footer.tools-foot button', 'Preview');
    await shows(driver, '.tools-right img[alt=preview]', 60000);
    assert.deepEqual(await pictureWidths(driver, '.tools-right img[alt=preview]'), [60]);
    fs.rmSync(first);
    await click(driver, 'footer.tools-foot button', 'Preview');
    await waitForText(driver, pane, /^Preview failed: /, 60000);
    assert.equal(await inPage(driver, 'return document.querySelector(".tools-right img[alt=preview]");'), null);
    await clickOn(driver, '.op-card[data-kind=resize] .op-toggle input');
  });

  test('a tools run of twenty upscaled pictures cancelled early fills its bar with the files finished', async () => {
    // Pictures large enough that, on a loaded machine, the run still goes on when Cancel is clicked.
    const files = writePictures(path.join(home.root, 'twenty tools'), numbered(20), 640, 480);
    await tab(driver, 'Tools');
    await click(driver, '.tools-left button', 'Clear');
    await dropFiles(files);
    await waitForText(driver, '.tools-left .tsec-head .plabel', '20 selected');
    const upscale = '.op-card[data-kind=upscale] .op-toggle input';
    await clickOn(driver, upscale);
    await click(driver, 'footer.tools-foot button', 'Run on 20 images');
    await cancelAfterFirstFile(driver, runViews.tools, 20);
    await clickOn(driver, upscale);
  });

  test('the drop-down lists of the cards wear the page\'s look at the height of the number boxes', async () => {
    await tab(driver, 'Tools');
    for (const kind of ['crop', 'upscale', 'watermark', 'rotate']) {
      await clickOn(driver, `.op-card[data-kind=${kind}] .chev`);
    }
    const looks = await inPage(driver, `
      const look = (e) => { const s = getComputedStyle(e); return [s.appearance || s.webkitAppearance,
        s.backgroundColor, s.borderTopWidth + ' ' + s.borderTopStyle + ' ' + s.borderTopColor, s.borderTopLeftRadius,
        s.fontSize, s.color, Math.round(e.getBoundingClientRect().height)]; };
      return { lists: [...document.querySelectorAll('.op-body select')].map(look),
               boxes: [...document.querySelectorAll('.op-body input[type=number]')].map(look) };`);
    assert.ok(looks.lists.length >= 8 && looks.boxes.length >= 4, JSON.stringify(looks));
    const [box] = looks.boxes;
    assert.deepEqual(box.slice(1, 6), ['rgb(18, 19, 26)', '1px solid rgb(42, 45, 56)', '6px', '12.5px',
      'rgb(231, 233, 238)']);
    for (const list of looks.lists) assert.deepEqual(list, ['none', ...box.slice(1)]);
    await inPage(driver, 'document.querySelector(".op-card[data-kind=crop]").scrollIntoView();');
    await shootBothSizes(driver, 'truth-tools-lists');
    await inPage(driver, 'document.querySelector(".op-card[data-kind=watermark]").scrollIntoView();');
    await shootBothSizes(driver, 'truth-tools-lists-lower');
    await tab(driver, 'Edit');
  });
});

describe('the page whose models cannot be read', () => {
  let home, program, driver;

  before(async () => {
    // Every stand-in file, but the tokenizer, read first, is no tokenizer at all.
    home = onboardedHome();
    const models = path.join(home.root, 'models');
    fs.mkdirSync(models);
    for (const name of fs.readdirSync(standInModels)) {
      fs.symlinkSync(path.join(standInModels, name), path.join(models, name));
    }
    fs.rmSync(path.join(models, 'tokenizer.json'));
    fs.writeFileSync(path.join(models, 'tokenizer.json'), 'not a tokenizer');
    program = await startProgram(home, { EDIT_MODEL_DIR: models });
    driver = program.driver;
    await settledStatus(driver);
  });
  after(async () => {
    await program?.stop();
  });

  test('Open… and Edit are disabled, the status line says why, and a drop opens nothing', async () => {
    await waitForText(driver, 'header .status', /^Failed to load models: /);
    assert.deepEqual(await disabledOf(driver, ['Open…', 'Edit']), [true, true]);
    assert.equal(await inPage(driver, 'return document.querySelector("footer .hq input").disabled;'), true);
    const [picture] = writePictures(home.root, ['dropped.png'], 40, 40);
    await dropFiles([picture]);
    await sleep(1000);
    assert.equal(await text(driver, 'main .pane'), 'Open an image to begin');
    await shootBothSizes(driver, 'truth-models-unreadable');
  });
});
