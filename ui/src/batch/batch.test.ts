import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { onStatus } from '../shell/startPage';
import { pageWith } from '../testSupport';
import {
  addBatchImages, batchSummary, canRunBatch, chooseBatchFolder, onBatchDone, onBatchProgress, removeBatchFile,
  runBatch,
} from './batch';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  host.answer('run_batch', () => 7);
  host.answer('cancel_batch', () => null);
});

const ready = { state: 'ready', message: 'Ready', device: 'cpu' };
const runnable = () =>
  pageWith({ currentStatus: ready, batchFiles: ['/p/a.png', '/p/b.jpg'], batchInstruction: ' make it winter ',
    batchOutDir: '/out' });

it.each([
  ['a complete batch', {}, true],
  ['no files', { batchFiles: [] }, false],
  ['a blank instruction', { batchInstruction: '  \t ' }, false],
  ['no folder', { batchOutDir: null }, false],
  ['a running batch', { batchRunning: true }, false],
  ['a worker that ended', { currentStatus: { state: 'error', message: 'Failed to load models: x', device: '' } }, false],
  ['an edit going on', { currentStatus: { state: 'busy', message: 'Editing…', device: 'cpu' } }, true],
  ['models loading', { currentStatus: { state: 'loading', message: 'Loading models…', device: '' } }, true],
])('with %s the batch can run: %s', async (_, fields, runs) => {
  const page = { ...runnable(), ...fields };
  expect(canRunBatch(page)).toBe(runs);
  await runBatch(page);
  expect(host.invokesOf('run_batch')).toHaveLength(runs ? 1 : 0);
});

it('starts a run with every file queued and the instruction as typed', async () => {
  const page = { ...runnable(), batchMessage: 'Finished: 1 edited', batchProgress: 1 };
  await runBatch(page);
  expect(host.invokesOf('run_batch')).toEqual([
    { paths: ['/p/a.png', '/p/b.jpg'], instruction: ' make it winter ', maxSize: 1024, outDir: '/out' },
  ]);
  expect(page).toMatchObject({ batchRunning: true, batchProgress: 0, batchMessage: '',
    batchItems: [{ path: '/p/a.png', state: 'queued' }, { path: '/p/b.jpg', state: 'queued' }] });
});

it('shows a refused start under an empty bar and returns to idle', async () => {
  host.reject('run_batch', 'run_batch is not built yet');
  const page = runnable();
  await runBatch(page);
  expect(page).toMatchObject({ batchRunning: false, batchProgress: 0, batchMessage: 'run_batch is not built yet' });
});

it('follows the run file by file and sums it up', () => {
  const page = { ...runnable(), batchRunning: true, batchItems: [
    { path: '/p/a.png', state: 'queued' as const }, { path: '/p/b.jpg', state: 'queued' as const }] };
  onBatchProgress(page, { index: 0, total: 2, state: 'working', fraction: 0.5 });
  expect(page.batchProgress).toBe(0.25);
  onBatchProgress(page, { index: 0, total: 2, state: 'done' });
  onBatchProgress(page, { index: 1, total: 2, state: 'working', fraction: null });
  expect(page.batchProgress).toBe(0.5);
  onBatchProgress(page, { index: 1, total: 2, state: 'error', error: 'decode image: bad' });
  expect(page.batchItems.map((item) => item.state)).toEqual(['done', 'error']);
  onBatchDone(page, { cancelled: false, done: 1, failed: 1, total: 2 });
  expect(page).toMatchObject({ batchRunning: false, batchProgress: 1, batchMessage: 'Finished: 1 edited, 1 failed' });
});

it.each([
  [{ cancelled: false, done: 3, failed: 0, total: 3 }, 'Finished: 3 edited'],
  [{ cancelled: false, done: 2, failed: 1, total: 3 }, 'Finished: 2 edited, 1 failed'],
  [{ cancelled: true, done: 1, failed: 0, total: 3 }, 'Cancelled. 1 of 3 finished'],
  [{ cancelled: true, done: 3, failed: 0, total: 3 }, 'Cancelled. 3 of 3 finished'],
])('%o reads %s', (event, summary) => {
  expect(batchSummary(event)).toBe(summary);
});

it('ends a running batch when the edit worker has ended', () => {
  const page = { ...runnable(), batchRunning: true };
  onStatus(page, { state: 'busy', message: 'Batch editing…', device: 'cpu' });
  expect(page.batchRunning).toBe(true);
  onStatus(page, { state: 'error', message: 'Failed to load models: load lm.onnx', device: '' });
  expect(page).toMatchObject({ batchRunning: false, batchMessage: 'Failed to load models: load lm.onnx' });
  expect(canRunBatch(page)).toBe(false);
});

it('adds dialog answers once each and keeps a cancelled dialog harmless', async () => {
  const page = pageWith({ batchFiles: ['/p/a.png'] });
  host.answer('plugin:dialog|open', () => ['/p/b.png', '/p/a.png', '/p/b.png']);
  await addBatchImages(page);
  host.answer('plugin:dialog|open', () => '/p/c.bmp');
  await addBatchImages(page);
  host.answer('plugin:dialog|open', () => null);
  await addBatchImages(page);
  expect(page.batchFiles).toEqual(['/p/a.png', '/p/b.png', '/p/c.bmp']);
  expect(host.invokesOf('plugin:dialog|open')[0]).toEqual({
    options: { multiple: true, filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }] },
  });
});

it('chooses the output folder through the folder dialog', async () => {
  const page = pageWith();
  host.answer('plugin:dialog|open', () => '/home/ann/out');
  await chooseBatchFolder(page);
  host.answer('plugin:dialog|open', () => null);
  await chooseBatchFolder(page);
  expect(page.batchOutDir).toBe('/home/ann/out');
  expect(host.invokesOf('plugin:dialog|open')[0]).toEqual({ options: { directory: true } });
});

it('removes a file and leaves the marks of the last run', () => {
  const page = pageWith({ batchFiles: ['/a', '/b'], batchItems: [{ path: '/a', state: 'done' }] });
  removeBatchFile(page, '/b');
  expect(page.batchFiles).toEqual(['/a']);
  expect(page.batchItems).toEqual([{ path: '/a', state: 'done' }]);
});
