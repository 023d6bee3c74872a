import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it, vi } from 'vitest';
import App from './App.svelte';
import { installStubHost, type StubHost } from './host/stub';
import { subscriptions } from './shell/startPage';
import { vendorSite } from './site';
import { answerStart, commandLog, renderPage } from './testSupport';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  answerStart(host);
});


const noModels = { state: 'no-models', message: 'Model download required', device: '' };

it('shows the backend status as text and follows edit:status', async () => {
  host.answer('get_status', () => ({ state: 'ready', message: '<b>Ready</b>', device: 'cpu' }));
  const { container, getByRole } = render(App);
  const status = container.querySelector('header .status')!;
  expect(getByRole('heading', { level: 1 }).textContent).toBe('Cedarlume Edit');

  await vi.waitFor(() => expect(status.textContent).toBe('<b>Ready</b> · cpu'));
  expect(status.children).toHaveLength(0);
  // Subscribed before asking, so no change in between is lost.
  const subscribed = subscriptions.map(({ event }) => `listen ${event}`);
  expect(commandLog(host).slice(0, subscribed.length + 2)).toEqual([...subscribed, 'tools_model_status', 'get_status']);

  host.fire('edit:status', { state: 'busy', message: 'Editing…', device: '' });
  await tick();
  expect(status.textContent).toBe('Editing…');
});

it('keeps the placeholder status when the backend refuses', async () => {
  host.reject('get_status', 'not ready');
  const { container } = render(App);
  await vi.waitFor(() => expect(host.invokesOf('get_status')).toHaveLength(1));
  await tick();
  expect(container.querySelector('header .status')!.textContent).toBe('starting');
});

it('opens the vendor site through the lazily loaded opener', async () => {
  host.answer('plugin:opener|open_url', () => null);
  const { container } = render(App);
  (container.querySelector('.site-link') as HTMLButtonElement).click();
  // The opener chunk is imported on first use, which takes a while on a busy machine.
  await vi.waitFor(() => expect(host.invokesOf('plugin:opener|open_url')).toEqual([{ url: vendorSite }]), {
    timeout: 15000,
  });
});

it('switches the main area and the footer with the tabs', async () => {
  const { container, getByRole } = await renderPage(host);
  const main = container.querySelector('main')!;
  const tabs = [...container.querySelectorAll('.tabs button')];
  expect(tabs.map((tab) => tab.textContent!.trim())).toEqual(['Edit', 'Batch', 'Tools']);
  expect(getByRole('button', { name: 'Settings' }).textContent).toBe('⚙');

  const shown = () => ({
    active: container.querySelector('.tabs .active')!.textContent!.trim(),
    layout: main.className.replace(/\s*svelte-\w+/g, ''),
    panes: main.querySelectorAll(':scope > .pane').length,
    footer: container.querySelector('footer') !== null,
  });
  expect(shown()).toEqual({ active: 'Edit', layout: '', panes: 2, footer: true });
  await fireEvent.click(tabs[1]);
  expect(shown()).toEqual({ active: 'Batch', layout: 'single', panes: 0, footer: false });
  expect(main.querySelector('.batch')).not.toBeNull();
  await fireEvent.click(tabs[2]);
  expect(shown()).toEqual({ active: 'Tools', layout: 'tools', panes: 0, footer: true });
  expect(main.querySelectorAll('.tools-right .pane')).toHaveLength(2);
});

it('shows the download screen in place of the Edit and Batch views, never of Tools', async () => {
  answerStart(host, { status: noModels });
  const { container, getByText } = await renderPage(host);
  const main = container.querySelector('main')!;
  expect(main.querySelector('.download h2')!.textContent).toBe('One-time model download');
  expect(main.querySelectorAll('.pane')).toHaveLength(0);
  expect(container.querySelector('footer')).toBeNull();
  await fireEvent.click(getByText('Batch'));
  expect(main.querySelector('.download')).not.toBeNull();
  await fireEvent.click(getByText('Tools'));
  expect(main.querySelector('.download')).toBeNull();
  await fireEvent.click(getByText('Edit'));
  expect(main.querySelector('.download')).not.toBeNull();

  host.fire('edit:status', { state: 'ready', message: 'Ready', device: 'cpu' });
  await tick();
  expect(main.querySelector('.download')).toBeNull();
  expect(main.querySelectorAll('.pane')).toHaveLength(2);
});

