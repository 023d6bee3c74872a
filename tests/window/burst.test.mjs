// Bursts of page calls: a hundred thousand at once, then a hundred more, back to back, then
// again after a message box held open long enough for WebKit to let its own script context
// go. Every call is answered and the window outlives them all.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { inPage, invoke, onboardedHome, sleep, startProgram, waitFor, windowsOf } from './harness.mjs';
import { settledStatus } from './page_support.mjs';

const burst = 100000;
const followers = 100;
const rounds = 4;
const heldMs = 15000;

const alive = (pid) => fs.existsSync(`/proc/${pid}`) && !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');

// Sends `count` calls of `get_status` at once and gives how many came back with a state.
const answered = (driver, count) =>
  inPage(driver, `
    const calls = Array.from({ length: a[0] }, () => window.__CEDAR_INTERNALS__.invoke('get_status'));
    const replies = await Promise.all(calls);
    return replies.filter((status) => typeof status.state === 'string').length;`, count);

describe('a burst of page calls', () => {
  let home, program, driver;

  before(async () => {
    home = onboardedHome();
    program = await startProgram(home);
    driver = program.driver;
    // The burst takes longer than WebDriver's usual half a minute for a script.
    await driver.manage().setTimeouts({ script: 540000 });
    await settledStatus(driver);
  });
  after(async () => {
    await program?.stop();
  });

  // Sends a burst and its followers, at once and one by one, and checks that all came back.
  async function burstThenMore(pid, what) {
    assert.equal(await answered(driver, burst), burst, `every call of the burst ${what} is answered`);
    assert.equal(await answered(driver, followers), followers, `the calls after the burst ${what} are answered`);
    for (let call = 0; call < followers; call += 1) assert.equal(typeof (await invoke(driver, 'get_status')).state, 'string');
    assert.ok(alive(pid), `the window survives the burst ${what}`);
  }

  test(`${burst} calls at once, then ${followers} more, ${rounds} times over`, async (t) => {
    for (let round = 1; round <= rounds; round += 1) {
      await burstThenMore(program.pid, `of round ${round}`);
      t.diagnostic(`round ${round} passed`);
    }
  });

  test(`a message box held ${heldMs / 1000} s, then calls and another burst`, async () => {
    const { pid } = program;
    const before = windowsOf(pid);
    await inPage(driver, 'alert("Held");');
    const box = await waitFor(async () => windowsOf(pid).find((id) => !before.includes(id)), 'the message box', 15000);
    await sleep(heldMs);
    execFileSync('xdotool', ['windowfocus', '--sync', box]);
    execFileSync('xdotool', ['key', 'Return']);
    await waitFor(async () => !windowsOf(pid).includes(box), 'the message box to close', 10000);
    assert.equal(await answered(driver, followers), followers, 'the calls after the held box are answered');
    await burstThenMore(pid, 'after the held box');
  });
});
