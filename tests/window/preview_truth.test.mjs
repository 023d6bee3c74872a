// The Edit panes never show an earlier picture as the current one, against the real
// program: a large noisy photo whose open takes seconds replaces an edited small one, and
// until its preview is drawn neither the old picture nor the old result is shown, and
// Edit and Save wait. The preview folder holds only what the panes can show.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { dropFiles, inPage, localFolder, onboardedHome, screenshot, waitFor } from './harness.mjs';
import {
  alerts, click, gradientPng, noisyPng, pictureWidths, startWithStandInModels, waitForText,
} from './page_support.mjs';

// What each pane shows (the address of a visible picture, or null) and whether Edit and
// Save can be pressed, every 20 ms, with the moment a drop reaches the page, whose own
// handler has asked for the open by the time this one runs.
const startSampling = (driver) => inPage(driver, `
  const internals = window.__CEDAR_INTERNALS__;
  const handler = internals.transformCallback(() => { window.__droppedAt ??= performance.now(); });
  await internals.invoke('plugin:event|listen', { event: 'cedar://drag-drop', target: { kind: 'Any' }, handler });
  const visible = (alt) => {
    const img = document.querySelector('main .pane img[alt=' + alt + ']');
    return img && getComputedStyle(img).visibility === 'visible' ? img.getAttribute('src') : null;
  };
  const disabled = (caption) => [...document.querySelectorAll('footer button')]
    .find((b) => b.textContent === caption).disabled;
  window.__samples = [];
  window.__sampler = setInterval(() => window.__samples.push({ at: performance.now(), source: visible('source'),
    result: visible('edited'), edit: disabled('Edit'), save: disabled('Save…') }), 20);`);

const visibleSource = (driver) => inPage(driver, `const img = document.querySelector('main .pane img[alt=source]');
  return img && getComputedStyle(img).visibility === 'visible' ? img.getAttribute('src') : null;`);

describe('the Edit panes while a large photo opens', () => {
  let home, program, driver;

  before(async () => {
    home = onboardedHome();
    // An earlier run's previews: nothing can show them any more.
    const view = path.join(localFolder(home), 'view');
    fs.mkdirSync(view, { recursive: true });
    for (const name of ['1.png', '1099511627778.png', 'tools-3.png']) fs.writeFileSync(path.join(view, name), 'old');
    program = await startWithStandInModels(home);
    driver = program.driver;
  });
  after(async () => {
    await program?.stop();
  });

  test('nothing earlier stands as current until the new preview is drawn', async () => {
    const small = path.join(home.root, 'small.png');
    const large = path.join(home.root, 'large.png');
    fs.writeFileSync(small, gradientPng(96, 64, [200, 120, 60]));
    fs.writeFileSync(large, noisyPng(6000, 4000));
    await waitForText(driver, 'header .status', 'Ready · cpu', 60000);

    await dropFiles([small]);
    await waitFor(() => visibleSource(driver), 'the small picture', 20000);
    await driver.findElement(By.css('footer input[type=text]')).sendKeys('make it winter');
    await click(driver, 'footer button', 'Edit');
    await waitFor(() => inPage(driver, `const img = document.querySelector('main .pane img[alt=edited]');
      return img !== null && getComputedStyle(img).visibility === 'visible';`), 'the result', 120000);
    await waitForText(driver, 'header .status', 'Ready · cpu');
    const smallSource = await visibleSource(driver);
    const smallResult = await inPage(driver, 'return document.querySelector("main img[alt=edited]").getAttribute("src");');

    await startSampling(driver);
    await dropFiles([large]);
    await waitFor(async () => {
      const shown = await visibleSource(driver);
      return shown !== null && shown !== smallSource;
    }, 'the large picture', 120000);
    const { asked, samples } = await inPage(driver, `clearInterval(window.__sampler);
      return { asked: window.__droppedAt, samples: window.__samples };`);
    assert.equal(typeof asked, 'number', 'the drop reached the page');
    const largeSource = await visibleSource(driver);
    await screenshot(driver, 'preview-truth-large');

    const after = samples.filter((sample) => sample.at > asked);
    const waiting = after.filter((sample) => sample.source !== largeSource);
    assert.ok(waiting.length >= 3, `the large picture took ${waiting.length} samples to show`);
    assert.deepEqual(after.filter((sample) => sample.source === smallSource || sample.result === smallResult), [],
      'the earlier picture or its result stood as current');
    assert.deepEqual(waiting.filter((sample) => !sample.edit || !sample.save), [], 'Edit or Save could be pressed');
    assert.equal(await inPage(driver, `return [...document.querySelectorAll('footer button')]
      .find((b) => b.textContent === 'Edit').disabled;`), false, 'Edit is enabled once the picture is shown');
    console.log(`the large picture showed ${Math.round(waiting.at(-1).at - asked)} ms after the drop`);

    // The preview is display-sized; the folder holds the pictures the panes can show.
    assert.deepEqual(await pictureWidths(driver, 'main .pane img[alt=source]'), [2560]);
    const view = path.join(localFolder(home), 'view');
    const shownName = path.basename(decodeURIComponent(largeSource));
    assert.deepEqual(fs.readdirSync(view), [shownName]);
    assert.deepEqual(await alerts(driver), []);
  });
});
