import { beforeEach, expect, it } from 'vitest';
import { toAssetUrl } from '../host/core';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, pageWith, recordAlerts, settle } from '../testSupport';
import { startPage } from '../shell/startPage';
import {
  editControls, editProgressLine, onEditDone, onOpened, onSaved, openImage, resultDrawn, resultPane, saveResult,
  sourceDrawn, startEdit,
} from './edit';

let host: StubHost;
let alerts: string[];
beforeEach(() => {
  host = installStubHost();
  alerts = recordAlerts();
  host.answer('open_image', () => 1);
  host.answer('run_edit', () => 2);
  host.answer('save_image', () => 3);
});

const status = (state: string) => ({ state, message: '', device: '' });

it.each([
  ['  make it winter  ', false, [{ instruction: '  make it winter  ', maxSize: 1024 }]],
  ['make it winter', true, [{ instruction: 'make it winter', maxSize: 1536 }]],
  ['   ', true, []],
  ['', false, []],
])('the instruction %o with High quality %s sends %o', async (editInstruction, highQuality, sent) => {
  const page = pageWith({ editInstruction, highQuality });
  await startEdit(page);
  expect(host.invokesOf('run_edit')).toEqual(sent);
  expect(page.editProgress).toEqual(sent.length ? { fraction: 0, label: 'Starting' } : { fraction: 0, label: '' });
});

it('resets the progress and shows the text when the edit is refused', async () => {
  host.reject('run_edit', 'invalid args `maxSize` for command `run_edit`');
  const page = pageWith({ editInstruction: 'x' });
  await startEdit(page);
  expect(page.editProgress).toEqual({ fraction: 0, label: '' });
  expect(alerts).toEqual(['invalid args `maxSize` for command `run_edit`']);
});

it('asks for one picture with the image filter and opens it', async () => {
  host.answer('plugin:dialog|open', () => '/photos/cat.png');
  const page = pageWith();
  await openImage(page);
  expect(host.invokesOf('plugin:dialog|open')).toEqual([
    { options: { filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }] } },
  ]);
  expect(host.invokesOf('open_image')).toEqual([{ path: '/photos/cat.png' }]);
  expect(page.opensPending).toBe(1);
});

it('holds both pictures as not current from the open request until its report', async () => {
  host.answer('plugin:dialog|open', () => '/photos/cat.png');
  const page = pageWith({ currentStatus: status('ready'), sourceUrl: 'asset://localhost/a',
    sourceDrawnUrl: 'asset://localhost/a',
    resultUrl: 'asset://localhost/b', resultDrawnUrl: 'asset://localhost/b' });
  // The report may come before the answer that carries the job id.
  host.answer('open_image', () => {
    onOpened(page, { ok: false, error: 'decode: bad file' });
    return 1;
  });
  await openImage(page);
  expect(page.opensPending).toBe(0);
  host.answer('open_image', () => 2);
  await openImage(page);
  await openImage(page);
  expect([page.opensPending, editControls(page).editDisabled, editControls(page).saveDisabled]).toEqual([2, true, true]);
  onOpened(page, { ok: true, previewPath: '/v/2.png' });
  onOpened(page, { ok: true, previewPath: '/v/3.png' });
  expect([page.opensPending, page.sourceUrl, page.resultUrl]).toEqual([0, toAssetUrl('/v/3.png'), null]);
  expect(editControls(page).editDisabled).toBe(true);
  sourceDrawn(page, toAssetUrl('/v/3.png'));
  expect(editControls(page).editDisabled).toBe(false);
  host.reject('open_image', 'invalid args');
  await openImage(page);
  expect(page.opensPending).toBe(0);
});

it('saves where the save dialog says, as PNG', async () => {
  host.answer('plugin:dialog|save', () => '/photos/cat-edited.png');
  await saveResult();
  expect(host.invokesOf('plugin:dialog|save')).toEqual([{ options: { filters: [{ name: 'PNG', extensions: ['png'] }] } }]);
  expect(host.invokesOf('save_image')).toEqual([{ dest: '/photos/cat-edited.png' }]);
});

it('sends nothing when either dialog is cancelled', async () => {
  host.answer('plugin:dialog|open', () => null);
  await openImage(pageWith());
  for (const answer of [null, '']) {
    host.answer('plugin:dialog|save', () => answer);
    await saveResult();
  }
  expect([host.invokesOf('open_image'), host.invokesOf('save_image')]).toEqual([[], []]);
});

it('shows nothing for a refused dialog or save, and the text of a refused open', async () => {
  host.reject('plugin:dialog|save', 'no window');
  await saveResult();
  host.answer('plugin:dialog|save', () => '/x.png');
  host.reject('save_image', 'invalid args');
  await saveResult();
  host.reject('plugin:dialog|open', 'no window');
  await openImage(pageWith());
  expect(alerts).toEqual([]);
  host.answer('plugin:dialog|open', () => '/x.png');
  host.reject('open_image', 'open_image is not built yet');
  await openImage(pageWith());
  expect(alerts).toEqual(['open_image is not built yet']);
});

