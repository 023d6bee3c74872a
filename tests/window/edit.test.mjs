// Open, edit, save and a batch through the real bridge in the real window, on the real
// engine with the stand-in model set.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { encodeRgbPng, pngSize } from '../mcp-client/png.mjs';
import { chooseInDialog, freshHome, invoke, localFolder, screenshot, startProgram, waitFor } from './harness.mjs';
import { eventOf, eventsOf, recordEditEvents, showPreview, standInModels } from './edit_support.mjs';

const picture = (width, height) => encodeRgbPng(width, height, (x, y) => [(x * 5) % 256, (y * 7) % 256, 128]);

describe('editing in the window', () => {
  let home, program;

  before(async () => {
    home = freshHome();
    program = await startProgram(home, { EDIT_MODEL_DIR: standInModels });
    await recordEditEvents(program.driver);
  });
  after(async () => {
    await program?.stop();
  });

  test('the models load on the device really in use', async () => {
    const status = await waitFor(async () => {
      const now = await invoke(program.driver, 'get_status');
      return now.state !== 'loading' && now;
    }, 'the models to load', 30000);
    assert.deepEqual(status, { state: 'ready', message: 'Ready', device: 'cpu' });
  });

  test('a photo opens, is edited with progress, and is saved', async () => {
    const { driver } = program;
    const photo = path.join(home.root, 'beach photo.png');
    fs.writeFileSync(photo, picture(160, 120));
    await chooseInDialog(program.pid, () => driver.executeScript(`window.__picked =
      window.__CEDAR_INTERNALS__.invoke('plugin:dialog|open',
      { options: { title: 'Open a photo', filters: [{ name: 'Images', extensions: ['png', 'jpg'] }] } })`), photo);
    const picked = await driver.executeScript('return window.__picked');
    assert.equal(picked, photo);

    const openId = await invoke(driver, 'open_image', { path: picked });
    const opened = await eventOf(driver, 'edit:opened', openId);
    const view = path.join(localFolder(home), 'view');
    assert.deepEqual(opened, { id: openId, ok: true, previewPath: path.join(view, `${openId}.png`) });
    assert.equal(await showPreview(driver, opened.previewPath), 160);
    await screenshot(driver, 'edit-opened');

    const editId = await invoke(driver, 'run_edit', { instruction: 'make the sky blue', maxSize: 64 });
    assert.ok(editId > openId);
    const done = await eventOf(driver, 'edit:done', editId);
    assert.deepEqual(done, { id: editId, ok: true, previewPath: path.join(view, `${editId + 2 ** 40}.png`) });
    const progress = await eventsOf(driver, 'edit:progress', editId);
    assert.deepEqual(progress.map((p) => p.label), ['Reading the image', 'Preparing', 'Loading the editor',
      'Generating', 'Generating', 'Generating', 'Generating', 'Finishing', 'Done']);
    assert.equal(progress[0].fraction, 0.05000000074505806, 'single precision, widened');
    assert.equal(progress.at(-1).fraction, 1);
    for (const [i, p] of progress.entries()) {
      assert.equal(p.fraction, Math.fround(p.fraction));
      if (i > 0) assert.ok(p.fraction > progress[i - 1].fraction);
    }
    const statuses = (await eventsOf(driver, 'edit:status')).map((s) => `${s.state}|${s.message}|${s.device}`);
    assert.deepEqual(statuses.slice(-2), ['busy|Editing\u2026|cpu', 'ready|Ready|cpu']);
    assert.equal(await showPreview(driver, done.previewPath), 64);
    await screenshot(driver, 'edit-result');

    const dest = path.join(home.root, 'edited.png');
    const saveId = await invoke(driver, 'save_image', { dest });
    assert.deepEqual(await eventOf(driver, 'edit:saved', saveId), { dest, id: saveId, ok: true });
    assert.deepEqual(pngSize(fs.readFileSync(dest)), { width: 64, height: 48 });
  });

  test('a batch edits every picture it can read and reports the one it cannot', async () => {
    const { driver } = program;
    const out = path.join(home.root, 'batch out');
    fs.mkdirSync(out);
    const paths = ['one.png', 'two.png', 'broken.png'].map((name) => path.join(home.root, name));
    fs.writeFileSync(paths[0], picture(80, 60));
    fs.writeFileSync(paths[1], picture(60, 80));
    fs.writeFileSync(paths[2], 'not a picture');
    const id = await invoke(driver, 'run_batch', { paths, instruction: 'warmer light', maxSize: 48, outDir: out });
    assert.deepEqual(await eventOf(driver, 'edit:batch-done', id), { cancelled: false, done: 2, failed: 1, id, total: 3 });
    const ends = (await eventsOf(driver, 'edit:batch-progress', id)).filter((p) => p.state !== 'working');
    assert.deepEqual(ends.map((p) => [p.index, p.state, p.dest]), [
      [0, 'done', path.join(out, 'one-edited.png')],
      [1, 'done', path.join(out, 'two-edited.png')],
      [2, 'error', undefined],
    ]);
    assert.equal(ends[2].path, paths[2]);
    assert.ok(ends[2].error.length > 0);
    assert.deepEqual(pngSize(fs.readFileSync(path.join(out, 'one-edited.png'))), { width: 48, height: 32 });
    assert.deepEqual(pngSize(fs.readFileSync(path.join(out, 'two-edited.png'))), { width: 32, height: 48 });
    const statuses = (await eventsOf(driver, 'edit:status')).map((s) => `${s.state}|${s.message}`);
    await waitFor(async () => (await invoke(driver, 'get_status')).state === 'ready', 'the end of the batch');
    assert.ok(statuses.includes('busy|Batch editing\u2026'));
    await screenshot(driver, 'edit-after-batch');
  });
});
