import { expect, it } from 'vitest';
import type { DragDropEvent } from '../host/webview';
import { pageWith } from '../testSupport';
import { handleDrop } from './drop';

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
