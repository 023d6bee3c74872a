// The page's flows against the real program: an edit in high quality with the stand-in
// models from the real file dialog to the saved PNG, a batch of dropped files into a folder
// from the real dialog and a longer batch cancelled, and the model download screen of a
// program without models.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  chooseInDialog, dropFiles, freshHome, inPage, localFolder, onboardedHome, startProgram, waitFor,
} from './harness.mjs';
import {
  alerts, click, clickOn, gradientPng, isPng, pictureWidths, settledStatus, shootBothSizes, shows, shownFile,
  startWithStandInModels, tab, text, typeInto, waitForText,
} from './page_support.mjs';
import { readPng } from './tools_support.mjs';
import { editorModelSizes, startEndlessHost } from './downloads_support.mjs';

// Every label the page's progress block shows from now on, and whether the footer's Open,
// High quality and Edit stayed disabled the whole time the block was shown.
const watchProgress = (driver) =>
  inPage(driver, `
    window.__progress = [];
    window.__lockedWhileBusy = true;
    new MutationObserver(() => {
      const label = document.querySelector('main .progress .plabel');
      if (!label) return;
      if (window.__progress.at(-1) !== label.textContent) window.__progress.push(label.textContent);
      const locked = [...document.querySelectorAll('footer button:not(.secondary), footer .hq input')]
        .concat([...document.querySelectorAll('footer button')].filter((b) => b.textContent === 'Open…'));
      window.__lockedWhileBusy &&= locked.length === 3 && locked.every((control) => control.disabled);
    }).observe(document.querySelector('main'), { subtree: true, childList: true, characterData: true });`);

// Every row of the batch list as [name, mark state, mark text].
const batchRows = (driver) =>
  inPage(driver, `return [...document.querySelectorAll('.batch .files li')].map((row) =>
    [row.querySelector('.fname').textContent, row.querySelector('.fstate').dataset.state,
     row.querySelector('.fstate').textContent]);`);

// The fill width of the progress bar inside `scope`, as its style holds it.
const fillWidth = (driver, scope) => inPage(driver, 'return document.querySelector(a[0] + " .fill").style.width;', scope);

