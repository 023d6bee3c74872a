import { beforeEach, expect, it } from 'vitest';
import { toAssetUrl } from '../host/core';
import { installStubHost, type StubHost } from '../host/stub';
import { pageWith, settle } from '../testSupport';
import { onToolsPreview, requestPreview, requestSourceView } from './preview';
import {
  addToolsFiles, addToolsImages, clearToolsFiles, onToolsDone, onToolsProgress, openOutputFolder, removeToolsFile,
  runCaption, runTools, toolsSummary,
} from './tools';
import { cancelToolsModelDownload, onToolsModelProgress, startToolsModelDownload } from './upscaler';

let host: StubHost;
let nextId: number;
beforeEach(() => {
  localStorage.clear();
  host = installStubHost();
  nextId = 40;
  host.answer('preview_tools', () => nextId++);
  host.answer('run_tools', () => 9);
});

const shown = (id: number, previewPath = `/v/${id}.png`) => ({ id, ok: true, previewPath, error: null });

it('asks for the source view only when the first file changes, and keeps each path once', async () => {
  const page = pageWith();
  addToolsFiles(page, ['/p/notes.txt']);
  addToolsFiles(page, ['/p/a.PNG', '/p/b.Gif', '/p/a.PNG']);
  addToolsFiles(page, ['/p/b.Gif', '/p/c.tif']);
  await settle();
  expect(page.toolsFiles).toEqual(['/p/a.PNG', '/p/b.Gif', '/p/c.tif']);
  expect(host.invokesOf('preview_tools').map((args) => args.path)).toEqual(['/p/a.PNG']);
  removeToolsFile(page, '/p/b.Gif');
  removeToolsFile(page, '/p/a.PNG');
  await settle();
  expect(host.invokesOf('preview_tools').map((args) => args.path)).toEqual(['/p/a.PNG', '/p/c.tif']);
});

it('adds the dialog answer, one path or many, and nothing when cancelled', async () => {
  const page = pageWith();
  for (const answer of [null, '/p/one.webp', ['/p/two.jpg', '/p/x.txt']]) {
    host.answer('plugin:dialog|open', () => answer);
    await addToolsImages(page);
  }
  expect(page.toolsFiles).toEqual(['/p/one.webp', '/p/two.jpg']);
  expect(host.invokesOf('plugin:dialog|open')[0].options).toMatchObject({ multiple: true, filters: [{ name: 'Image' }] });
});

it('matches a preview result that arrives before the answer carrying its id', async () => {
  const page = pageWith({ toolsFiles: ['/p/a.png'] });
  host.answer('preview_tools', () => {
    onToolsPreview(page, shown(40));
    return 40;
  });
  await requestPreview(page);
  expect([page.previewBusy, page.previewUrl, page.earlyPreviews]).toEqual([false, toAssetUrl('/v/40.png'), []]);
});

it('matches a result that arrives after the answer, and ignores stale and foreign ids', async () => {
  const page = pageWith({ toolsFiles: ['/p/a.png'] });
  await requestSourceView(page);
  await requestPreview(page);
  onToolsPreview(page, shown(39));
  expect([page.sourceViewUrl, page.previewBusy, page.earlyPreviews]).toEqual([null, true, []]);
  onToolsPreview(page, shown(41));
  onToolsPreview(page, shown(40));
  expect([page.sourceViewUrl, page.previewUrl, page.previewBusy]).toEqual([
    toAssetUrl('/v/40.png'), toAssetUrl('/v/41.png'), false,
  ]);
  // The next answer drops every kept result up to its own id.
  await requestSourceView(page);
  expect(page.earlyPreviews).toEqual([]);
});

it.each([
  [{ id: 40, ok: false, previewPath: null, error: 'bad file' }, null, 'Preview failed: bad file'],
  [{ id: 40, ok: false, previewPath: null, error: null }, null, ''],
  [{ id: 40, ok: true, previewPath: '', error: null }, null, ''],
])('shows a failed preview %j', async (event, url, error) => {
  const page = pageWith({ toolsFiles: ['/p/a.png'], previewUrl: 'old' });
  await requestPreview(page);
  onToolsPreview(page, event);
  expect([page.previewUrl, page.previewError]).toEqual([url, error]);
});

it('shows a refused preview request verbatim in place of the earlier picture', async () => {
  const page = pageWith({ toolsFiles: ['/p/a.png'], previewUrl: 'old' });
  host.reject('preview_tools', 'invalid args `ops` for command `preview_tools`: x');
  await requestPreview(page);
  expect([page.previewBusy, page.previewUrl, page.previewError]).toEqual(
    [false, null, 'invalid args `ops` for command `preview_tools`: x']);
});

