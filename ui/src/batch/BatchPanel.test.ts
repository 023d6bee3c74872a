import { fireEvent } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, renderPage } from '../testSupport';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  answerStart(host);
  host.answer('run_batch', () => 5);
  host.answer('cancel_batch', () => null);
});

async function batchTab() {
  const rendered = await renderPage(host);
  await fireEvent.click(rendered.getByText('Batch', { selector: '.tabs button' }));
  const panel = rendered.container.querySelector('.batch')!;
  return {
    panel,
    button: (name: string) => rendered.getByText(name, { selector: '.batch button' }) as HTMLButtonElement,
    input: panel.querySelector('input[type=text]') as HTMLInputElement,
    rows: () => [...panel.querySelectorAll('.files li')].map((row) => ({
      name: row.querySelector('.fname')!.textContent,
      mark: row.querySelector('.fstate')!.textContent,
      state: row.querySelector('.fstate')!.getAttribute('data-state'),
      removable: row.querySelector('button') !== null,
    })),
    fire: async (event: string, payload: unknown) => {
      host.fire(event, payload);
      await tick();
    },
  };
}

const drop = (...paths: string[]) => ({ paths, position: { x: 5, y: 5 } });

it('collects files and a folder, runs them, and marks every row', async () => {
  const tab = await batchTab();
  expect(tab.panel.textContent).toContain('No output folder chosen');
  expect(tab.button('Run batch (0)').disabled).toBe(true);
  host.answer('plugin:dialog|open', () => ['/photos/a.png', 'C:\\photos\\b.jpg']);
  await fireEvent.click(tab.button('Add images…'));
  await tick();
  await tab.fire('cedar://drag-drop', drop('/photos/a.png', '/photos/c.TIF', '/photos/notes.txt'));
  host.answer('plugin:dialog|open', () => '/home/ann/edited photos');
  await fireEvent.click(tab.button('Output folder…'));
  await fireEvent.input(tab.input, { target: { value: 'make it winter' } });
  await tick();
  expect(tab.panel.textContent).toContain('/home/ann/edited photos');
  expect(tab.rows().map((row) => row.name)).toEqual(['a.png', 'b.jpg', 'c.TIF']);
  expect(tab.input.getAttribute('aria-label')).toBe('Batch instruction');
  expect(tab.panel.querySelector('.files button')!.getAttribute('aria-label')).toBe('Remove a.png');

  await fireEvent.click(tab.button('Run batch (3)'));
  expect(host.invokesOf('run_batch')).toEqual([{ paths: ['/photos/a.png', 'C:\\photos\\b.jpg', '/photos/c.TIF'],
    instruction: 'make it winter', maxSize: 1024, outDir: '/home/ann/edited photos' }]);
  expect(tab.input.disabled).toBe(true);
  expect(tab.button('Add images…').disabled).toBe(true);
  await tab.fire('edit:batch-progress', { id: 5, index: 0, total: 3, path: '/photos/a.png', state: 'done', dest: '/o/a-edited.png' });
  await tab.fire('edit:batch-progress', { id: 5, index: 1, total: 3, path: 'C:\\photos\\b.jpg', state: 'error',
    error: 'decode image: <b>bad</b>' });
  await tab.fire('edit:batch-progress', { id: 5, index: 2, total: 3, path: '/photos/c.TIF', state: 'working', fraction: 0.5 });
  // A file dropped during the run gets a row without a mark.
  await tab.fire('cedar://drag-drop', drop('/photos/d.gif'));
  expect(tab.rows()).toEqual([
    { name: 'a.png', mark: '✓', state: 'done', removable: false },
    { name: 'b.jpg', mark: '✕ decode image: <b>bad</b>', state: 'error', removable: false },
    { name: 'c.TIF', mark: '…', state: 'working', removable: false },
    { name: 'd.gif', mark: '', state: 'queued', removable: false },
  ]);
  expect(tab.panel.querySelector('.fstate b')).toBeNull();
  expect((tab.panel.querySelector('.fill') as HTMLElement).style.width).toBe('83%');

  await fireEvent.click(tab.button('Cancel'));
  expect(host.invokesOf('cancel_batch')).toEqual([{}]);
  await tab.fire('edit:batch-done', { cancelled: true, done: 2, failed: 1, id: 5, total: 3 });
  expect(tab.panel.querySelector('.plabel')!.textContent).toBe('Cancelled. 2 of 3 finished');
  expect((tab.panel.querySelector('.fill') as HTMLElement).style.width).toBe('67%');
  expect(tab.button('Run batch (4)').disabled).toBe(false);

  // Removing a row leaves the others with their own marks.
  await fireEvent.click(tab.panel.querySelectorAll('.files li button')[0]);
  expect(tab.rows().map((row) => [row.name, row.mark])).toEqual([
    ['b.jpg', '✕ decode image: <b>bad</b>'], ['c.TIF', '…'], ['d.gif', ''],
  ]);
});

