// The page's views in the real window at both sizes. The program's workers are stood in
// for by events sent through the real event bridge, so every view can be reached whatever
// the program can do yet; the real flows are in page_flows.test.mjs.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chooseInDialog, dropFiles, inPage, localFolder, onboardedHome, startProgram } from './harness.mjs';
import {
  click, emit, gradientPng, pictureWidths, recordAlerts, settledStatus, shootBothSizes,
  shows, statusLine, tab, text, typeInto, waitForText,
} from './page_support.mjs';

const ready = { state: 'ready', message: 'Ready', device: 'cpu' };
const captions = (driver, selector) =>
  inPage(driver, 'return [...document.querySelectorAll(a[0])].map((e) => e.textContent.trim());', selector);
const disabled = (driver, selector) =>
  inPage(driver, 'return [...document.querySelectorAll(a[0])].map((e) => e.disabled);', selector);

describe('the page in its window', () => {
  let home, program, driver, view;

  before(async () => {
    home = onboardedHome();
    view = path.join(localFolder(home), 'view');
    fs.mkdirSync(view, { recursive: true });
    program = await startProgram(home);
    driver = program.driver;
    await settledStatus(driver);
    await recordAlerts(driver);
  });
  after(async () => {
    await program?.stop();
  });

  test('the header and the empty Edit tab', async () => {
    await emit(driver, 'edit:status', ready);
    await waitForText(driver, 'header .status', 'Ready · cpu');
    assert.equal(await text(driver, 'header h1'), 'Cedarlume Edit');
    assert.equal(await text(driver, 'header .site-link'), 'cedarlume.com');
    assert.deepEqual(await captions(driver, 'header .tabs button'), ['Edit', 'Batch', 'Tools']);
    assert.equal(await text(driver, 'header .tabs .active'), 'Edit');
    assert.deepEqual(await captions(driver, 'main .pane'), ['Open an image to begin', 'Edited result']);
    assert.deepEqual(await captions(driver, 'footer button'), ['Open…', 'Edit', 'Save…']);
    assert.deepEqual(await disabled(driver, 'footer button'), [false, true, true]);
    await shootBothSizes(driver, 'edit-empty');
  });

  test('the Edit tab with its picture, its progress and its result', async () => {
    const source = path.join(view, '1.png');
    const result = path.join(view, '1099511627778.png');
    fs.writeFileSync(source, gradientPng(640, 480, [90, 160, 255]));
    fs.writeFileSync(result, gradientPng(480, 640, [255, 190, 90]));
    await emit(driver, 'edit:opened', { id: 1, ok: true, previewPath: source });
    await shows(driver, 'main .pane img[alt=source]');
    assert.deepEqual(await pictureWidths(driver, 'main .pane img'), [640]);

    await typeInto(driver, 'footer input[type=text]', 'change the background to a snowy forest');
    await emit(driver, 'edit:status', { state: 'busy', message: 'Editing…', device: 'cpu' });
    await emit(driver, 'edit:progress', { id: 2, fraction: 0.6, label: 'Generating' });
    await waitForText(driver, 'main .pane .plabel', 'Generating · 60%');
    assert.equal(await statusLine(driver), 'Editing… · cpu');
    assert.deepEqual(await disabled(driver, 'footer button'), [true, true, true]);
    await shootBothSizes(driver, 'edit-progress');

    await emit(driver, 'edit:done', { id: 2, ok: true, previewPath: result });
    await emit(driver, 'edit:status', ready);
    await waitForText(driver, 'header .status', 'Ready · cpu');
    await shows(driver, 'main .pane img[alt=edited]');
    assert.deepEqual(await pictureWidths(driver, 'main .pane img'), [640, 480]);
    assert.deepEqual(await disabled(driver, 'footer button'), [false, false, false]);
    await shootBothSizes(driver, 'edit-result');
  });

  test('the Batch tab with dropped files, its folder and its instruction', async () => {
    const pictures = path.join(home.root, 'holiday pictures from the summer of twenty twenty-four');
    const out = path.join(home.root, 'edited', 'a folder with a rather long name that has to wrap somewhere');
    fs.mkdirSync(pictures);
    fs.mkdirSync(out, { recursive: true });
    const files = [
      'IMG_20240712_181455_the_whole_family_on_the_beach_at_sunset_with_the_dog_and_the_neighbours_cat.png', 'scan 2.TIF', 'notes.txt',
    ].map((name) => path.join(pictures, name));
    for (const file of files) fs.writeFileSync(file, gradientPng(32, 32, [200, 200, 200]));

    await tab(driver, 'Batch');
    assert.equal(await text(driver, 'header .tabs .active'), 'Batch');
    assert.equal(await text(driver, '.batch .row span'), 'No output folder chosen');
    await dropFiles(files);
    await waitForText(driver, '.batch .files', /scan 2\.TIF/);
    assert.deepEqual(await captions(driver, '.batch .fname'), files.slice(0, 2).map((f) => path.basename(f)));

    await chooseInDialog(program.pid, () => click(driver, '.batch button', 'Output folder…'), out, { folder: true });
    await waitForText(driver, '.batch .row span', out);
    await typeInto(driver, '.batch input[type=text]', 'make it look like a watercolour painting');
    assert.deepEqual(await disabled(driver, '.batch .row button'), [false, false, false]);
    assert.equal((await captions(driver, '.batch .row button')).at(-1), 'Run batch (2)');
    await shootBothSizes(driver, 'batch');

    await click(driver, '.batch button', 'Run batch (2)');
    // A worker without models drops the batch, so the run is reported from here.
    const [first, second] = files;
    await emit(driver, 'edit:batch-progress', { dest: path.join(out, 'x-edited.png'), id: 9, index: 0, path: first,
      state: 'done', total: 2 });
    await emit(driver, 'edit:batch-progress', { error: `decode image: unsupported TIFF layout in ${second}`, id: 9,
      index: 1, path: second, state: 'error', total: 2 });
    await emit(driver, 'edit:batch-done', { cancelled: false, done: 1, failed: 1, id: 9, total: 2 });
    await waitForText(driver, '.batch .plabel', 'Finished: 1 edited, 1 failed');
    assert.deepEqual(await captions(driver, '.batch .fstate'),
      ['✓', `✕ decode image: unsupported TIFF layout in ${second}`]);
    await shootBothSizes(driver, 'batch-marks');
  });

  test('the Tools tab keeps its place beside the others', async () => {
    await tab(driver, 'Tools');
    assert.equal(await inPage(driver, 'return document.querySelector("main").classList.contains("tools");'), true);
    assert.deepEqual(await captions(driver, 'main .pane'), ['Add images to begin', 'Preview of the first image']);
    await shootBothSizes(driver, 'tools');
  });

  test('the download screen takes the place of Edit and Batch, not of Tools', async () => {
    await emit(driver, 'edit:status', { state: 'no-models', message: 'Model download required', device: '' });
    await waitForText(driver, 'header .status', 'Model download required');
    assert.equal(await inPage(driver, 'return document.querySelector("main .download") === null;'), true);
    await tab(driver, 'Batch');
    await waitForText(driver, 'main .download h2', 'One-time model download');
    await tab(driver, 'Edit');
    await waitForText(driver, 'main .download h2', 'One-time model download');
    assert.equal(await inPage(driver, 'return document.querySelector("footer");'), null);
    assert.match(await text(driver, 'main .download p'), /^Cedarlume Edit needs its AI models \(~17 GB\)/);
    await shootBothSizes(driver, 'download');
  });

  test('a long status wraps in the header', async () => {
    const message = 'Failed to load models: load /home/ann/.local/share/com.cedarlume.edit/models/edit/dit.onnx: ' +
      'Protobuf parsing failed';
    await emit(driver, 'edit:status', { state: 'error', message, device: '' });
    await waitForText(driver, 'header .status', message);
    await shootBothSizes(driver, 'status-error');
    await emit(driver, 'edit:status', ready);
  });
});