describe('the page with the stand-in models', () => {
  let home, program, driver;

  before(async () => {
    home = freshHome();
    program = await startWithStandInModels(home);
    driver = program.driver;
  });
  after(async () => {
    await program?.stop();
  });

  test('open through the file dialog, edit in high quality, watch the progress, see the result, save it', async () => {
    const source = path.join(home.root, 'street.png');
    const saved = path.join(home.root, 'street winter.png');
    fs.writeFileSync(source, gradientPng(96, 64, [120, 200, 90]));
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);

    await chooseInDialog(program.pid, () => click(driver, 'footer button', 'Open…'), source);
    await shows(driver, 'main .pane img[alt=source]');
    assert.deepEqual(await pictureWidths(driver, 'main .pane img[alt=source]'), [96]);
    assert.equal(await text(driver, 'main .pane:nth-child(2)'), 'Edited result');

    await typeInto(driver, 'footer input[type=text]', 'make it winter');
    await clickOn(driver, 'footer .hq input[type=checkbox]');
    assert.equal(await inPage(driver, 'return document.querySelector("footer .hq input").checked;'), true);
    await watchProgress(driver);
    await click(driver, 'footer button', 'Edit');
    await shows(driver, 'main .pane img[alt=edited]');
    const seen = await inPage(driver, 'return window.__progress;');
    assert.equal(await inPage(driver, 'return window.__lockedWhileBusy;'), true);
    assert.ok(seen.some((label) => /^(Starting|Generating) · \d+%$/.test(label)), JSON.stringify(seen));
    assert.ok(seen.every((label) => /^[A-Za-z ]* · \d+%$/.test(label)), JSON.stringify(seen));
    await waitForText(driver, 'header .status', 'Ready · cpu');
    // High quality edits at 1536 on the long side; without it the result would be 1024 wide.
    assert.deepEqual(await pictureWidths(driver, 'main .pane img[alt=edited]'), [1536]);
    const shown = await shownFile(driver, 'main .pane img[alt=edited]');
    assert.equal(path.dirname(shown), path.join(localFolder(home), 'view'));

    await chooseInDialog(program.pid, () => click(driver, 'footer button', 'Save…'), saved);
    await waitFor(async () => fs.existsSync(saved) && fs.statSync(saved).size > 0, 'the saved file');
    assert.ok(isPng(saved));
    const [file, result] = [saved, shown].map((name) => readPng(fs.readFileSync(name)));
    assert.deepEqual([file.width, file.height, file.channels], [1536, 1024, 3]);
    assert.ok(file.pixels.equals(result.pixels), 'the saved file holds the result the page shows');
    assert.deepEqual(await alerts(driver), []);
    await shootBothSizes(driver, 'flow-edit-saved');
  });

  test('a batch of two dropped pictures into a chosen folder, then a longer one cancelled', async () => {
    const out = path.join(home.root, 'batch out');
    fs.mkdirSync(out);
    const files = ['first.png', 'second.jpg.png', 'readme.txt'].map((name) => path.join(home.root, name));
    for (const file of files) fs.writeFileSync(file, gradientPng(48, 48, [200, 90, 160]));

    await tab(driver, 'Batch');
    await dropFiles(files);
    await waitForText(driver, '.batch .files', /second\.jpg\.png/);
    // The text file is left out without a word.
    assert.deepEqual(await batchRows(driver), [['first.png', 'queued', ''], ['second.jpg.png', 'queued', '']]);
    assert.equal(await inPage(driver, 'return document.querySelector(".batch .track, .batch .plabel");'), null);
    await chooseInDialog(program.pid, () => click(driver, '.batch button', 'Output folder…'), out, { folder: true });
    await waitForText(driver, '.batch .outdir', out);
    await typeInto(driver, '.batch input[type=text]', 'make it winter');
    await click(driver, '.batch button', 'Run batch (2)');
    await waitForText(driver, '.batch .plabel', 'Finished: 2 edited', 120000);
    assert.deepEqual(await batchRows(driver), [['first.png', 'done', '✓'], ['second.jpg.png', 'done', '✓']]);
    assert.equal(await fillWidth(driver, '.batch'), '100%');
    assert.deepEqual(fs.readdirSync(out).sort(), ['first-edited.png', 'second.jpg-edited.png']);
    assert.ok(isPng(path.join(out, 'first-edited.png')));
    await shootBothSizes(driver, 'flow-batch');

    // Four more pictures make a run long enough to cancel after its first file.
    const more = ['third', 'fourth', 'fifth', 'sixth'].map((name) => path.join(home.root, `${name}.png`));
    for (const file of more) fs.writeFileSync(file, gradientPng(64, 48, [90, 160, 200]));
    await dropFiles(more);
    await waitForText(driver, '.batch button:not(.secondary)', 'Run batch (6)');
    for (const name of fs.readdirSync(out)) fs.rmSync(path.join(out, name));
    await click(driver, '.batch button', 'Run batch (6)');
    await waitFor(async () => (await batchRows(driver)).some(([, state]) => state !== 'queued'), 'the run to begin');
    assert.equal(await text(driver, 'header .status'), 'Batch editing… · cpu');
    await click(driver, '.batch button', 'Cancel');
    await waitForText(driver, '.batch .plabel', /^Cancelled\. \d of 6 finished$/, 60000);

    const rows = await batchRows(driver);
    const finished = Number((await text(driver, '.batch .plabel')).split(' ')[1]);
    assert.ok(finished >= 1 && finished < 6, `${finished} files were finished`);
    // The file being edited is finished; the files the run did not come to keep no mark
    // and no output.
    assert.deepEqual(rows.map(([, state]) => state),
      [...Array(finished).fill('done'), ...Array(6 - finished).fill('queued')]);
    const stems = ['first', 'second.jpg', 'third', 'fourth', 'fifth', 'sixth'];
    assert.deepEqual(fs.readdirSync(out).sort(), stems.slice(0, finished).map((stem) => `${stem}-edited.png`).sort());
    assert.equal(await fillWidth(driver, '.batch'), `${Math.round((finished / 6) * 100)}%`);
    assert.equal(await inPage(driver, 'return document.querySelectorAll(".batch .files button.tiny").length;'), 6);
    await waitForText(driver, 'header .status', 'Ready · cpu');
    await shootBothSizes(driver, 'flow-batch-cancelled');
    await tab(driver, 'Edit');
  });
});

// Every editor model file but the one still missing, complete and sparse, as an earlier
// attempt would have left them; the missing one is served at its full size but slowly, so
// the download runs until it is cancelled.
const missingFile = 'dit.onnx.data';
const earlierAttempt = Object.entries(editorModelSizes).filter(([name]) => name !== missingFile);

describe('the page without models', () => {
  let home, program, driver, host;

  before(async () => {
    // Past its first run, so the setup wizard does not cover the download screen.
    home = onboardedHome();
    const models = path.join(localFolder(home), 'models', 'edit');
    fs.mkdirSync(models, { recursive: true });
    for (const [name, size] of earlierAttempt) {
      fs.writeFileSync(path.join(models, name), '');
      fs.truncateSync(path.join(models, name), size);
    }
    host = await startEndlessHost({ [missingFile]: editorModelSizes[missingFile] });
    program = await startProgram(home, { CEDARLUME_MODEL_HOST: host.url });
    driver = program.driver;
    await settledStatus(driver);
  });
  after(async () => {
    await program?.stop();
    host?.close();
  });

  test('offers the download, shows it running with the files on disk counted, and cancels it', async () => {
    await waitForText(driver, 'header .status', 'Model download required');
    await waitForText(driver, 'main .download h2', 'One-time model download');
    await tab(driver, 'Tools');
    assert.equal(await inPage(driver, 'return document.querySelector("main .download");'), null);
    await tab(driver, 'Edit');

    await click(driver, 'main .download button', 'Download models (~17 GB)');
    await waitForText(driver, 'main .download .plabel', /^9\.8 \/ 17\.9 GB · 55%$/);
    await shootBothSizes(driver, 'flow-download-running');
    await click(driver, 'main .download button', 'Cancel');
    await waitForText(driver, 'main .download .err', 'Download failed: download cancelled');
    assert.equal(await inPage(driver, 'return document.querySelector("main .download .track");'), null);
    await shootBothSizes(driver, 'flow-download-cancelled');
  });
});

