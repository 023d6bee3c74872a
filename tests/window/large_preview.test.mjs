// A preview of any size loads while the window keeps answering the page.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dropFiles, inPage, localFolder, onboardedHome, screenshot, startProgram } from './harness.mjs';
import { noisyPng, startWithStandInModels } from './page_support.mjs';

// Bytes the program has read so far (files and sockets alike), to see the preview flow.
const bytesRead = (pid) => Number(/^rchar: (\d+)$/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);

// Calls `get_status` from the page every 50 ms, in the background, until a picture
// matching `shown` (a selector, or null to go on) is loaded and visible, or `forMs` passes;
// collectStatusCalls answers each call's time to its answer, the time between the starts
// of calls, and whether that picture was shown.
const startStatusCalls = (driver, shown, forMs) => inPage(driver, `
  const [shown, forMs] = a;
  const internals = window.__CEDAR_INTERNALS__;
  const reached = () => {
    const img = shown && document.querySelector(shown);
    return Boolean(img && img.complete && getComputedStyle(img).visibility === 'visible');
  };
  window.__statusCalls = (async () => {
    const answers = [], gaps = [];
    const stop = performance.now() + forMs;
    let last = performance.now();
    while (performance.now() < stop && !reached()) {
      const asked = performance.now();
      gaps.push(asked - last);
      last = asked;
      await internals.invoke('get_status');
      answers.push(performance.now() - asked);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return { answers, gaps, reached: reached() };
  })();`, shown, forMs);

const collectStatusCalls = (driver) => inPage(driver, 'return await window.__statusCalls;');

const report = ({ answers, gaps }) => {
  const slowest = Math.max(...answers);
  const line = `${answers.length} calls, slowest answer ${slowest.toFixed(1)} ms, ` +
    `widest gap ${Math.max(...gaps).toFixed(1)} ms`;
  return { slowest, line };
};

describe('a large preview', () => {
  let home, program;

  before(async () => {
    home = onboardedHome();
    program = await startProgram(home);
  });
  after(async () => {
    await program?.stop();
  });

  test('every command is answered within 100 ms while a 2 GiB preview loads', async () => {
    const view = path.join(localFolder(home), 'view');
    fs.mkdirSync(view, { recursive: true });
    const huge = path.join(view, '7.png');
    fs.closeSync(fs.openSync(huge, 'w'));
    fs.truncateSync(huge, 2 ** 31);  // sparse: no disk used
    const before = bytesRead(program.pid);
    // The page shows a picture of the preview folder as it shows a preview.
    await inPage(program.driver, `
      const img = Object.assign(new Image(), { id: 'huge' });
      img.style.cssText = 'position:fixed;left:20px;top:20px;width:320px';
      document.body.append(img);
      img.src = window.__CEDAR_INTERNALS__.convertFileSrc(a[0]);`, huge);
    await startStatusCalls(program.driver, null, 5000);
    const calls = await collectStatusCalls(program.driver);
    await inPage(program.driver, "const img = document.getElementById('huge'); img.remove(); img.src = '';");
    const read = bytesRead(program.pid) - before;
    const { slowest, line } = report(calls);
    console.log(`${line}, ${(read / 2 ** 20).toFixed(0)} MiB read`);
    assert.ok(slowest < 100, `a call waited ${slowest.toFixed(1)} ms`);
    assert.ok(read > 16 * 2 ** 20, `only ${read} bytes were read while the calls went on`);
  });
});

describe('a 48 MP photo opened', () => {
  let home, program;

  before(async () => {
    home = onboardedHome();
    program = await startWithStandInModels(home);
  });
  after(async () => {
    await program?.stop();
  });

  test('every command is answered within 100 ms from the drop until the photo is drawn', async () => {
    const photo = path.join(home.root, 'camera.png');
    fs.writeFileSync(photo, noisyPng(8000, 6000));
    await startStatusCalls(program.driver, 'main .pane img[alt=source]', 25000);
    await dropFiles([photo]);
    const calls = await collectStatusCalls(program.driver);
    const { slowest, line } = report(calls);
    console.log(`${line}, ${calls.reached ? 'drawn' : 'not drawn'}`);
    assert.ok(calls.reached, 'the photo was drawn within 25 s');
    assert.ok(slowest < 100, `a call waited ${slowest.toFixed(1)} ms`);
    await screenshot(program.driver, 'large-photo-opened');
  });
});
