import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { pageWith } from '../testSupport';
import { changeSwitch, sendSettings, toolsLineAction, toolsLineState } from './settings';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  host.answer('set_settings', () => null);
});

const download = (active: boolean, received: number, total: number) => ({ active, received, total, error: '' });
const idle = download(false, 0, 0);

it.each([
  // Before the status has arrived the set counts as missing and as 73,601,058 bytes.
  [{ installed: false, totalBytes: 0 }, idle, 'not installed', { kind: 'download', caption: 'Download (74 MB)' }],
  [{ installed: false, totalBytes: 1_500_000 }, idle, 'not installed', { kind: 'download', caption: 'Download (2 MB)' }],
  [{ installed: false, totalBytes: 1_499_999 }, idle, 'not installed', { kind: 'download', caption: 'Download (1 MB)' }],
  [{ installed: false, totalBytes: 0 }, download(true, 0, 0), 'not installed', { kind: 'progress', text: 'Downloading, 0%' }],
  [{ installed: false, totalBytes: 0 }, download(true, 1, 200), 'not installed', { kind: 'progress', text: 'Downloading, 1%' }],
  [{ installed: false, totalBytes: 0 }, download(true, 73_601_058, 73_601_058), 'not installed',
    { kind: 'progress', text: 'Downloading, 100%' }],
  [{ installed: true, totalBytes: 73_601_058 }, idle, 'installed', null],
])('status %o with download %o: %s, %o', (toolsModelStatus, toolsModelDownload, state, action) => {
  const page = pageWith({ toolsModelStatus, toolsModelDownload });
  expect(toolsLineState(page)).toBe(`Upscaler models: ${state}.`);
  expect(toolsLineAction(page)).toEqual(action);
});

const saved = () => host.invokesOf('set_settings').map((args) => JSON.stringify(args.new));

it.each([
  ['analytics', false, '{"gpu":"off","tier":"int8","analytics":false,"checkUpdates":true}'],
  ['checkUpdates', false, '{"gpu":"off","tier":"int8","analytics":true,"checkUpdates":false}'],
] as const)('a change of %s to %s sends both switches and the engine choices in order', (which, on, sent) => {
  const page = pageWith({ engineSettings: { gpu: 'off', tier: 'int8' }, settingsRead: true });
  changeSwitch(page, which, on);
  expect(page[which]).toBe(on);
  expect(saved()).toEqual([sent]);
});

it('sends nulls for the engine choices only when they cannot be read at all', async () => {
  host.reject('get_settings', 'cannot resolve the app config directory');
  const page = pageWith({ analytics: false });
  await sendSettings(page);
  expect(host.invokes.map(({ cmd }) => cmd)).toEqual(['get_settings', 'set_settings']);
  expect(saved()).toEqual(['{"gpu":null,"tier":null,"analytics":false,"checkUpdates":true}']);
  expect(page.settingsError).toBe('');
});

it('keeps the text of a failed save through later successful ones', async () => {
  const page = pageWith({ settingsRead: true });
  host.reject('set_settings', 'Permission denied');
  await sendSettings(page);
  host.answer('set_settings', () => null);
  await sendSettings(page);
  expect(host.invokesOf('set_settings')).toHaveLength(2);
  expect(page.settingsError).toBe('Permission denied');
});