it('shows a refused start under an empty bar', async () => {
  host.reject('run_batch', 'run_batch is not built yet');
  const tab = await batchTab();
  await tab.fire('cedar://drag-drop', drop('/p/a.png'));
  host.answer('plugin:dialog|open', () => '/out');
  await fireEvent.click(tab.button('Output folder…'));
  await fireEvent.input(tab.input, { target: { value: 'x' } });
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  await tick();
  expect(tab.panel.querySelector('.plabel')!.textContent).toBe('run_batch is not built yet');
  expect((tab.panel.querySelector('.fill') as HTMLElement).style.width).toBe('0%');
  expect(tab.button('Run batch (1)').disabled).toBe(false);
});

it('does nothing on Enter while the batch is not complete', async () => {
  const tab = await batchTab();
  await fireEvent.input(tab.input, { target: { value: 'make it winter' } });
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  await tab.fire('cedar://drag-drop', drop('/p/a.png'));
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  expect(host.invokesOf('run_batch')).toEqual([]);
  expect(tab.panel.querySelector('.track')).toBeNull();
});

// A batch of two with an output folder and an instruction, ready to run.
async function readyBatch() {
  const tab = await batchTab();
  await tab.fire('cedar://drag-drop', drop('/p/a.png', '/p/b.png'));
  host.answer('plugin:dialog|open', () => '/out');
  await fireEvent.click(tab.button('Output folder…'));
  await fireEvent.input(tab.input, { target: { value: 'x' } });
  return tab;
}

it('keeps the keyboard on the run button after a start with Enter, through the run to its end', async () => {
  const tab = await readyBatch();
  tab.input.focus();
  await fireEvent.keyDown(tab.input, { key: 'Enter' });
  await tick();
  expect(host.invokesOf('run_batch')).toHaveLength(1);
  expect(tab.input.disabled).toBe(true);
  expect(document.activeElement).toBe(tab.button('Cancel'));
  await tab.fire('edit:batch-done', { cancelled: false, done: 2, failed: 0, id: 5, total: 2 });
  expect(document.activeElement).toBe(tab.button('Run batch (2)'));
});

it('removes one picture per run of clicks on a remove button', async () => {
  const tab = await readyBatch();
  await tab.fire('cedar://drag-drop', drop('/p/c.png'));
  // The second and third clicks land on the rows that slid under the pointer.
  for (const detail of [1, 2, 3]) await fireEvent.click(tab.panel.querySelector('.files li button')!, { detail });
  expect(tab.rows().map((row) => row.name)).toEqual(['b.png', 'c.png']);
  await fireEvent.click(tab.panel.querySelector('.files li button')!, { detail: 1 });
  expect(tab.rows().map((row) => row.name)).toEqual(['c.png']);
});

it('ends a batch whose worker ended and keeps Run disabled', async () => {
  const tab = await batchTab();
  await tab.fire('cedar://drag-drop', drop('/p/a.png'));
  host.answer('plugin:dialog|open', () => '/out');
  await fireEvent.click(tab.button('Output folder…'));
  await fireEvent.input(tab.input, { target: { value: 'x' } });
  await fireEvent.click(tab.button('Run batch (1)'));
  await tab.fire('edit:status', { state: 'error', message: 'Failed to load models: load lm.onnx', device: '' });
  expect(tab.panel.querySelector('.plabel')!.textContent).toBe('Failed to load models: load lm.onnx');
  expect(tab.button('Run batch (1)').disabled).toBe(true);
  expect(tab.input.disabled).toBe(false);
});
