import { beforeEach, expect, it } from 'vitest';
import { message, open, save } from './dialog';
import { installStubHost, type StubHost } from './stub';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
});

it('passes the dialog options as one object and answers what the user chose', async () => {
  const filters = [{ name: 'Images', extensions: ['png', 'jpg'] }];
  host.answer('plugin:dialog|open', ({ options }) => ((options as { multiple?: boolean }).multiple ? ['/a.png'] : null));
  host.answer('plugin:dialog|save', () => '/out/b.png');

  await expect(open({ multiple: true, filters })).resolves.toEqual(['/a.png']);
  await expect(open({ directory: true, title: 'Output folder' })).resolves.toBeNull();
  await expect(save({ defaultPath: 'b.png', filters })).resolves.toBe('/out/b.png');

  expect(host.invokes).toEqual([
    { cmd: 'plugin:dialog|open', args: { options: { multiple: true, filters } } },
    { cmd: 'plugin:dialog|open', args: { options: { directory: true, title: 'Output folder' } } },
    { cmd: 'plugin:dialog|save', args: { options: { defaultPath: 'b.png', filters } } },
  ]);
});

it('sends a message box with its text, title and kind', async () => {
  host.answer('plugin:dialog|message', () => null);
  await message('Edit failed: out of memory', { title: 'Cedarlume Edit', kind: 'error' });
  await message('Saved');
  expect(host.invokesOf('plugin:dialog|message')).toEqual([
    { message: 'Edit failed: out of memory', title: 'Cedarlume Edit', kind: 'error' },
    { message: 'Saved' },
  ]);
});

it('asks for one file dialog at a time: a second one while the first is pending answers as cancelled', async () => {
  let choose: (path: string) => void = () => {};
  host.answer('plugin:dialog|open', () => new Promise((resolve) => (choose = resolve)));
  host.answer('plugin:dialog|save', () => '/out/b.png');

  const first = open({ directory: true });
  await expect(open({ directory: true })).resolves.toBeNull();
  await expect(save()).resolves.toBeNull();
  choose('/photos');
  await expect(first).resolves.toBe('/photos');
  expect(host.invokes.map(({ cmd }) => cmd)).toEqual(['plugin:dialog|open']);

  // Once answered, and also once the host has refused one, the next dialog is asked for.
  await expect(save()).resolves.toBe('/out/b.png');
  host.reject('plugin:dialog|open', 'dialog refused');
  await expect(open()).rejects.toBe('dialog refused');
  host.answer('plugin:dialog|open', () => '/a.png');
  await expect(open()).resolves.toBe('/a.png');
});
