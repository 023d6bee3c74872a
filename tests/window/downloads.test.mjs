// The program's contact with the outside, in the real window: the upscaler set fetched
// from a loopback model host with its progress events, a refused second start and a
// cancel; the update check against a loopback service and the update page through the
// real opener; and the Claude Desktop registration of the quillbridge beside quillory.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  freshHome, inPage, installOpenerRecorder, invoke, localFolder, quillory, recordEvents, recordedEvents, rejection, screenshot,
  startProgram,
} from './harness.mjs';
import { sparseFiles, startFileServer } from './downloads_support.mjs';

const upscalers = { 'realesr_general_x4v3.onnx': 4944804, 'realesrgan_x4plus.onnx': 68656254 };
// The update service's answer: a newer release exists.
const service = { '/api/updates/edit': { body: JSON.stringify({
  latest: '0.8.0', url: 'https://cedarlume.com/download', notes: 'Faster edits' }) } };

describe('downloads, updates and the Claude registration in the window', () => {
  let home, program, server, opener;

  before(async () => {
    home = freshHome();
    sparseFiles(path.join(home.root, 'host', 'models', 'restore'), upscalers);
    server = await startFileServer(path.join(home.root, 'host'));
    server.setFaults(service);  // the page checks for updates once at start
    opener = installOpenerRecorder(home);
    program = await startProgram(home, { CEDARLUME_MODEL_HOST: server.url, CEDARLUME_API_BASE: server.url });
    await recordEvents(program.driver, ['model:tools-progress', 'model:progress']);
  });
  after(async () => {
    await program?.stop();
    server?.stop();
  });

  test('a second start is refused while the set downloads, and cancel ends the first', async () => {
    const { driver } = program;
    server.setFaults({ ...service, '*': { hold_after: 100000 } });
    await inPage(driver, `window.__first = window.__CEDAR_INTERNALS__.invoke('download_tools_models', {})
      .then(() => 'resolved', (e) => e); return true;`);
    await server.held();
    assert.equal(await rejection(driver, 'download_tools_models'), 'a download is already running');
    assert.equal(await invoke(driver, 'cancel_tools_download'), null);
    server.release();
    assert.equal(await inPage(driver, 'return await window.__first;'), 'download cancelled');
    const part = path.join(localFolder(home), 'models', 'tools', 'realesr_general_x4v3.onnx.part');
    assert.equal(fs.statSync(part).size, 100000, 'the partial file keeps what arrived');
  });

  test('the upscaler set resumes and arrives with its progress events', async () => {
    const { driver } = program;
    server.setFaults(service);
    assert.deepEqual(await invoke(driver, 'tools_model_status'), { installed: false, totalBytes: 73601058 });
    assert.equal(await invoke(driver, 'download_tools_models'), null);
    const events = await recordedEvents(driver);
    assert.ok(events.length >= 1);
    assert.ok(events.every((e) => e.event === 'model:tools-progress'));
    assert.deepEqual(events.at(-1).payload, { received: 73601058, total: 73601058 });
    assert.deepEqual(await invoke(driver, 'tools_model_status'), { installed: true, totalBytes: 73601058 });
    const resumed = server.requests().filter((r) => r.request_line.includes('realesr_general_x4v3'));
    assert.deepEqual(resumed.at(-1).headers.find(([name]) => name === 'Range'), ['Range', 'bytes=100000-']);
  });

  test('the update check reaches the configured service and only https pages open', async () => {
    const { driver } = program;
    await screenshot(driver, 'downloads-update-notice');
    assert.deepEqual(await invoke(driver, 'check_updates'), {
      latest: '0.8.0', url: 'https://cedarlume.com/download', notes: 'Faster edits',
      updateAvailable: true, updateRequired: false });
    assert.ok(server.requests().some((r) => r.request_line === 'GET /api/updates/edit?platform=linux HTTP/1.1'));
    assert.equal(await rejection(driver, 'open_update_url', { url: 'http://cedarlume.com/download' }),
      'refusing to open a non-https url');
    assert.equal(await invoke(driver, 'open_update_url', { url: 'https://cedarlume.com/download' }), null);
    assert.deepEqual(await opener.waitFor(1), ['https://cedarlume.com/download']);
  });

  test('quillbridge beside quillory is registered with Claude Desktop and removed again', async () => {
    const { driver } = program;
    const exe = path.join(path.dirname(quillory), 'quillbridge');
    const snippet = JSON.stringify({ mcpServers: { 'cedarlume-edit': { command: exe } } }, null, 2);
    assert.deepEqual(await invoke(driver, 'mcp_info'),
      { exe, claudeInstalled: false, claudeConfigured: false, snippet });
    assert.match(await rejection(driver, 'mcp_add_claude'), /^Claude Desktop does not seem to be installed/);
    const config = path.join(home.config, 'Claude', 'claude_desktop_config.json');
    fs.mkdirSync(path.dirname(config));
    assert.equal(await invoke(driver, 'mcp_add_claude'), null);
    assert.equal(fs.readFileSync(config, 'utf8'), snippet);
    assert.equal((await invoke(driver, 'mcp_info')).claudeConfigured, true);
    assert.equal(await invoke(driver, 'mcp_remove_claude'), null);
    assert.equal(fs.readFileSync(config, 'utf8'), '{\n  "mcpServers": {}\n}');
  });
});
