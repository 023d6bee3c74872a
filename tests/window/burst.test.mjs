// A burst of page calls: a hundred thousand at once, then more, round after round, with a
// message box held open between rounds long enough for WebKit to let its own script context
// go. Every call is answered and the window outlives them all.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { inPage, invoke, onboardedHome, sleep, startProgram, waitFor, windowsOf } from './harness.mjs';
import { settledStatus } from './page_support.mjs';

const burst = 100000;
const followers = 100;
const rounds = 2;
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

  test(`${burst} calls at once, then ${followers} more, then a held message box, ${rounds} rounds`, async (t) => {
    const { pid } = program;
    for (let round = 1; round <= rounds; round += 1) {
      assert.equal(await answered(driver, burst), burst, `every call of the burst is answered in round ${round}`);
      assert.equal(await answered(driver, followers), followers, `the calls after the burst are answered in round ${round}`);
      for (let call = 0; call < followers; call += 1) assert.equal(typeof (await invoke(driver, 'get_status')).state, 'string');
      assert.ok(alive(pid), `the window survives the burst of round ${round}`);

      const before = windowsOf(pid);
      await inPage(driver, 'alert(a[0]);', `Burst ${round}`);
      const box = await waitFor(async () => windowsOf(pid).find((id) => !before.includes(id)), 'the message box', 15000);
      await sleep(heldMs);
      execFileSync('xdotool', ['windowfocus', '--sync', box]);
      execFileSync('xdotool', ['key', 'Return']);
      await waitFor(async () => !windowsOf(pid).includes(box), 'the message box to close', 10000);
      assert.equal(await answered(driver, followers), followers, `calls after the held box are answered in round ${round}`);
      assert.ok(alive(pid), `the window survives the held box of round ${round}`);
      t.diagnostic(`round ${round} passed`);
    }
  });
});
