import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it, vi } from 'vitest';
import App from './App.svelte';
import { installStubHost, type StubHost } from './host/stub';
import { vendorSite } from './site';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
});

it('shows the backend status as text and follows edit:status', async () => {
  host.answer('get_status', () => ({ state: 'ready', message: '<b>Ready</b>', device: 'cpu' }));
  const { container, getByRole } = render(App);
  const status = container.querySelector('header .status')!;
  expect(getByRole('heading').textContent).toBe('Cedarlume Edit');

  await vi.waitFor(() => expect(status.textContent).toBe('<b>Ready</b> · cpu'));
  expect(status.children).toHaveLength(0);
  // Subscribed before asking, so no change in between is lost.
  expect(host.invokes.map((call) => call.cmd)).toEqual(['plugin:event|listen', 'get_status']);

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
  await vi.waitFor(() => expect(host.invokesOf('plugin:opener|open_url')).toEqual([{ url: vendorSite }]));
});
