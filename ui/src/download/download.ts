// The one-time download of the editor model set. The program downloads, resumes and
// checks the files; the page starts it, follows its progress and shows how it ended.
import { formatGigabytes, rejectionText, wholePercent } from '../common/format';
import { invoke } from '../host/core';
import type { PageState } from '../state';

export interface ModelDownload {
  active: boolean;
  received: number;
  total: number;
  error: string;
}

export interface DownloadFields {
  modelDownload: ModelDownload;
}

export function downloadStart(): DownloadFields {
  return { modelDownload: { active: false, received: 0, total: 0, error: '' } };
}

// The fill's width in percent, not rounded.
export function downloadFill(download: ModelDownload): number {
  return download.total === 0 ? 0 : (download.received / download.total) * 100;
}

// Until the first report the size of the set is not known.
export function downloadLabel(download: ModelDownload): string {
  const received = formatGigabytes(download.received);
  if (download.total === 0) return `${received} / … GB`;
  const percent = wholePercent(download.received / download.total);
  return `${received} / ${formatGigabytes(download.total)} GB · ${percent}%`;
}

// The program answers only when the whole set is on disk, or when the download failed or
// was cancelled. The screen offers no second start while one runs.
export async function startModelDownload(page: PageState): Promise<void> {
  page.modelDownload = { active: true, received: 0, total: 0, error: '' };
  try {
    await invoke('download_model', { tier: 'fp16' });
  } catch (error) {
    page.modelDownload.error = rejectionText(error);
  }
  page.modelDownload.active = false;
}

// The running download then ends with the rejection "download cancelled".
export function cancelModelDownload(): void {
  invoke('cancel_download').catch(() => {});
}

export interface ProgressEvent {
  received: number;
  total: number;
}

export function onModelProgress(page: PageState, event: ProgressEvent): void {
  page.modelDownload.received = event.received;
  page.modelDownload.total = event.total;
}
