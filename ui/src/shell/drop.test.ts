import { expect, it } from 'vitest';
import type { DragDropEvent } from '../host/webview';
import { installStubHost } from '../host/stub';
import { pageWith, readyStatus } from '../testSupport';
import { handleDrop } from './drop';
import { holdKeyboard } from './holdKeyboard';

const position = { x: 1, y: 1 };
const drop = (...paths: string[]): DragDropEvent => ({ type: 'drop', paths, position });

it('adds dropped pictures to the Batch tab once each, in the order first seen', () => {
  const page = pageWith({ currentTab: 'batch', batchFiles: ['/a/one.png'] });
  handleDrop(page, drop('/a/two.TIF', '/a/notes.txt', '/a/one.png', '/a/three.Gif', '/a/two.TIF', '/a/noext'));
  expect(page.batchFiles).toEqual(['/a/one.png', '/a/two.TIF', '/a/three.Gif']);
  expect(page.toolsFiles).toEqual([]);
});

it('adds dropped pictures to the Tools tab', () => {
  const page = pageWith({ currentTab: 'tools' });
  handleDrop(page, drop('C:\\photos\\cat.JPG', 'C:\\photos\\read me.txt'));
  handleDrop(page, drop('C:\\photos\\cat.JPG'));
  expect(page.toolsFiles).toEqual(['C:\\photos\\cat.JPG']);
  expect(page.batchFiles).toEqual([]);
});

it('fills the Batch list while the download screen covers it or a batch runs', () => {
  const page = pageWith({ currentTab: 'batch', batchRunning: true,
    currentStatus: { state: 'no-models', message: 'Model download required', device: '' } });
  handleDrop(page, drop('/p/x.webp'));
  expect(page.batchFiles).toEqual(['/p/x.webp']);
});

it.each<DragDropEvent>([
  { type: 'enter', paths: ['/p/x.png'], position },
  { type: 'over', position },
  { type: 'leave' },
])('ignores %o, and drops on the Edit tab while the models load', (event) => {
  const batch = pageWith({ currentTab: 'batch' });
  handleDrop(batch, event);
  const edit = pageWith();
  handleDrop(edit, drop('/p/x.png'));
  expect([batch.batchFiles, edit.batchFiles, edit.toolsFiles, edit.sourceUrl]).toEqual([[], [], [], null]);
});

it('takes a drop without paths as an empty one', () => {
  const page = pageWith({ currentTab: 'batch' });
  handleDrop(page, { type: 'drop', position } as DragDropEvent);
  expect(page.batchFiles).toEqual([]);
});

it('takes no drop on any tab while a layer covers the tabs', () => {
  const host = installStubHost();
  host.answer('open_image', () => 3);
  const box = document.body.appendChild(document.createElement('div'));
  const layer = holdKeyboard(box);
  const pages = (['edit', 'batch', 'tools'] as const).map((currentTab) =>
    pageWith({ currentTab, currentStatus: readyStatus }));
  for (const page of pages) handleDrop(page, drop('/p/x.png'));
  layer.destroy();
  box.remove();
  expect(host.invokesOf('open_image')).toEqual([]);
  expect(pages.map((page) => [page.batchFiles, page.toolsFiles])).toEqual([[[], []], [[], []], [[], []]]);
  // Once the layer is gone, the tab beneath takes drops again.
  handleDrop(pages[0], drop('/p/x.png'));
  expect(host.invokesOf('open_image')).toEqual([{ path: '/p/x.png' }]);
});