it('runs, shows and cancels the model download, and says why it failed', async () => {
  let fail!: (text: string) => void;
  host.answer('download_model', () => new Promise((_, reject) => (fail = reject)));
  host.answer('cancel_download', () => null);
  answerStart(host, { status: noModels });
  const { container, getByText } = await renderPage(host);
  const screen = container.querySelector('.download')!;
  await fireEvent.click(getByText('Download models (~17 GB)'));
  expect(screen.querySelector('.plabel')!.textContent).toBe('0.0 / … GB');
  expect((screen.querySelector('.fill') as HTMLElement).style.width).toBe('0%');

  host.fire('model:progress', { received: 17_887_593_389, total: 17_887_593_389 });
  await tick();
  expect(screen.querySelector('.plabel')!.textContent).toBe('17.9 / 17.9 GB · 100%');
  await fireEvent.click(getByText('Tools'));
  await fireEvent.click(getByText('Batch'));
  const again = container.querySelector('.download')!;
  expect(again.querySelector('.plabel')!.textContent).toBe('17.9 / 17.9 GB · 100%');

  await fireEvent.click(getByText('Cancel'));
  expect(host.invokesOf('cancel_download')).toEqual([{}]);
  fail('download cancelled <b>now</b>');
  await vi.waitFor(() => expect(again.querySelector('.err')?.textContent).toBe('Download failed: download cancelled <b>now</b>'));
  expect(again.querySelector('.err b')).toBeNull();
  expect(again.querySelector('.track')).toBeNull();
  expect(getByText('Download models (~17 GB)')).toBeTruthy();
});

it('shows an available update until "Later" and opens it on "Download"', async () => {
  host.answer('check_updates', () => ({ latest: '0.8.0', url: 'https://cedarlume.com/get', notes: '<i>faster</i>',
    updateAvailable: true, updateRequired: false }));
  host.answer('open_update_url', () => null);
  const { container, getByText } = await renderPage(host);
  const bar = container.querySelector('.update-bar')!;
  expect(bar.querySelector('span')!.textContent).toBe('Version 0.8.0 is available: <i>faster</i>.');
  expect(bar.querySelector('i')).toBeNull();
  expect(bar.previousElementSibling!.tagName).toBe('HEADER');
  await fireEvent.click(getByText('Download'));
  expect(host.invokesOf('open_update_url')).toEqual([{ url: 'https://cedarlume.com/get' }]);
  await fireEvent.click(getByText('Later'));
  expect(container.querySelector('.update-bar')).toBeNull();
});

it('shows a required update as an overlay that cannot be closed', async () => {
  host.answer('check_updates', () => ({ latest: '0.9.0', url: null, notes: null, updateAvailable: true,
    updateRequired: true }));
  const { container, getByText } = await renderPage(host);
  expect(container.querySelector('.update-bar')).toBeNull();
  const card = document.querySelector('.update-overlay .update-card')!;
  expect(card.querySelector('h3')!.textContent).toBe('Update needed');
  expect(card.querySelector('p')!.textContent).toBe(
    'This version of Cedarlume Edit has to be updated before it can keep running. The download only takes a moment.');
  await fireEvent.click(getByText('Download the update'));
  expect(host.invokesOf('open_update_url')).toEqual([]);
  expect(card.querySelectorAll('button')).toHaveLength(1);
});

it('ends a first run without models through the setup wizard', async () => {
  answerStart(host, { status: noModels, onboarded: false });
  const { getByText } = await renderPage(host);
  await fireEvent.click(getByText('Skip setup'));
  await vi.waitFor(() => expect(host.invokesOf('set_onboarded')).toEqual([{ on: true }]));
  expect(host.invokesOf('set_settings')).toEqual([{ new: { gpu: null, tier: null, analytics: true, checkUpdates: true } }]);
});

it('puts nothing of a program text into the page as markup', async () => {
  const { container, getByText } = await renderPage(host);
  await fireEvent.click(getByText('Batch'));
  host.fire('edit:status', { state: 'error', message: '<img src=x onerror=alert(1)>', device: '<b>cpu</b>' });
  await tick();
  expect(container.querySelector('header .status')!.textContent).toBe('<img src=x onerror=alert(1)> · <b>cpu</b>');
  expect(container.querySelector('img, b')).toBeNull();
});