it.each([
  [0, 'Run on 0 images'],
  [1, 'Run on 1 image'],
  [2, 'Run on 2 images'],
])('captions the run button for %d files', (count, caption) => expect(runCaption(count)).toBe(caption));

it.each([
  [{ cancelled: true, done: 1, failed: 0, total: 3, device: 'cuda' }, 'Cancelled. 1 of 3 finished'],
  [{ cancelled: false, done: 3, failed: 0, total: 3 }, 'Finished: 3 saved'],
  [{ cancelled: false, done: 2, failed: 1, total: 3, device: 'cuda' }, 'Finished: 2 saved, 1 failed (upscaler on cuda)'],
  [{ cancelled: false, done: 1, failed: 0, total: 1, device: '' }, 'Finished: 1 saved'],
])('sums up %j', (event, summary) => expect(toolsSummary(event)).toBe(summary));

it('runs with the settings of the moment and follows the events to the end', async () => {
  const page = pageWith({ toolsFiles: ['/p/a.png', '/p/b.png'], toolsOutDir: '/old', toolsMessage: 'x' });
  await runTools(page);
  expect(host.invokesOf('run_tools')[0]).toEqual({
    paths: ['/p/a.png', '/p/b.png'],
    ops: [{ kind: 'straighten' }],
    output: expect.objectContaining({ format: 'png', dest: null }),
  });
  expect([page.toolsRunning, page.toolsOutDir, page.toolsMessage]).toEqual([true, null, '']);
  onToolsProgress(page, { index: 0, total: 2, state: 'working', fraction: null });
  expect(page.toolsProgress).toBe(0);
  onToolsProgress(page, { index: 1, total: 2, state: 'error', error: 'broken' });
  expect([page.toolsProgress, page.toolsItems[1]]).toEqual([1, { path: '/p/b.png', state: 'error', error: 'broken' }]);
  onToolsDone(page, { cancelled: false, done: 1, failed: 1, total: 2, outDir: '/p' });
  expect([page.toolsRunning, page.toolsOutDir, page.toolsMessage]).toEqual([false, '/p', 'Finished: 1 saved, 1 failed']);
  expect(page.toolsProgress).toBe(1);
  onToolsDone(page, { cancelled: true, done: 3, failed: 0, total: 20, outDir: '/p' });
  expect(page.toolsProgress).toBe(0.15);
  clearToolsFiles(page);
  expect([page.toolsFiles, page.toolsItems, page.toolsMessage, page.toolsOutDir]).toEqual([[], [], '', '/p']);
});

it('shows a refused run and a failed folder opening in the footer', async () => {
  const page = pageWith({ toolsFiles: ['/p/a.png'], toolsOutDir: '/gone' });
  host.reject('run_tools', 'invalid args `ops` for command `run_tools`: invalid type: null, expected u32');
  await runTools(page);
  expect([page.toolsRunning, page.toolsMessage]).toEqual([false, 'invalid args `ops` for command `run_tools`: invalid type: null, expected u32']);
  page.toolsOutDir = '/gone';
  host.reject('open_folder', 'That folder does not exist');
  await openOutputFolder(page);
  expect([host.invokesOf('open_folder'), page.toolsMessage]).toEqual([[{ path: '/gone' }], 'That folder does not exist']);
});

it('downloads the upscaler set once at a time and reads the status again after it ends', async () => {
  const page = pageWith();
  let finish = (_: unknown) => {};
  host.answer('download_tools_models', () => new Promise((resolve) => (finish = resolve)));
  host.answer('tools_model_status', () => ({ installed: true, totalBytes: 73601058 }));
  host.answer('cancel_tools_download', () => null);
  const started = startToolsModelDownload(page);
  void startToolsModelDownload(page);
  onToolsModelProgress(page, { received: 5_000_000, total: 73_601_058 });
  expect(page.toolsModelDownload).toEqual({ active: true, received: 5_000_000, total: 73_601_058, error: '' });
  cancelToolsModelDownload();
  finish(null);
  await started;
  expect(host.invokesOf('download_tools_models')).toHaveLength(1);
  expect([page.toolsModelDownload.active, page.toolsModelStatus.installed]).toEqual([false, true]);
});

it('keeps the text of a failed upscaler download', async () => {
  const page = pageWith();
  host.reject('download_tools_models', 'download cancelled');
  host.reject('tools_model_status', 'x');
  await startToolsModelDownload(page);
  expect(page.toolsModelDownload).toEqual({ active: false, received: 0, total: 0, error: 'download cancelled' });
});
