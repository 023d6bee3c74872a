// The Tools tab against the real program: files from the real dialog and a real drop,
// trim, resize and watermark switched on, a preview, two runs that write and number their
// files beside the pictures, the output folder opened, the settings and the page's storage
// kept over a restart, and the upscaler set downloaded from a loopback server through the
// upscale card, cancelled while the host stalls and resumed.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  chooseInDialog, dropFiles, inPage, installOpenerRecorder, localFolder, onboardedHome, startProgram, waitFor,
} from './harness.mjs';
import { sparseFiles, startFileServer } from './downloads_support.mjs';
import {
  click, clickOn, onFresh, pictureWidths, settledStatus, shootBothSizes, shownFile, tab, text, waitForText, xClick,
} from './page_support.mjs';
import { png, readPng } from './tools_support.mjs';

const upscalers = { 'realesr_general_x4v3.onnx': 4944804, 'realesrgan_x4plus.onnx': 68656254 };

// A 240 x 160 picture: a plain white frame of 20 px around a middle of one colour, so
// trimming leaves 200 x 120 and halving then 100 x 60, all of that colour but the watermark.
const framed = (rgb) =>
  png(240, 160, (x, y) => (x < 20 || y < 20 || x >= 220 || y >= 140 ? [255, 255, 255, 255] : [...rgb, 255]));
const pngWidth = (file) => fs.readFileSync(file).readUInt32BE(16);

// The box around the pixels of a decoded picture that differ from `rgb`, or null.
function markedBox({ width, height, channels, pixels }, rgb) {
  let box = null;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = (y * width + x) * channels;
      if (rgb.every((v, c) => pixels[at + c] === v)) continue;
      box = box ?? { left: x, top: y, right: x, bottom: y };
      Object.assign(box, { left: Math.min(box.left, x), right: Math.max(box.right, x), bottom: y });
    }
  }
  return box;
}

// The watermark lies in the bottom right quarter, and nothing else differs from the middle.
function assertWatermarked(file, rgb) {
  const picture = readPng(fs.readFileSync(file));
  assert.deepEqual([picture.width, picture.height], [100, 60], file);
  const box = markedBox(picture, rgb);
  assert.ok(box && box.left >= 50 && box.top >= 30, `${file}: marked ${JSON.stringify(box)}`);
  return picture;
}

const cardsOn = (driver) =>
  inPage(driver, 'return [...document.querySelectorAll(".op-card.on")].map((c) => c.dataset.kind);');

async function toggleCard(driver, kind) {
  await clickOn(driver, `.op-card[data-kind=${kind}] .op-toggle input`);
}

async function unfold(driver, kind) {
  await clickOn(driver, `.op-card[data-kind=${kind}] .chev`);
}

