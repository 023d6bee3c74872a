// The page's flows against the real program: an edit with the stand-in models from the
// real file dialog to the saved PNG, a batch of two dropped files, and the model download
// screen of a program without models. A flow whose program side is still being built
// skips itself and says which part it waits for.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { chooseInDialog, dropFiles, freshHome, inPage, localFolder, startProgram, waitFor } from './harness.mjs';
import {
  alerts, click, gradientPng, isPng, pictureWidths, recordAlerts, settledStatus,
  shootBothSizes, tab, text, waitForText,
} from './page_support.mjs';
import { standInModels } from './edit_support.mjs';

const shows = (driver, selector, timeoutMs = 120000) =>
  waitFor(() => inPage(driver, 'return document.querySelector(a[0]) !== null;', selector), selector, timeoutMs);

// Every label the page's progress block shows from now on.
const watchProgress = (driver) =>
  inPage(driver, `
    window.__progress = [];
    new MutationObserver(() => {
      const label = document.querySelector('main .progress .plabel');
      if (label && window.__progress.at(-1) !== label.textContent) window.__progress.push(label.textContent);
    }).observe(document.querySelector('main'), { subtree: true, childList: true, characterData: true });`);

describe('the page with the stand-in models', () => {
  let home, program, driver;

  before(async () => {
    assert.ok(fs.existsSync(path.join(standInModels, 'lm.onnx')), `no stand-in models in ${standInModels}`);
    home = freshHome();
    program = await startProgram(home, { EDIT_MODEL_DIR: standInModels });
    driver = program.driver;
    await settledStatus(driver);
    await recordAlerts(driver);
  });
  after(async () => {
    await program?.stop();
  });

  test('open through the file dialog, edit, watch the progress, see the result, save it', async () => {
    const source = path.join(home.root, 'street.png');
    const saved = path.join(home.root, 'street winter.png');
    fs.writeFileSync(source, gradientPng(96, 64, [120, 200, 90]));
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);

    await chooseInDialog(program.pid, () => click(driver, 'footer button', 'Open…'), source);
    await shows(driver, 'main .pane img[alt=source]');
    assert.deepEqual(await pictureWidths(driver, 'main .pane img[alt=source]'), [96]);
    assert.equal(await text(driver, 'main .pane:nth-child(2)'), 'Edited result');

    await driver.findElement(By.css('footer input[type=text]')).sendKeys('make it winter');
    await watchProgress(driver);
    await click(driver, 'footer button', 'Edit');
    await shows(driver, 'main .pane img[alt=edited]');
    const seen = await inPage(driver, 'return window.__progress;');
    assert.ok(seen.some((label) => /^(Starting|Generating) · \d+%$/.test(label)), JSON.stringify(seen));
    assert.ok(seen.every((label) => /^[A-Za-z ]* · \d+%$/.test(label)), JSON.stringify(seen));
    await waitForText(driver, 'header .status', 'Ready · cpu');
    assert.equal((await pictureWidths(driver, 'main .pane img[alt=edited]'))[0] > 0, true);
    await shootBothSizes(driver, 'flow-edit-result');

    await chooseInDialog(program.pid, () => click(driver, 'footer button', 'Save…'), saved);
    await waitFor(async () => fs.existsSync(saved) && fs.statSync(saved).size > 0, 'the saved file');
    assert.ok(isPng(saved));
    assert.deepEqual(await alerts(driver), []);
  });

  test('a batch of two dropped pictures into a chosen folder', async () => {
    const out = path.join(home.root, 'batch out');
    fs.mkdirSync(out);
    const files = ['first.png', 'second.jpg.png', 'readme.txt'].map((name) => path.join(home.root, name));
    for (const file of files) fs.writeFileSync(file, gradientPng(48, 48, [200, 90, 160]));

    await tab(driver, 'Batch');
    await dropFiles(files);
    await waitForText(driver, '.batch .files', /second\.jpg\.png/);
    await chooseInDialog(program.pid, () => click(driver, '.batch button', 'Output folder…'), out, { folder: true });
    await driver.findElement(By.css('.batch input[type=text]')).sendKeys('make it winter');
    await click(driver, '.batch button', 'Run batch (2)');
    await waitForText(driver, '.batch .plabel', 'Finished: 2 edited', 120000);
    assert.deepEqual(
      await inPage(driver, 'return [...document.querySelectorAll(".batch .fstate")].map((m) => m.dataset.state + m.textContent);'),
      ['done✓', 'done✓']);
    assert.deepEqual(fs.readdirSync(out).sort(), ['first-edited.png', 'second.jpg-edited.png']);
    assert.ok(isPng(path.join(out, 'first-edited.png')));
    await shootBothSizes(driver, 'flow-batch');
    await tab(driver, 'Edit');
  });
});

// Serves the one missing model file at its full size, but slowly, so the download runs
// until it is cancelled.
const missingFile = { name: 'dit.onnx.data', size: 8_042_691_584 };
function startTricklingHost() {
  const server = http.createServer((request, response) => {
    if (path.posix.basename(request.url) !== missingFile.name) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(missingFile.size) });
    const timer = setInterval(() => response.write(Buffer.alloc(64 * 1024)), 50);
    response.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      close: () => {
        server.closeAllConnections();
        server.close();
      },
    })));
}

// Every editor model file but the missing one, complete and sparse, as an earlier
// attempt would have left them.
const earlierAttempt = {
  'dit.onnx': 1_790_515, 'lm.onnx': 1_125_015, 'lm.onnx.data': 8_021_980_160, 'vision.onnx': 328_641,
  'vision.onnx.data': 825_976_830, 'vae_encoder.onnx': 1_409_138, 'vae_encoder.onnx.data': 97_106_688,
  'vae_decoder.onnx': 1_987_138, 'vae_decoder.onnx.data': 103_531_967, 'embed_tokens.f16.bin': 777_912_320,
  'vision_pos_embed.f16.bin': 4_718_592, 'vision_inv_freq.f32.bin': 64, 'rt_aux_meta.json': 1_247,
  'tokenizer.json': 7_032_403, LICENSE: 1_087,
};

describe('the page without models', () => {
  let home, program, driver, host;

  before(async () => {
    home = freshHome();
    const models = path.join(localFolder(home), 'models', 'edit');
    fs.mkdirSync(models, { recursive: true });
    for (const [name, size] of Object.entries(earlierAttempt)) {
      fs.writeFileSync(path.join(models, name), '');
      fs.truncateSync(path.join(models, name), size);
    }
    host = await startTricklingHost();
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

