import { beforeEach, expect, it } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { pageWith, settle } from '../testSupport';
import {
  cancelModelDownload, downloadFill, downloadLabel, onModelProgress, startModelDownload, type ModelDownload,
} from './download';

const set = 17_887_593_389;
const at = (received: number, total: number): ModelDownload => ({ active: true, received, total, error: '' });

it.each([
  [at(0, 0), '0.0 / … GB', 0],
  [at(3_000_000_000, 0), '3.0 / … GB', 0],
  [at(0, set), `0.0 / 17.9 GB · 0%`, 0],
  [at(8_943_796_694, set), '8.9 / 17.9 GB · 50%', (8_943_796_694 / set) * 100],
  [at(set, set), '17.9 / 17.9 GB · 100%', 100],
])('%o reads %s', (download, label, fill) => {
  expect(downloadLabel(download)).toBe(label);
  expect(downloadFill(download)).toBe(fill);
});

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
});

it('runs one download until the program answers, following its progress', async () => {
  let finish!: () => void;
  host.answer('download_model', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
  const page = pageWith({ modelDownload: { active: false, received: 5, total: 9, error: 'download cancelled' } });
  const running = startModelDownload(page);
  expect(page.modelDownload).toEqual({ active: true, received: 0, total: 0, error: '' });
  await settle();
  onModelProgress(page, { received: 1_000_000_000, total: set });
  expect(page.modelDownload).toMatchObject({ active: true, received: 1_000_000_000, total: set });
  finish();
  await running;
  expect(page.modelDownload).toEqual({ active: false, received: 1_000_000_000, total: set, error: '' });
  expect(host.invokesOf('download_model')).toEqual([{ tier: 'fp16' }]);
});

it('keeps the text of a failed or cancelled download', async () => {
  host.reject('download_model', 'download cancelled');
  const page = pageWith();
  await startModelDownload(page);
  expect(page.modelDownload).toMatchObject({ active: false, error: 'download cancelled' });
});

it('asks the program to cancel and changes nothing itself', async () => {
  host.reject('cancel_download', 'cancel_download is not built yet');
  cancelModelDownload();
  await settle();
  expect(host.invokesOf('cancel_download')).toEqual([{}]);
});
