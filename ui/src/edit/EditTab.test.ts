import { fireEvent } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it } from 'vitest';
import { toAssetUrl } from '../host/core';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, readyStatus, recordAlerts, recordPictures, renderPage } from '../testSupport';

let host: StubHost;
let alerts: string[];
let pictures: HTMLImageElement[];
beforeEach(() => {
  host = installStubHost();
  answerStart(host);
  alerts = recordAlerts();
  pictures = recordPictures();
  host.answer('run_edit', () => 2);
});

async function editTab() {
  const { container, getByText, getByPlaceholderText } = await renderPage(host);
  const panes = [...container.querySelectorAll('main .pane')];
  const button = (name: string) => getByText(name, { selector: 'footer button' }) as HTMLButtonElement;
  return {
    container,
    source: panes[0],
    result: panes[1],
    input: getByPlaceholderText('Describe the edit (e.g. change the background to a snowy forest)') as HTMLInputElement,
    quality: container.querySelector('.hq input') as HTMLInputElement,
    open: button('Open…'),
    edit: button('Edit'),
    save: button('Save…'),
    tab: (name: string) => fireEvent.click(getByText(name, { selector: '.tabs button' })),
    fire: async (event: string, payload: unknown) => {
      host.fire(event, payload);
      await tick();
    },
    // The address of the picture a pane is loading, off the page; none when it loads none.
    loading: (alt: string) => pictures.filter((img) => img.alt === alt && !img.isConnected).at(-1)?.getAttribute('src'),
    // The webview has loaded every picture the panes are loading.
    draw: async () => {
      for (const img of pictures.filter((picture) => !picture.isConnected && picture.src)) await fireEvent.load(img);
    },
  };
}

it('lays out the footer and starts with its placeholders', async () => {
  const tab = await editTab();
  const footer = tab.container.querySelector('footer')!;
  expect([...footer.children].map((child) => child.textContent!.trim() || child.tagName)).toEqual([
    'Open…', 'INPUT', 'High quality', 'Edit', 'Save…',
  ]);
  expect(footer.querySelector('.hq')!.getAttribute('title')).toBe('Higher resolution (~16s). Off = fast ~2s repeat edits.');
  expect(tab.input.getAttribute('aria-label')).toBe('Edit instruction');
  expect([tab.source.textContent!.trim(), tab.result.textContent!.trim()]).toEqual(['Open an image to begin', 'Edited result']);
  expect([tab.open.disabled, tab.quality.disabled, tab.edit.disabled, tab.save.disabled]).toEqual([false, false, true, true]);
});

it('opens, edits with progress, shows the result, and a second open empties it', async () => {
  const tab = await editTab();
  await tab.fire('edit:opened', { id: 1, ok: true, previewPath: '/data/view/1.png' });
  expect([tab.loading('source'), tab.source.querySelector('img')]).toEqual([toAssetUrl('/data/view/1.png'), null]);
  await tab.draw();
  expect(tab.source.querySelector('img')!.getAttribute('src')).toBe(toAssetUrl('/data/view/1.png'));
  expect(tab.source.querySelector('img')!.alt).toBe('source');
  expect(tab.edit.disabled).toBe(false);

  await fireEvent.input(tab.input, { target: { value: '  make it winter  ' } });
  await fireEvent.click(tab.quality);
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  expect(host.invokesOf('run_edit')).toEqual([{ instruction: '  make it winter  ', maxSize: 1536 }]);

  await tab.fire('edit:status', { state: 'busy', message: 'Editing…', device: 'cpu' });
  expect(tab.result.querySelector('.plabel')!.textContent).toBe('Starting · 0%');
  await tab.fire('edit:progress', { id: 2, fraction: 0.6, label: 'Generating' });
  expect(tab.result.querySelector('.plabel')!.textContent).toBe('Generating · 60%');
  expect((tab.result.querySelector('.fill') as HTMLElement).style.width).toBe('60%');
  expect([tab.open.disabled, tab.quality.disabled, tab.edit.disabled]).toEqual([true, true, true]);

  // Switching tabs during the edit keeps everything.
  await tab.tab('Batch');
  await tab.tab('Edit');
  const again = await (async () => {
    const panes = [...tab.container.querySelectorAll('main .pane')];
    return { source: panes[0], result: panes[1] };
  })();
  expect(again.result.querySelector('.plabel')!.textContent).toBe('Generating · 60%');
  expect((tab.container.querySelector('footer input[type=text]') as HTMLInputElement).value).toBe('  make it winter  ');
  expect((tab.container.querySelector('.hq input') as HTMLInputElement).checked).toBe(true);

  await tab.fire('edit:done', { id: 2, ok: true, previewPath: '/data/view/1099511627778.png' });
  await tab.fire('edit:status', readyStatus);
  expect(tab.loading('edited')).toBe(toAssetUrl('/data/view/1099511627778.png'));
  await tab.draw();
  expect(again.result.querySelector('img')!.getAttribute('src')).toBe(toAssetUrl('/data/view/1099511627778.png'));
  expect(again.result.querySelector('img')!.alt).toBe('edited');
  const save = tab.container.querySelector('footer button:last-child') as HTMLButtonElement;
  expect(save.disabled).toBe(false);

  await tab.fire('edit:opened', { id: 3, ok: true, previewPath: '/data/view/3.png' });
  expect([tab.loading('source'), again.source.querySelector('img')]).toEqual([toAssetUrl('/data/view/3.png'), null]);
  expect(again.result.textContent!.trim()).toBe('Edited result');
  expect(save.disabled).toBe(true);
  expect(alerts).toEqual([]);
});

