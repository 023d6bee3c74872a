// A preview of any size loads while the window keeps answering the page.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { inPage, localFolder, onboardedHome, startProgram } from './harness.mjs';

// Bytes the program has read so far (files and sockets alike), to see the preview flow.
const bytesRead = (pid) => Number(/^rchar: (\d+)$/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);

// Starts loading `file` into an image as the page shows a preview, calls `get_status`
// every 50 ms for `forMs`, then drops the image. Answers each call's time to its answer,
// the time between the starts of calls, and how the load ended if it did.
const statusWhileLoading = (driver, file, forMs) => inPage(driver, `
  const [file, forMs] = a;
  const internals = window.__CEDAR_INTERNALS__;
  const img = new Image();
  img.style.cssText = 'position:fixed;left:20px;top:20px;width:320px';
  document.body.append(img);
  let ended = 'still loading';
  img.onload = () => { ended = 'loaded'; };
  img.onerror = () => { ended = 'refused'; };
  img.src = internals.convertFileSrc(file);
  const answers = [], gaps = [];
  const stop = performance.now() + forMs;
  let last = performance.now();
  while (performance.now() < stop) {
    const asked = performance.now();
    gaps.push(asked - last);
    last = asked;
    await internals.invoke('get_status');
    answers.push(performance.now() - asked);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  img.remove();
  img.src = '';
  return { answers, gaps, ended };`, file, forMs);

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
    const { answers, gaps, ended } = await statusWhileLoading(program.driver, huge, 5000);
    const read = bytesRead(program.pid) - before;
    const slowest = Math.max(...answers);
    console.log(`${answers.length} calls, slowest answer ${slowest.toFixed(1)} ms, widest gap ${Math.max(...gaps).toFixed(1)} ms, ${(read / 2 ** 20).toFixed(0)} MiB read, ${ended}`);
    assert.ok(slowest < 100, `a call waited ${slowest.toFixed(1)} ms`);
    assert.ok(read > 16 * 2 ** 20, `only ${read} bytes were read while the calls went on`);
  });
});
