// The update notice against the real program and a loopback update service: a newer
// version shows the bar, whose Download goes through the real opener and whose Later hides
// it; a version below the supported minimum shows the overlay, which nothing closes. The
// service's notes are shown as text, never as markup.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { inPage, installOpenerRecorder, onboardedHome, screenshot, startProgram, waitFor } from './harness.mjs';
import { click, text, waitForText } from './page_support.mjs';
import { startService } from './settings_support.mjs';

const url = 'https://cedarlume.com/download';
const notes = '<b>x</b> faster edits';
const shown = (driver, selector) => inPage(driver, 'return document.querySelector(a[0]) !== null;', selector);

describe('the update notice with the real program', () => {
  let program, driver, service, opener;

  before(async () => {
    const home = onboardedHome();
    opener = installOpenerRecorder(home);
    service = await startService({ '/api/updates/edit': { latest: '99.0.0', url, notes, minSupported: '0.0.1' } });
    program = await startProgram(home, { CEDARLUME_API_BASE: service.url });
    driver = program.driver;
  });
  after(async () => {
    await program?.stop();
    await service?.stop();
  });

  test('an available update shows the bar; Download opens the address, Later hides it', async () => {
    await waitForText(driver, '.update-bar .text', `Version 99.0.0 is available: ${notes}.`);
    assert.equal(await shown(driver, '.update-bar b'), false);
    assert.equal(await shown(driver, '.update-overlay'), false);
    await click(driver, '.update-bar button', 'Download');
    assert.deepEqual(await opener.waitFor(1), [url]);
    await screenshot(driver, 'update-bar');
    await click(driver, '.update-bar button', 'Later');
    await waitFor(async () => !(await shown(driver, '.update-bar')), 'the bar to go');
    assert.equal(service.updateChecks().length, 1);
  });

  test('a required update shows an overlay that cannot be closed', async () => {
    service.answers['/api/updates/edit'] = { latest: '99.0.0', url, notes, minSupported: '99.0.0' };
    // The page asks once per load.
    await driver.navigate().refresh();
    await waitForText(driver, '.update-overlay .update-card p',
      `This version of Cedarlume Edit has to be updated before it can keep running (${notes}). ` +
        'The download only takes a moment.');
    assert.equal(service.updateChecks().length, 2);
    assert.equal(await text(driver, '.update-overlay h3'), 'Update needed');
    assert.equal(await shown(driver, '.update-overlay b'), false);
    assert.equal(await shown(driver, '.update-bar'), false);

    // The dimmed area and Escape do nothing; the page beneath cannot be reached.
    await driver.actions().move({ x: 20, y: 400 }).click().sendKeys(Key.ESCAPE).perform();
    assert.equal(await inPage(driver, 'return document.elementFromPoint(20, 400).className;'),
      await inPage(driver, 'return document.querySelector(".update-overlay").className;'));
    await click(driver, '.update-card button', 'Download the update');
    assert.deepEqual(await opener.waitFor(2), [url, url]);
    assert.equal(await shown(driver, '.update-overlay'), true);
    await screenshot(driver, 'update-overlay');
  });
});
