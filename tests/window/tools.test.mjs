// The tools commands and the tools worker in the real program, driven from the page the
// way the Tools tab drives them: previews, runs over real files, refusals and cancelling.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { freshHome, inPage, invoke, localFolder, rejection, screenshot, startProgram } from './harness.mjs';
import { png, recordToolsEvents, standInUpscalers, toolsEvent, toolsEventsOf } from './tools_support.mjs';

const gradient = (x, y) => [x % 256, y % 256, (x + y) % 256, 255];

describe('the tools in the window', () => {
  let home, program;
  const folder = (name) => {
    const dir = path.join(home.root, name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  };

  before(async () => {
    home = freshHome();
    const models = standInUpscalers(path.join(home.root, 'upscalers'));
    program = await startProgram(home, { EDIT_TOOLS_MODEL_DIR: models, EDIT_CPU: '1' });
    await recordToolsEvents(program.driver);
  });
  after(async () => {
    await program?.stop();
  });

  test('a preview lands in the view folder, keeps its alpha and is shown by the page', async () => {
    const { driver } = program;
    const photo = path.join(folder('preview'), 'photo.png');
    fs.writeFileSync(photo, png(40, 30, (x, y) => [x * 6, y * 8, 128, x < 20 ? 255 : 96]));
    const id = await invoke(driver, 'preview_tools', { path: photo, ops: [{ kind: 'upscale', scale: 2 }] });
    const file = path.join(localFolder(home), 'view', `tools-${id}.png`);
    assert.deepEqual(await toolsEvent(driver, 'edit:tools-preview', id),
      { height: 60, id, ok: true, previewPath: file, width: 80 });
    assert.equal(fs.readFileSync(file)[25], 6, 'an RGBA PNG');
    const shown = await inPage(driver, `
      const img = Object.assign(new Image(), { id: 'tools-preview', src: window.__CEDAR_INTERNALS__.convertFileSrc(a[0]) });
      img.style.cssText = 'position:fixed;left:20px;top:120px;width:320px;background:#c33;z-index:9';
      document.body.append(img);
      return await new Promise((resolve) => { img.onload = () => resolve(img.naturalWidth); img.onerror = () => resolve('refused'); });`,
    file);
    assert.equal(shown, 80);
    await screenshot(driver, 'tools-preview');
    await inPage(driver, "document.getElementById('tools-preview').remove();");
    assert.deepEqual((await toolsEventsOf(driver, id)).map((e) => e.event), ['edit:tools-preview'],
      'a preview sends no progress');
  });

  test('a run writes one new file per readable picture and reports each', async () => {
    const { driver } = program;
    const dir = folder('run');
    const sources = ['first.png', 'missing.png', 'second.png'].map((name) => path.join(dir, name));
    fs.writeFileSync(sources[0], png(6, 4, gradient));
    fs.writeFileSync(sources[2], png(3, 5, gradient));
    const request = { paths: sources, ops: [{ kind: 'rotate', degrees: 90 }, { kind: 'trim' }],
      output: { format: 'jpeg', suffix: '' } };
    const id = await invoke(driver, 'run_tools', request);
    // The upscaler the preview opened stays with the worker, so the run names its device.
    assert.deepEqual(await toolsEvent(driver, 'edit:tools-done', id),
      { cancelled: false, device: 'cpu', done: 2, failed: 1, id, outDir: dir, total: 3 });
    const items = (await toolsEventsOf(driver, id)).filter((e) => e.event === 'edit:tools-progress')
      .map(({ payload: p }) => [p.index, p.state, p.fraction ?? p.dest ?? p.error, p.label, p.total]);
    assert.deepEqual(items, [
      [0, 'working', 0, 'Rotating', 3], [0, 'working', 0.5, 'Trimming borders', 3],
      [0, 'done', path.join(dir, 'first.jpg'), undefined, 3],
      [1, 'error', `open ${sources[1]}: No such file or directory (os error 2)`, undefined, 3],
      [2, 'working', 0, 'Rotating', 3], [2, 'working', 0.5, 'Trimming borders', 3],
      [2, 'done', path.join(dir, 'second.jpg'), undefined, 3],
    ]);
    const written = fs.readFileSync(path.join(dir, 'first.jpg'));
    assert.deepEqual([...written.subarray(0, 3)], [0xff, 0xd8, 0xff]);

    // The same run again finds its names taken and leaves the first results alone.
    const again = await invoke(driver, 'run_tools', { ...request, paths: [sources[0]] });
    assert.equal((await toolsEvent(driver, 'edit:tools-done', again)).done, 1);
    assert.ok(fs.existsSync(path.join(dir, 'first-2.jpg')));
    assert.deepEqual(fs.readFileSync(path.join(dir, 'first.jpg')), written);
  });

  test('the commands refuse what the worker must never see', async () => {
    const { driver } = program;
    assert.equal(await rejection(driver, 'run_tools', { paths: [], ops: [], output: {} }), 'Add at least one image');
    assert.equal(await rejection(driver, 'run_tools', { paths: [], ops: [], output: { format: 'jpg' } }),
      'invalid args `output` for command `run_tools`: unknown variant `jpg`, expected one of `png`, `jpeg`, `webp`, `svg`');
    assert.equal(await rejection(driver, 'preview_tools', { path: 'a.png', ops: [{ kind: 'blur' }] }),
      'invalid args `ops` for command `preview_tools`: unknown variant `blur`, expected one of `straighten`, `trim`, '
      + '`crop`, `resize`, `upscale`, `shadow`, `background`, `watermark`, `adjust`, `rotate`');
    assert.equal(await rejection(driver, 'preview_tools', { path: 'a.png' }),
      'command preview_tools missing required key ops');
    assert.equal(await invoke(driver, 'cancel_tools'), null);
  });

  test('cancel_tools stops a run at the next upscaler tile', async () => {
    const { driver } = program;
    const dir = folder('cancel');
    const sources = ['big.png', 'after.png'].map((name) => path.join(dir, name));
    fs.writeFileSync(sources[0], png(2000, 1500, gradient));
    fs.writeFileSync(sources[1], png(8, 8, gradient));
    // The page cancels as soon as it sees the upscaler at work, as the Cancel button would.
    await inPage(driver, `
      const internals = window.__CEDAR_INTERNALS__;
      const handler = internals.transformCallback((m) => {
        if (m.payload.label === 'Upscaling' && !window.__cancelSent) {
          window.__cancelSent = true;
          internals.invoke('cancel_tools');
        }
      });
      await internals.invoke('plugin:event|listen', { event: 'edit:tools-progress', target: { kind: 'Any' }, handler });`);
    const id = await invoke(driver, 'run_tools',
      { paths: sources, ops: [{ kind: 'upscale', scale: 2 }], output: { format: 'png' } });
    assert.deepEqual(await toolsEvent(driver, 'edit:tools-done', id),
      { cancelled: true, device: 'cpu', done: 0, failed: 0, id, outDir: null, total: 2 });
    const items = (await toolsEventsOf(driver, id)).filter((e) => e.event === 'edit:tools-progress');
    assert.ok(items.every((e) => e.payload.index === 0 && e.payload.state === 'working'), 'no item event');
    assert.ok(items.length < 63, `${items.length} reports: stopped before the last of 63 tiles`);
    assert.deepEqual(fs.readdirSync(dir).sort(), ['after.png', 'big.png']);
  });
});
