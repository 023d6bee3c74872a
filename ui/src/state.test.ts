import { expect, it } from 'vitest';
import { isBusy, mainLayout, mainView, showDownloadScreen, type Tab } from './state';
import { pageWith } from './testSupport';

const status = (state: string, message = '') => ({ state, message, device: '' });

it.each([
  ['busy', true], ['loading', true], ['ready', false], ['no-models', false], ['error', false],
])('state %s is busy: %s', (state, busy) => {
  expect(isBusy(pageWith({ currentStatus: status(state) }))).toBe(busy);
});

it('counts "Warming up…" as ready and the start placeholder as loading', () => {
  expect(isBusy(pageWith({ currentStatus: status('ready', 'Warming up…') }))).toBe(false);
  expect(isBusy(pageWith())).toBe(true);
  expect(showDownloadScreen(pageWith())).toBe(false);
});

// download screen state, download running, tab → view, layout
it.each<[string, boolean, Tab, string, string | undefined]>([
  ['no-models', false, 'edit', 'download', 'single'],
  ['no-models', false, 'batch', 'download', 'single'],
  ['no-models', false, 'tools', 'tools', 'tools'],
  ['ready', true, 'edit', 'download', 'single'],
  ['loading', true, 'batch', 'download', 'single'],
  ['ready', false, 'tools', 'tools', 'tools'],
  ['ready', false, 'batch', 'batch', 'single'],
  ['busy', false, 'edit', 'edit', undefined],
])('state %s, downloading %s, tab %s: %s', (state, active, currentTab, view, layout) => {
  const page = pageWith({ currentStatus: status(state), currentTab,
    modelDownload: { active, received: 0, total: 0, error: '' } });
  expect(mainView(page)).toBe(view);
  expect(mainLayout[mainView(page)]).toBe(layout);
});
