// The first run of a program without models, in the real window: the setup wizard over the
// download screen, the editor set fetched from a loopback model host with its progress on
// the wizard, paused and resumed, and leaving the wizard writing the first-run marker and
// the settings.
//
// This flow runs partly here: the editor set has its real sizes (about 17.9 GB), which a
// test cannot download, so the download only runs until it is cancelled, and the ready
// program comes from a restart with the stand-in models named by EDIT_MODEL_DIR.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  freshHome, inPage, localFolder, recordEvents, recordedEvents, screenshot, startProgram, waitFor,
} from './harness.mjs';
import { sparseFiles, startFileServer } from './downloads_support.mjs';
import { standInModels } from './edit_support.mjs';
import { markerFile, settingsFile, startTricklingHost, wizardView } from './first_run_support.mjs';
import { click, clickOn, text, waitForText } from './page_support.mjs';

// The first two files of the editor set, at their real sizes; the download never gets
// further than the second.
const firstFiles = { 'dit.onnx': 1_790_515, 'dit.onnx.data': 8_042_691_584 };
const setBytes = 17_887_593_389;
const forward = (driver, caption) => click(driver, '.wizard .wiz-actions button', caption);

describe('the first run without models', () => {
  let home, server, host, program, driver;
  const models = () => path.join(localFolder(home), 'models', 'edit');
  // Progress of the editor set that has passed the first file, so bytes of the second
  // one are on disk.
  const pastFirstFile = () => waitFor(async () => (await recordedEvents(driver)).some(({ payload }) =>
    payload.total === setBytes && payload.received > firstFiles['dit.onnx']), 'progress past the first file', 30000);

  before(async () => {
    home = freshHome();
    sparseFiles(path.join(home.root, 'host', 'models', 'edit'), firstFiles);
    server = await startFileServer(path.join(home.root, 'host'));
    host = await startTricklingHost(server.url);
    program = await startProgram(home, { CEDARLUME_MODEL_HOST: host.url });
    driver = program.driver;
    await recordEvents(driver, ['model:progress']);
  });
  after(async () => {
    await program?.stop();
    host?.close();
    server?.stop();
  });

  test('the wizard starts the download, shows its progress, pauses it and records the first run', async () => {
    await waitForText(driver, 'header .status', 'Model download required', 60000);
    await waitForText(driver, '.wizard h3', 'Welcome to Cedarlume Edit');
    assert.equal(await text(driver, 'main .download h2'), 'One-time model download');
    // The user opts out of the statistics on the way.
    await clickOn(driver, '.wizard .pref input[type=checkbox]', 1);

    await forward(driver, 'Continue');
    assert.deepEqual(await wizardView(driver), {
      heading: 'One-time downloads',
      cards: [['about 17 GB · click to download', 'enabled'], ['about 70 MB · click to download', 'enabled']],
      row: null, note: null, actions: ['Back', 'Download and continue'],
    });
    await forward(driver, 'Download and continue');
    await waitForText(driver, '.wizard h3', 'You are ready');
    await pastFirstFile();
    await waitForText(driver, '.wizard .dl-note', 'Downloading Image editing model: 0%. It keeps going after you close this.');

    await forward(driver, 'Back');
    await waitForText(driver, '.wizard .dlrow .hint', 'Image editing model 0%');
    assert.deepEqual(await wizardView(driver), {
      heading: 'One-time downloads',
      cards: [['0%', 'disabled'], ['about 70 MB · click to download', 'disabled']],
      row: 'Image editing model 0%', note: null, actions: ['Back', 'Continue'],
    });
    // The download screen under the wizard counts the same bytes of the whole set.
    assert.match(await text(driver, 'main .download .plabel'), /^0\.0 \/ 17\.9 GB · 0%$/);
    await screenshot(driver, 'first-run-downloads');

    await click(driver, '.wizard .dlrow button', 'Pause');
    await waitFor(async () => (await wizardView(driver)).row === null, 'the paused download to end');
    assert.deepEqual((await wizardView(driver)).cards[0], ['about 17 GB · click to download', 'enabled']);
    assert.equal(fs.statSync(path.join(models(), 'dit.onnx')).size, firstFiles['dit.onnx']);
    const kept = fs.statSync(path.join(models(), 'dit.onnx.data.part')).size;
    assert.ok(kept > 0, 'the partly fetched file stays');

    // Started again, the download continues where it stopped and goes on after the wizard.
    await forward(driver, 'Download and continue');
    await waitForText(driver, '.wizard .dl-note', /^Downloading Image editing model: (…|0%)\./);
    await waitFor(async () => server.requests().some((r) => r.request_line.includes('dit.onnx.data') &&
      r.headers.some(([name, value]) => name.toLowerCase() === 'range' && value === `bytes=${kept}-`)), 'the resumed request');
    await forward(driver, 'Open Cedarlume Edit');
    await waitFor(async () => fs.existsSync(markerFile(home)) && fs.existsSync(settingsFile(home)), 'the marker');
    assert.equal(await wizardView(driver), null);
    assert.equal(fs.readFileSync(settingsFile(home), 'utf8'),
      '{\n  "gpu": null,\n  "tier": null,\n  "analytics": false,\n  "checkUpdates": true\n}');
    await waitForText(driver, 'main .download .plabel', /^0\.0 \/ 17\.9 GB · 0%$/);
    await click(driver, 'main .download button', 'Cancel');
    await waitForText(driver, 'main .download .err', 'Download failed: download cancelled');
    assert.ok(fs.statSync(path.join(models(), 'dit.onnx.data.part')).size >= kept);
  });

  test('with models the program is ready, and the wizard does not come back', async () => {
    const settings = fs.statSync(settingsFile(home));
    await program.stop();
    program = await startProgram(home, { EDIT_MODEL_DIR: standInModels });
    driver = program.driver;
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);
    assert.equal(await inPage(driver, 'return document.querySelector(".wizard-overlay");'), null);
    // The page took the marker as the first run done: a first run would have saved the
    // settings again, into a new file.
    assert.equal(fs.statSync(settingsFile(home)).ino, settings.ino);
    await screenshot(driver, 'first-run-ready');
  });
});
