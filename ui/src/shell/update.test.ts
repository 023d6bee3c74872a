import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { pageWith } from '../testSupport';
import { openUpdate, updateNotice, type UpdateInfo } from './update';

const info = (fields: Partial<UpdateInfo>): UpdateInfo => ({
  latest: '0.8.0', url: 'https://cedarlume.com/download', notes: null, updateAvailable: false, updateRequired: false,
  ...fields,
});
const keepRunning = 'This version of Cedarlume Edit has to be updated before it can keep running';

it.each([
  [info({ updateRequired: true, updateAvailable: true, notes: 'security fix' }), false,
    { kind: 'overlay', text: `${keepRunning} (security fix). The download only takes a moment.` }],
  [info({ updateRequired: true }), true, { kind: 'overlay', text: `${keepRunning}. The download only takes a moment.` }],
  [info({ updateAvailable: true, notes: 'faster edits' }), false,
    { kind: 'bar', text: 'Version 0.8.0 is available: faster edits.' }],
  [info({ updateAvailable: true, notes: '' }), false, { kind: 'bar', text: 'Version 0.8.0 is available.' }],
  [info({ updateAvailable: true, latest: null }), false, { kind: 'bar', text: 'Version  is available.' }],
  [info({ updateAvailable: true }), true, null],
  [info({}), false, null],
  [null, false, null],
])('%o, dismissed %s: %o', (update, dismissed, notice) => {
  expect(updateNotice(update, dismissed)).toEqual(notice);
});

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  host.answer('open_update_url', () => null);
});

it.each([
  ['https://cedarlume.com/download', [{ url: 'https://cedarlume.com/download' }]],
  ['', []],
  [null, []],
])('opens the update address %o', (url, opened) => {
  openUpdate(pageWith({ updateInfo: info({ url, updateAvailable: true }) }));
  openUpdate(pageWith());
  expect(host.invokesOf('open_update_url')).toEqual(opened);
});
