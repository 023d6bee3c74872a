import { beforeEach, expect, it } from 'vitest';
import { openUrl } from './opener';
import { openPath, revealItemInDir } from './opener/index';
import { installStubHost, type StubHost } from './stub';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  for (const cmd of ['open_url', 'open_path', 'reveal_item_in_dir']) host.answer(`plugin:opener|${cmd}`, () => null);
});

it('invokes the opener commands with their named arguments', async () => {
  await openUrl('https://cedarlume.com/help');
  await openPath('/home/ann/out', 'eog');
  await revealItemInDir('/home/ann/out/a.png');
  await revealItemInDir(['/a.png', '/b.png']);
  expect(host.invokes).toEqual([
    { cmd: 'plugin:opener|open_url', args: { url: 'https://cedarlume.com/help', with: undefined } },
    { cmd: 'plugin:opener|open_path', args: { path: '/home/ann/out', with: 'eog' } },
    { cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: ['/home/ann/out/a.png'] } },
    { cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: ['/a.png', '/b.png'] } },
  ]);
});

it('passes a refusal on as its text', async () => {
  host.reject('plugin:opener|open_url', 'Not allowed to open url https://elsewhere.example');
  await expect(openUrl('https://elsewhere.example')).rejects.toBe('Not allowed to open url https://elsewhere.example');
});
