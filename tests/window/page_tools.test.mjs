// The Tools tab against the real program: files from the real dialog and a real drop,
// two operations switched on, a preview, a run that writes its files beside the pictures,
// the output folder opened, the settings kept over a restart, and the upscaler set
// downloaded from a loopback server through the upscale card.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  chooseInDialog, dropFiles, freshHome, inPage, installOpenerRecorder, startProgram, waitFor,
} from './harness.mjs';
import { sparseFiles, startFileServer } from './downloads_support.mjs';
import { click, pictureWidths, settledStatus, shootBothSizes, tab, text, waitForText } from './page_support.mjs';
import { png } from './tools_support.mjs';

const upscalers = { 'realesr_general_x4v3.onnx': 4944804, 'realesrgan_x4plus.onnx': 68656254 };

// A 60 x 40 picture: a plain white frame of 5 px around a coloured middle, so trimming
// leaves 50 x 30 and halving then 25 x 15.
const framed = (rgb) => png(60, 40, (x, y) => (x < 5 || y < 5 || x >= 55 || y >= 35 ? [255, 255, 255, 255] : [...rgb, 255]));
const pngWidth = (file) => fs.readFileSync(file).readUInt32BE(16);

const cardsOn = (driver) =>
  inPage(driver, 'return [...document.querySelectorAll(".op-card.on")].map((c) => c.dataset.kind);');

async function toggleCard(driver, kind) {
  await driver.findElement(By.css(`.op-card[data-kind=${kind}] .op-toggle input`)).click();
}

async function unfold(driver, kind) {
  await driver.findElement(By.css(`.op-card[data-kind=${kind}] .chev`)).click();
}

// Picks an option of the select whose caption starts with `caption`, as a user's pick does.
async function choose(driver, scope, caption, value) {
  await inPage(driver, `
    const opt = [...document.querySelectorAll(a[0] + ' .opt')].find((o) => o.querySelector('span')?.textContent.startsWith(a[1]));
    const select = opt.querySelector('select');
    select.value = a[2];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, scope, caption, value);
}

describe('the Tools tab in the window', () => {
  let home, program, driver, server, opener, pictures;

  const start = async () => {
    program = await startProgram(home, { CEDARLUME_MODEL_HOST: server.url });
    driver = program.driver;
    await settledStatus(driver);
    await tab(driver, 'Tools');
  };

  before(async () => {
    home = freshHome();
    // Already set up, so no first-run wizard covers the tab.
    fs.mkdirSync(path.join(home.config, 'com.cedarlume.edit'), { recursive: true });
    fs.writeFileSync(path.join(home.config, 'com.cedarlume.edit', 'onboarded'), '1');
    sparseFiles(path.join(home.root, 'host', 'models', 'restore'), upscalers);
    server = await startFileServer(path.join(home.root, 'host'));
    opener = installOpenerRecorder(home);
    pictures = path.join(home.root, 'pictures');
    fs.mkdirSync(pictures);
    fs.writeFileSync(path.join(pictures, 'shop.png'), framed([200, 40, 40]));
    fs.writeFileSync(path.join(pictures, 'desk.png'), framed([40, 40, 200]));
    fs.writeFileSync(path.join(pictures, 'notes.txt'), 'not a picture');
    await start();
  });
  after(async () => {
    await program?.stop();
    server?.stop();
  });

  test('adds files, previews and runs trim and resize, and opens the output folder', async () => {
    const [shop, desk, notes] = ['shop.png', 'desk.png', 'notes.txt'].map((name) => path.join(pictures, name));
    await chooseInDialog(program.pid, () => click(driver, '.tools-left button', 'Add images…'), shop);
    await dropFiles([desk, notes, shop]);
    await waitForText(driver, '.tools-left .tsec-head .plabel', '2 selected');
    assert.deepEqual(await inPage(driver, 'return [...document.querySelectorAll(".files .fname")].map((e) => e.textContent);'),
      ['shop.png', 'desk.png']);
    await waitFor(() => inPage(driver, 'return !!document.querySelector(".tools-right img[alt=original]");'), 'the source view');
    assert.deepEqual(await pictureWidths(driver, '.tools-right img[alt=original]'), [60]);

    await toggleCard(driver, 'trim');
    await toggleCard(driver, 'resize');
    await unfold(driver, 'resize');
    await choose(driver, '.op-card[data-kind=resize]', 'Mode', 'percent');
    assert.deepEqual(await cardsOn(driver), ['straighten', 'trim', 'resize']);
    await waitForText(driver, '.tsec:nth-child(2) .tsec-head .plabel', '3 on');

    await click(driver, 'footer.tools-foot button', 'Preview');
    await waitFor(() => inPage(driver, 'return !!document.querySelector(".tools-right img[alt=preview]");'), 'the preview',
      60000);
    assert.deepEqual(await pictureWidths(driver, '.tools-right img[alt=preview]'), [25]);

    await click(driver, 'footer.tools-foot button', 'Run on 2 images');
    await waitForText(driver, 'footer.tools-foot .plabel', 'Finished: 2 saved', 60000);
    assert.deepEqual(await inPage(driver, 'return [...document.querySelectorAll(".files .fstate")].map((e) => e.textContent);'),
      ['✓', '✓']);
    for (const name of ['shop-edited.png', 'desk-edited.png']) assert.equal(pngWidth(path.join(pictures, name)), 25);
    await shootBothSizes(driver, 'tools-after-run');

    await click(driver, 'footer.tools-foot button', 'Open output folder');
    const [opened] = await opener.waitFor(1);
    assert.match(opened, new RegExp(`${pictures.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/?$`));
  });

  test('keeps the settings over a restart and downloads the upscaler set from the upscale card', async () => {
    await program.stop();
    await start();
    assert.deepEqual(await cardsOn(driver), ['straighten', 'trim', 'resize']);
    await unfold(driver, 'resize');
    assert.equal(await inPage(driver, 'return document.querySelector(".op-card[data-kind=resize] select").value;'), 'percent');

    await unfold(driver, 'upscale');
    await waitForText(driver, '.tmodels button', 'Download upscaler models (74 MB)');
    await shootBothSizes(driver, 'tools-cards-open');
    await click(driver, '.tmodels button', 'Download upscaler models (74 MB)');
    await waitFor(() => inPage(driver, 'return !document.querySelector(".tmodels");'), 'the upscaler set to arrive', 120000);
    assert.equal(await text(driver, '.op-card[data-kind=upscale] .op-body .hint'),
      'Real-ESRGAN adds detail while making the picture 2 or 4 times larger. Needs the upscaler models.');
    for (const [name, size] of Object.entries(upscalers)) {
      assert.equal(fs.statSync(path.join(home.data, 'com.cedarlume.edit', 'models', 'tools', name)).size, size);
    }
  });
});
