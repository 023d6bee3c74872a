// The Settings dialog against the real program: the quillbridge beside quillory registered
// with Claude Desktop and removed again, the snippet copied to the real clipboard, and the
// usage statistics switched off with a loopback analytics service watching.
//
// Claude Desktop has no Linux build, so it cannot run here: the flow stops at the file
// Claude Desktop reads, in a config folder whose `Claude` folder stands for the installed
// program.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { inPage, invoke, onboardedHome, quillory, screenshot, sleep, startProgram, waitFor } from './harness.mjs';
import { click, clickOn, gradientPng, settledStatus, text, waitForText } from './page_support.mjs';
import { recordCommands, sentArgs, startService } from './settings_support.mjs';

const noUpdate = { latest: null, url: null, notes: null, minSupported: null };
const captions = (driver, selector) =>
  inPage(driver, 'return [...document.querySelectorAll(a[0])].map((e) => e.textContent.trim());', selector);
// Whether each of the two privacy switches is on.
const switchesOn = (driver) =>
  inPage(driver, 'return [...document.querySelectorAll(".modal .option input")].map((box) => box.checked);');
const shown = (driver, selector) => inPage(driver, 'return document.querySelector(a[0]) !== null;', selector);
const clipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });

async function openSettings(driver) {
  await clickOn(driver, 'header button.icon');
  await waitForText(driver, '.modal h3', 'Settings');
}

async function closeSettings(driver) {
  await click(driver, '.modal-actions button', 'Close');
  await waitFor(async () => !(await shown(driver, '.modal')), 'the dialog to close');
}

describe('the Settings dialog with the real program', () => {
  let home, program, driver, service, config;

  before(async () => {
    home = onboardedHome();
    config = path.join(home.config, 'Claude', 'claude_desktop_config.json');
    fs.mkdirSync(path.dirname(config));
    service = await startService({ '/api/updates/edit': noUpdate });
    program = await startProgram(home, { CEDARLUME_API_BASE: service.url });
    driver = program.driver;
    await settledStatus(driver);
    await recordCommands(driver);
  });
  after(async () => {
    await program?.stop();
    await service?.stop();
  });

  test('connects quillbridge to Claude Desktop, copies the snippet and disconnects', async () => {
    const exe = path.join(path.dirname(quillory), 'quillbridge');
    const snippet = JSON.stringify({ mcpServers: { 'cedarlume-edit': { command: exe } } }, null, 2);
    await openSettings(driver);
    await waitForText(driver, '.modal .action-row button', 'Connect to Claude Desktop');
    assert.deepEqual(await captions(driver, '.modal h4'), ['AI agents (MCP)', 'Tools', 'Privacy']);
    assert.equal(await inPage(driver, 'return document.querySelector(".modal .tools-line").innerText;'),
      'Upscaler models: not installed. Download (74 MB)');

    await click(driver, '.modal .action-row button', 'Connect to Claude Desktop');
    await waitForText(driver, '.modal .mcp-message', 'Added. Restart Claude Desktop and the tools appear automatically.');
    assert.equal(await text(driver, '.modal .action-row .plabel'), 'Connected to Claude Desktop');
    assert.equal(fs.readFileSync(config, 'utf8'), snippet);
    assert.ok(fs.statSync(exe).isFile(), 'the registered command is the quillbridge beside quillory');

    await clickOn(driver, '.modal .mcp-details summary');
    assert.equal(await text(driver, '.modal .mcp-snippet'), snippet);
    await click(driver, '.modal .mcp-details button', 'Copy config');
    await waitForText(driver, '.modal .mcp-message', 'Copied.');
    assert.equal(clipboard(), snippet);
    await screenshot(driver, 'settings-connected');

    await click(driver, '.modal .action-row button', 'Disconnect');
    await waitForText(driver, '.modal .action-row button', 'Connect to Claude Desktop');
    assert.equal(await shown(driver, '.modal .mcp-message'), false);
    assert.equal(fs.readFileSync(config, 'utf8'), '{\n  "mcpServers": {}\n}');
    await closeSettings(driver);
  });

  test('statistics switched off send one last note and nothing after it', async () => {
    await openSettings(driver);
    assert.deepEqual(await switchesOn(driver), [true, true]);
    await clickOn(driver, '.modal .option input', 1);
    await service.waitForAnalytics('analytics_off');
    assert.deepEqual(await sentArgs(driver, 'set_settings'),
      ['{"new":{"gpu":null,"tier":null,"analytics":false,"checkUpdates":true}}']);
    const stored = path.join(home.config, 'com.cedarlume.edit', 'settings.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(stored, 'utf8')),
      { gpu: null, tier: null, analytics: false, checkUpdates: true });
    const sent = service.analytics();
    assert.equal(sent.at(-1), 'analytics_off', sent.join(', '));
    assert.ok(sent.includes('settings_open'), sent.join(', '));

    // Everything below would be counted with the statistics on.
    await closeSettings(driver);
    await openSettings(driver);
    const picture = path.join(home.root, 'after.png');
    fs.writeFileSync(picture, gradientPng(16, 16, [90, 160, 255]));
    await invoke(driver, 'run_tools', { paths: [picture], ops: [{ kind: 'trim' }], output: { format: 'png' } });
    await waitFor(async () => fs.existsSync(path.join(home.root, 'after-edited.png')), 'the tools output');
    assert.deepEqual(await switchesOn(driver), [true, false]);
    assert.equal(await shown(driver, '.modal .err'), false);
    await screenshot(driver, 'settings-statistics-off');
    // Closing the program would report its end with the statistics on.
    await program.stop();
    await sleep(500);
    assert.deepEqual(service.analytics(), sent);
  });
});