it('follows the Edit button\'s rule on Enter', async () => {
  answerStart(host, { status: { state: 'loading', message: 'Loading models…', device: '' } });
  const tab = await editTab();
  await fireEvent.input(tab.input, { target: { value: 'make it winter' } });
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  await tab.fire('edit:opened', { id: 1, ok: true, previewPath: '/data/view/1.png' });
  await tab.draw();
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  expect(host.invokesOf('run_edit')).toEqual([]);
  // While models load the result pane keeps its placeholder, not the progress block.
  expect(tab.result.textContent!.trim()).toBe('Edited result');

  await tab.fire('edit:status', readyStatus);
  await fireEvent.keyDown(tab.input, { key: 'a' });
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  expect(host.invokesOf('run_edit')).toEqual([{ instruction: 'make it winter', maxSize: 1024 }]);
});

it('shows no earlier picture while a new one is on its way, and waits for it to be drawn', async () => {
  host.answer('plugin:dialog|open', () => '/photos/big.jpg');
  host.answer('open_image', () => 3);
  const tab = await editTab();
  const hidden = (pane: Element) => pane.querySelector('img')?.closest('.waiting') !== null;
  await tab.fire('edit:opened', { id: 1, ok: true, previewPath: '/v/1.png' });
  expect(hidden(tab.source)).toBe(true);
  await tab.draw();
  await tab.fire('edit:done', { id: 2, ok: true, previewPath: '/v/2.png' });
  await tab.draw();
  expect([hidden(tab.source), hidden(tab.result), tab.edit.disabled, tab.save.disabled]).toEqual([false, false, false, false]);

  await fireEvent.click(tab.open);
  await tick();
  expect(host.invokesOf('open_image')).toEqual([{ path: '/photos/big.jpg' }]);
  expect([hidden(tab.source), hidden(tab.result), tab.edit.disabled, tab.save.disabled]).toEqual([true, true, true, true]);
  expect(tab.source.textContent!.trim()).toBe('');

  await tab.fire('edit:opened', { id: 3, ok: true, previewPath: '/v/3.png' });
  expect([tab.loading('source'), hidden(tab.source), tab.edit.disabled]).toEqual([toAssetUrl('/v/3.png'), true, true]);
  await tab.draw();
  expect(tab.source.querySelector('img')!.getAttribute('src')).toBe(toAssetUrl('/v/3.png'));
  expect([hidden(tab.source), tab.edit.disabled, tab.save.disabled]).toEqual([false, false, true]);
});

it('shows a failed edit and keeps the last result', async () => {
  const tab = await editTab();
  await tab.fire('edit:opened', { id: 1, ok: true, previewPath: '/v/1.png' });
  await tab.fire('edit:done', { id: 2, ok: true, previewPath: '/v/2.png' });
  await tab.fire('edit:done', { id: 3, ok: false, error: 'No image open' });
  expect(tab.loading('edited')).toBe(toAssetUrl('/v/2.png'));
  expect(alerts).toEqual(['Edit failed: No image open']);
});

const busyStatus = { state: 'busy', message: 'Editing…', device: 'cpu' };

// The program may report the end of the edit and its ready status in either order.
it.each([
  [['edit:done', 'edit:status']],
  [['edit:status', 'edit:done']],
])('keeps the last label until the view is ready again, events in the order %o', async (order) => {
  const tab = await editTab();
  await tab.fire('edit:opened', { id: 1, ok: true, previewPath: '/v/1.png' });
  await tab.fire('edit:status', busyStatus);
  await tab.fire('edit:progress', { id: 2, fraction: 0.6, label: 'Generating' });
  const payloads: Record<string, unknown> = {
    'edit:done': { id: 2, ok: true, previewPath: '/v/2.png' },
    'edit:status': readyStatus,
  };
  for (const event of order) {
    await tab.fire(event, payloads[event]);
    const label = tab.result.querySelector('.plabel');
    if (label) expect(label.textContent).toBe('Generating · 60%');
  }
  expect(tab.loading('edited')).toBe(toAssetUrl('/v/2.png'));
  // A batch makes the status busy without an edit of this tab: no stale label, no empty one.
  await tab.fire('edit:status', { ...busyStatus, message: 'Batch editing…' });
  expect(tab.result.querySelector('.plabel')!.textContent).toBe('0%');
});

it('tells why Open and Edit are disabled after a failed model load', async () => {
  const message = 'Failed to load models: load dit.onnx: Protobuf parsing failed';
  const tab = await editTab();
  await tab.fire('edit:opened', { id: 1, ok: true, previewPath: '/v/1.png' });
  await tab.fire('edit:status', { state: 'error', message, device: '' });
  expect([tab.open.disabled, tab.quality.disabled, tab.edit.disabled]).toEqual([true, true, true]);
  expect(tab.container.querySelector('header .status')!.textContent).toBe(message);
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  expect(host.invokesOf('run_edit')).toEqual([]);
});

const drop = (...paths: string[]) => ({ paths, position: { x: 5, y: 5 } });

// status, dropped paths → the path opened, if any
it.each([
  ['ready', ['/p/notes.txt', '/p/Cat.JPG', '/p/dog.png'], '/p/Cat.JPG'],
  ['ready', ['/p/scan.tif', '/p/notes.txt'], null],
  ['busy', ['/p/dog.png'], null],
  ['loading', ['/p/dog.png'], null],
  ['error', ['/p/dog.png'], null],
  ['no-models', ['/p/dog.png'], null],
])('with the status %s a drop of %o opens %s', async (state, paths, opened) => {
  host.answer('open_image', () => 3);
  const tab = await editTab();
  await tab.fire('edit:status', { state, message: state, device: '' });
  await tab.fire('cedar://drag-drop', drop(...paths));
  expect(host.invokesOf('open_image')).toEqual(opened === null ? [] : [{ path: opened }]);
});