it('shows an opened picture and empties the result pane', () => {
  const page = pageWith({ resultUrl: 'asset://localhost/old' });
  onOpened(page, { ok: true, previewPath: '/data/view/7.png' });
  expect([page.sourceUrl, page.resultUrl]).toEqual([toAssetUrl('/data/view/7.png'), null]);
});

it('keeps both pictures when an open fails, and says why', () => {
  const page = pageWith({ sourceUrl: 'asset://localhost/a', resultUrl: 'asset://localhost/b' });
  onOpened(page, { ok: false, error: 'read /x.png: No such file or directory' });
  expect([page.sourceUrl, page.resultUrl]).toEqual(['asset://localhost/a', 'asset://localhost/b']);
  expect(alerts).toEqual(['read /x.png: No such file or directory']);
});

it('empties both panes for a picture opened without a preview', () => {
  const page = pageWith({ sourceUrl: 'asset://localhost/a', resultUrl: 'asset://localhost/b' });
  onOpened(page, { ok: true, previewPath: null });
  expect([page.sourceUrl, page.resultUrl, alerts]).toEqual([null, null, []]);
});

it.each([
  [{ ok: true, previewPath: '/data/view/9.png' }, toAssetUrl('/data/view/9.png'), []],
  [{ ok: true, previewPath: null }, null, []],
  [{ ok: false, error: 'No image open' }, 'asset://localhost/old', ['Edit failed: No image open']],
  [{ ok: false, error: '' }, 'asset://localhost/old', []],
])('after %o the result is %s', (event, resultUrl, shown) => {
  const page = pageWith({ resultUrl: 'asset://localhost/old', editProgress: { fraction: 0.6, label: 'Generating' } });
  onEditDone(page, event);
  expect(page.editProgress).toEqual({ fraction: 0, label: '' });
  expect(page.resultUrl).toBe(resultUrl);
  expect(alerts).toEqual(shown);
});

it('says so when a save failed', () => {
  onSaved(pageWith(), { ok: true, dest: '/a.png' });
  onSaved(pageWith(), { ok: false, dest: '/b.gifx' });
  expect(alerts).toEqual(['Could not save /b.gifx']);
});

// state, source, result, drawn, opens pending → Open/High quality, Edit, Save disabled
it.each([
  ['ready', null, null, true, 0, false, true, true],
  ['ready', 'src', null, true, 0, false, false, true],
  ['ready', 'src', 'res', true, 0, false, false, false],
  ['busy', 'src', 'res', true, 0, true, true, false],
  ['loading', 'src', null, true, 0, true, true, true],
  ['no-models', 'src', 'res', true, 0, false, false, false],
  ['error', 'src', 'res', true, 0, true, true, false],
  ['error', null, null, true, 0, true, true, true],
  ['ready', 'src', 'res', false, 0, false, true, true],
  ['ready', 'src', 'res', true, 1, false, true, true],
  ['busy', 'src', 'res', true, 1, true, true, true],
])('state %s, source %s, result %s, drawn %s, opens pending %d', (state, sourceUrl, resultUrl, drawn, opensPending,
  openOff, editOff, saveOff) => {
  const page = pageWith({ currentStatus: status(state), sourceUrl, resultUrl, opensPending });
  if (drawn && sourceUrl) sourceDrawn(page, sourceUrl);
  if (drawn && resultUrl) resultDrawn(page, resultUrl);
  expect(editControls(page)).toEqual({ openDisabled: openOff, qualityDisabled: openOff, editDisabled: editOff,
    saveDisabled: saveOff });
});

it.each([
  ['busy', 'res', 'progress'], ['busy', null, 'progress'], ['loading', 'res', 'picture'], ['ready', null, 'empty'],
])('state %s with result %s shows %s', (state, resultUrl, shown) => {
  expect(resultPane(pageWith({ currentStatus: status(state), resultUrl }))).toBe(shown);
});

it.each([
  [{ fraction: 0.6, label: 'Generating' }, 'Generating · 60%'],
  [{ fraction: 0.125, label: 'Preparing' }, 'Preparing · 13%'],
  [{ fraction: null, label: null }, '0%'],
  [{ fraction: 0.25, label: '' }, '25%'],
])('progress %o reads %s', (progress, line) => {
  expect(editProgressLine(progress)).toBe(line);
});

it('applies the edit events of the program', async () => {
  answerStart(host);
  const page = pageWith();
  await startPage(page);
  host.fire('edit:progress', { id: 4, fraction: 0.5, label: 'Generating' });
  expect(page.editProgress).toEqual({ fraction: 0.5, label: 'Generating' });
  host.fire('edit:done', { id: 4, ok: true, previewPath: '/v/1099511627780.png' });
  host.fire('edit:saved', { dest: '/out.png', id: 5, ok: false });
  await settle();
  expect(page.resultUrl).toBe(toAssetUrl('/v/1099511627780.png'));
  expect(alerts).toEqual(['Could not save /out.png']);
});
