import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import type { PageState } from '../state';
import { pageWith, readyStatus } from '../testSupport';
import { pauseShownDownload, setupItems } from './wizardPage';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  host.answer('cancel_download', () => null);
  host.answer('cancel_tools_download', () => null);
});

const noModels = { state: 'no-models', message: 'Model download required', device: '' };
const idle = { active: false, received: 0, total: 0, error: '' };
const cardsOf = (page: PageState) =>
  setupItems(page).map(({ id, installed, downloading, progress }) => ({ id, installed, downloading, progress }));

it.each([
  ['the start, before any status has arrived', {},
    [{ id: 'models', installed: true, downloading: false, progress: null },
      { id: 'tools', installed: false, downloading: false, progress: null }]],
  ['no editor models, upscalers on disk', { currentStatus: noModels, toolsModelStatus: { installed: true, totalBytes: 73601058 } },
    [{ id: 'models', installed: false, downloading: false, progress: null },
      { id: 'tools', installed: true, downloading: false, progress: null }]],
  ['a set that failed to load', { currentStatus: { state: 'error', message: 'Failed to load models: x', device: '' } },
    [{ id: 'models', installed: true, downloading: false, progress: null },
      { id: 'tools', installed: false, downloading: false, progress: null }]],
  ['both downloading, one size not known yet', {
    currentStatus: noModels,
    modelDownload: { ...idle, active: true },
    toolsModelDownload: { ...idle, active: true, received: 36800529, total: 73601058 },
  }, [{ id: 'models', installed: false, downloading: true, progress: null },
    { id: 'tools', installed: false, downloading: true, progress: 0.5 }]],
  ['a download that ended keeps its last figures', {
    currentStatus: readyStatus, modelDownload: { ...idle, received: 3, total: 4 },
  }, [{ id: 'models', installed: true, downloading: false, progress: 0.75 },
    { id: 'tools', installed: false, downloading: false, progress: null }]],
] as const)('the cards for %s', (_, fields, cards) => {
  expect(cardsOf(pageWith(fields as Partial<PageState>))).toEqual(cards);
});

it('keeps the fields of a card in their order, with the upscalers optional', () => {
  const [models, tools] = setupItems(pageWith());
  expect(Object.keys(models)).toEqual(['id', 'title', 'blurb', 'size', 'installed', 'downloading', 'progress']);
  expect(Object.keys(tools)).toEqual([...Object.keys(models), 'optional']);
  expect([models.size, tools.size, tools.optional]).toEqual(['about 17 GB', 'about 70 MB', true]);
});

it.each([
  ['the editor models', { modelDownload: { ...idle, active: true } }, 'cancel_download'],
  ['the upscaler models', { toolsModelDownload: { ...idle, active: true } }, 'cancel_tools_download'],
  // The row shows the editor models then, so Pause stops those.
  ['both', { modelDownload: { ...idle, active: true }, toolsModelDownload: { ...idle, active: true } }, 'cancel_download'],
])('Pause while %s download stops %s', (_, fields, cancel) => {
  pauseShownDownload(pageWith(fields));
  expect(host.invokes.map(({ cmd }) => cmd)).toEqual([cancel]);
});
