import { fireEvent } from '@testing-library/svelte';
import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, renderPage } from '../testSupport';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  answerStart(host);
  host.answer('open_update_url', () => null);
});

it('shows the notes of a required update as text and stays whatever the user does', async () => {
  host.answer('check_updates', () => ({ latest: '2.0.0', url: 'https://cedarlume.com/get', notes: '<b>x</b>',
    updateAvailable: true, updateRequired: true }));
  const { getByText } = await renderPage(host);
  const overlay = document.querySelector('.update-overlay')!;
  expect(overlay.querySelector('p')!.textContent).toBe(
    'This version of Cedarlume Edit has to be updated before it can keep running (<b>x</b>). ' +
      'The download only takes a moment.');
  expect(overlay.querySelector('b')).toBeNull();
  await fireEvent.click(overlay);
  await fireEvent.keyDown(document.body, { key: 'Escape' });
  await fireEvent.click(getByText('Download the update'));
  expect(document.querySelector('.update-overlay')).toBe(overlay);
  expect(host.invokesOf('open_update_url')).toEqual([{ url: 'https://cedarlume.com/get' }]);
});