// Picks an option of the select whose caption starts with `caption`, as a user's pick does.
async function choose(driver, scope, caption, value) {
  await inPage(driver, `
    const opt = [...document.querySelectorAll(a[0] + ' .opt')].find((o) => o.querySelector('span')?.textContent.startsWith(a[1]));
    const select = opt.querySelector('select');
    select.value = a[2];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, scope, caption, value);
}

// Types `typed` over the content of the box whose caption is `caption`, as a user does.
async function typeIntoBox(driver, scope, caption, typed) {
  const find = async () => {
    for (const opt of await driver.findElements(By.css(`${scope} .opt`))) {
      if ((await opt.findElement(By.css('span')).getText()) === caption) return opt.findElement(By.css('input'));
    }
    throw new Error(`no box ${caption} in ${scope}`);
  };
  await onFresh(find, async (box) => {
    await box.clear();
    await box.sendKeys(typed);
  });
}

const storedEntries = (driver) => inPage(driver, 'return Object.entries(localStorage).sort();');

describe('the Tools tab in the window', () => {
  let home, program, driver, server, opener, pictures;

  const start = async () => {
    program = await startProgram(home, { CEDARLUME_MODEL_HOST: server.url });
    driver = program.driver;
    await settledStatus(driver);
    await tab(driver, 'Tools');
  };

  before(async () => {
    home = onboardedHome();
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

  test('adds files, previews and runs trim, resize and watermark, names the files, opens the output folder', async () => {
    const [shop, desk, notes] = ['shop.png', 'desk.png', 'notes.txt'].map((name) => path.join(pictures, name));
    await chooseInDialog(program.pid, () => click(driver, '.tools-left button', 'Add images…'), shop);
    await dropFiles([desk, notes, shop]);
    await waitForText(driver, '.tools-left .tsec-head .plabel', '2 selected');
    assert.deepEqual(await inPage(driver, 'return [...document.querySelectorAll(".files .fname")].map((e) => e.textContent);'),
      ['shop.png', 'desk.png']);
    await waitFor(() => inPage(driver, 'return !!document.querySelector(".tools-right img[alt=original]");'), 'the source view');
    assert.deepEqual(await pictureWidths(driver, '.tools-right img[alt=original]'), [240]);

    for (const kind of ['trim', 'resize', 'watermark']) await toggleCard(driver, kind);
    await unfold(driver, 'resize');
    await choose(driver, '.op-card[data-kind=resize]', 'Mode', 'percent');
    await unfold(driver, 'watermark');
    const watermark = '.op-card[data-kind=watermark]';
    await typeIntoBox(driver, watermark, 'Text', 'C');
    await typeIntoBox(driver, watermark, 'Size (px)', '16');
    await typeIntoBox(driver, watermark, 'Margin (px)', '4');
    assert.deepEqual(await cardsOn(driver), ['straighten', 'trim', 'resize', 'watermark']);
    await waitForText(driver, '.tsec:nth-child(2) .tsec-head .plabel', '4 on');

    // A person's click: with the settings column scrolled down, WebKit's driver sometimes
    // routes its own synthetic click into the column, to a box that no longer lies there.
    await xClick(program, 'footer.tools-foot button', 'Preview');
    await waitFor(() => inPage(driver, 'return !!document.querySelector(".tools-right img[alt=preview]");'), 'the preview',
      60000);
    assert.deepEqual(await pictureWidths(driver, '.tools-right img[alt=preview]'), [100]);
    const preview = assertWatermarked(await shownFile(driver, '.tools-right img[alt=preview]'), [200, 40, 40]);

    await click(driver, 'footer.tools-foot button', 'Run on 2 images');
    await waitForText(driver, 'footer.tools-foot .plabel', 'Finished: 2 saved', 60000);
    assert.deepEqual(await inPage(driver, 'return [...document.querySelectorAll(".files .fstate")].map((e) => e.textContent);'),
      ['✓', '✓']);
    const written = assertWatermarked(path.join(pictures, 'shop-edited.png'), [200, 40, 40]);
    assert.ok(written.channels === preview.channels && written.pixels.equals(preview.pixels),
      'the run writes what the preview showed');
    assertWatermarked(path.join(pictures, 'desk-edited.png'), [40, 40, 200]);

    // A second run keeps the first run's files and numbers its own.
    await click(driver, 'footer.tools-foot button', 'Run on 2 images');
    await waitForText(driver, 'footer.tools-foot .plabel', 'Finished: 2 saved', 60000);
    assert.deepEqual(fs.readdirSync(pictures).sort(), ['desk-edited-2.png', 'desk-edited.png', 'desk.png', 'notes.txt',
      'shop-edited-2.png', 'shop-edited.png', 'shop.png']);
    assert.equal(pngWidth(path.join(pictures, 'shop-edited-2.png')), 100);

    await click(driver, 'footer.tools-foot button', 'Open output folder');
    const [opened] = await opener.waitFor(1);
    assert.match(opened, new RegExp(`${pictures.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/?$`));
    await shootBothSizes(driver, 'tools-after-run');
  });

  test('keeps the settings and the page storage over a restart', async () => {
    const stored = await storedEntries(driver);
    assert.deepEqual(stored.map(([key]) => key), ['tools-settings-v1']);
    await program.stop();
    await start();
    assert.deepEqual(await storedEntries(driver), stored);
    assert.deepEqual(await cardsOn(driver), ['straighten', 'trim', 'resize', 'watermark']);
    // The cards' folding and the picture list belong to one page's life.
    assert.equal(await inPage(driver, 'return document.querySelectorAll(".op-card .op-body").length;'), 0);
    await waitForText(driver, '.tools-left .tsec-head .plabel', 'Drop images here or add them');
    await unfold(driver, 'resize');
    await unfold(driver, 'watermark');
    assert.deepEqual(await inPage(driver, `return [
      document.querySelector('.op-card[data-kind=resize] select').value,
      ...[...document.querySelectorAll('.op-card[data-kind=watermark] input:not([type=checkbox])')].map((i) => i.value)];`),
    ['percent', 'C', '16', '#ffffff', '4', '50']);
    await shootBothSizes(driver, 'tools-after-restart');
  });

  test('downloads the upscaler set from the upscale card, cancelled and resumed', async () => {
    const folder = path.join(localFolder(home), 'models', 'tools');
    const [fast, quality] = Object.keys(upscalers);
    const requestsFor = (name) => server.requests().filter((r) => r.request_line.includes(name));
    await unfold(driver, 'upscale');
    await waitForText(driver, '.tmodels button', 'Download upscaler models (74 MB)');

    // The host stalls in the middle of the second file until the user has cancelled.
    const held = 400000;
    server.setFaults({ [`/models/restore/${quality}`]: { hold_after: held } });
    await click(driver, '.tmodels button', 'Download upscaler models (74 MB)');
    await server.held();
    await waitFor(async () => fs.statSync(path.join(folder, `${quality}.part`), { throwIfNoEntry: false })?.size === held,
      'the partial file');
    await waitForText(driver, '.tmodels .plabel', /^\d+ \/ (…|74) MB$/);
    await click(driver, '.tmodels button', 'Cancel');
    server.release();
    await waitForText(driver, '.tmodels .err', 'download cancelled');
    await waitForText(driver, '.tmodels button', 'Download upscaler models (74 MB)');
    assert.equal(fs.statSync(path.join(folder, fast)).size, upscalers[fast]);
    assert.equal(fs.statSync(path.join(folder, `${quality}.part`)).size, held, 'the partial file keeps what arrived');
    await shootBothSizes(driver, 'tools-upscaler-cancelled');

    server.setFaults({});
    await click(driver, '.tmodels button', 'Download upscaler models (74 MB)');
    await waitFor(() => inPage(driver, 'return !document.querySelector(".tmodels");'), 'the upscaler set to arrive', 120000);
    assert.equal(await text(driver, '.op-card[data-kind=upscale] .op-body .hint'),
      'Real-ESRGAN adds detail while making the picture 2 or 4 times larger. Needs the upscaler models.');
    for (const [name, size] of Object.entries(upscalers)) assert.equal(fs.statSync(path.join(folder, name)).size, size);
    assert.deepEqual(fs.readdirSync(folder).sort(), Object.keys(upscalers).sort());
    // The complete file is not asked for again; the partial one only for its rest.
    assert.equal(requestsFor(fast).length, 1);
    assert.deepEqual(requestsFor(quality).map((r) => r.headers.find(([name]) => name === 'Range')?.[1] ?? null),
      [null, `bytes=${held}-`]);
    await shootBothSizes(driver, 'tools-upscaler-arrived');
  });
});
