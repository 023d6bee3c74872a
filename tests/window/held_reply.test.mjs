// Answers that wait: a file dialog and a message box held open for a few seconds, and longer
// than WebKit keeps its own script context without page traffic, then answered, then cards
// ticked, round after round. The window must outlive every round.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  answerDialog, gpuRenderNodePresent, inPage, invoke, onboardedHome, sleep, startProgram, waitFor, windowsOf,
} from './harness.mjs';
import { click, gradientPng, settledStatus, tab, waitForText } from './page_support.mjs';

// How long each round keeps its dialog and its box open: shorter than WebKit keeps its
// script context in a quiet page (ten seconds), and longer.
const heldMs = [15000, 6000, 60000, 15000];
const cards = ['trim', 'resize', 'watermark'];

const alive = (pid) => fs.existsSync(`/proc/${pid}`) && !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');

// The thread names of the program's web process.
function webProcessThreads(pid) {
  const webProcess = execFileSync('pgrep', ['-P', String(pid), 'WebKitWebProces'], { encoding: 'utf8' }).trim();
  return fs.readdirSync(`/proc/${webProcess}/task`)
    .map((task) => fs.readFileSync(`/proc/${webProcess}/task/${task}/comm`, 'utf8').trim());
}

// Keeps a new window of the program open for `held` ms without any page traffic, then
// answers it with `answer`.
async function holdThenAnswer(driver, pid, open, answer, held) {
  // Busy traffic first, as a person clicking about makes, then none while the window waits.
  await inPage(driver, 'for (let i = 0; i < 300; i += 1) await window.__CEDAR_INTERNALS__.invoke("get_status");');
  const before = windowsOf(pid);
  await open();
  const shown = await waitFor(async () => windowsOf(pid).find((id) => !before.includes(id)), 'a new window', 15000);
  await sleep(held);
  await answer(shown);
  await waitFor(async () => !windowsOf(pid).includes(shown), 'the window to close', 10000);
  // The answer reaches the page at once; a window that is to fall falls then.
  await sleep(1000);
}

describe('replies held longer than the page is quiet', () => {
  let home, program, driver, picture;

  before(async () => {
    home = onboardedHome();
    picture = path.join(home.root, 'shop.png');
    fs.writeFileSync(picture, gradientPng(64, 48, [200, 60, 40]));
    program = await startProgram(home);
    driver = program.driver;
    await settledStatus(driver);
    await tab(driver, 'Tools');
  });
  after(async () => {
    await program?.stop();
  });

  // A run with CEDARLUME_DRAW_AS_USER draws the page as a user without a GPU gets it; any
  // other composites, as WebDriver's screenshots need.
  test('the page is drawn as the run asks', (t) => {
    if (gpuRenderNodePresent()) return t.skip('this machine has a render node: the page always composites');
    const composited = webProcessThreads(program.pid).includes('eadedCompositor');
    assert.equal(composited, process.env.CEDARLUME_DRAW_AS_USER === undefined);
  });

  test(`a file dialog and a message box held ${heldMs.map((ms) => ms / 1000).join(', ')} s`, async (t) => {
    const { pid } = program;
    for (let round = 1; round <= heldMs.length; round += 1) {
      const held = heldMs[round - 1];
      await holdThenAnswer(driver, pid, () => click(driver, '.tools-left button', 'Add images…'),
        (dialog) => answerDialog(pid, dialog, picture), held);
      assert.ok(alive(pid), `the window survives the file dialog's answer in round ${round}`);
      await waitForText(driver, '.tools-left .tsec-head .plabel', /^\d+ selected$/);

      await holdThenAnswer(driver, pid, () => inPage(driver, 'alert(a[0]);', `Round ${round}`), (box) => {
        execFileSync('xdotool', ['windowfocus', '--sync', box]);
        execFileSync('xdotool', ['key', 'Return']);
      }, held);
      assert.ok(alive(pid), `the window survives the message box's answer in round ${round}`);

      for (const kind of cards) await driver.findElement(By.css(`.op-card[data-kind=${kind}] .op-toggle input`)).click();
      const on = await inPage(driver, 'return [...document.querySelectorAll(".op-card.on")].map((c) => c.dataset.kind);');
      assert.equal(cards.every((kind) => on.includes(kind)), round % 2 === 1, `the cards follow the ticks in round ${round}`);
      assert.ok(alive(pid), `the window survives round ${round}`);
      assert.equal((await invoke(driver, 'get_status')).state !== undefined, true);
      t.diagnostic(`round ${round} passed`);
    }
  });
});
