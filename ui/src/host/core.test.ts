import { beforeEach, describe, expect, it } from 'vitest';
import { invoke, toAssetUrl } from './core';
import { installStubHost, type StubHost } from './stub';

describe('invoke', () => {
  let host: StubHost;
  beforeEach(() => {
    host = installStubHost();
  });

  it('sends the command with its named arguments and resolves with the answer', async () => {
    host.answer('get_status', () => ({ state: 'ready', message: 'Ready', device: 'cpu' }));
    await expect(invoke('get_status', { verbose: true })).resolves.toEqual({
      state: 'ready',
      message: 'Ready',
      device: 'cpu',
    });
    expect(host.invokes).toEqual([{ cmd: 'get_status', args: { verbose: true } }]);
  });

  it('rejects with the command error text itself, not an Error', async () => {
    host.reject('open_folder', 'That folder does not exist');
    const rejection = await invoke('open_folder', { path: '/nowhere' }).catch((error: unknown) => error);
    expect(rejection).toBe('That folder does not exist');
  });
});

describe('toAssetUrl', () => {
  it.each([
    ['/home/ann/view/a.png', 'asset://localhost/%2Fhome%2Fann%2Fview%2Fa.png'],
    ['/tmp/my pics/b c.png', 'asset://localhost/%2Ftmp%2Fmy%20pics%2Fb%20c.png'],
    ['/tmp/#1 100%.png', 'asset://localhost/%2Ftmp%2F%231%20100%25.png'],
    ['/tmp/café/画.png', 'asset://localhost/%2Ftmp%2Fcaf%C3%A9%2F%E7%94%BB.png'],
  ])('encodes %s as one component', (path, url) => {
    expect(toAssetUrl(path)).toBe(url);
    expect(decodeURIComponent(new URL(url).pathname.slice(1))).toBe(path);
  });
});
