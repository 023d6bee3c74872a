// The upscaler model set: its status as the program last answered it, and the one download
// of it, which any view may start and the upscale card or the setup wizard may cancel.
import { formatMegabytes, rejectionText } from '../common/format';
import type { ModelDownload, ProgressEvent } from '../download/download';
import { invoke } from '../host/core';
import type { PageState } from '../state';

export interface ToolsModelStatus {
  installed: boolean;
  totalBytes: number;
}

// Followed the same way as the editor model set's download.
export type ToolsModelDownload = ModelDownload;

// The set's size until the program has told it.
const upscalerSetBytes = 73_601_058;

// A failed request keeps the last status.
export async function refreshToolsModelStatus(page: PageState): Promise<void> {
  try {
    page.toolsModelStatus = await invoke<ToolsModelStatus>('tools_model_status');
  } catch {
    // Background request: nothing to tell the user.
  }
}

// The request answers only once the download has ended, successfully or not.
export async function startToolsModelDownload(page: PageState): Promise<void> {
  if (page.toolsModelDownload.active) return;
  page.toolsModelDownload = { active: true, received: 0, total: 0, error: '' };
  try {
    await invoke('download_tools_models');
  } catch (error) {
    page.toolsModelDownload.error = rejectionText(error);
  }
  page.toolsModelDownload.active = false;
  await refreshToolsModelStatus(page);
}

// The running download then ends with its own rejection, which the block shows.
export function cancelToolsModelDownload(): void {
  invoke('cancel_tools_download').catch(() => {});
}

export function onToolsModelProgress(page: PageState, event: ProgressEvent): void {
  page.toolsModelDownload.received = event.received;
  page.toolsModelDownload.total = event.total;
}

// The set's size in megabytes, as download buttons name it.
export function setMegabytes(status: ToolsModelStatus): string {
  return formatMegabytes(status.totalBytes || upscalerSetBytes);
}

export function downloadCaption(status: ToolsModelStatus): string {
  return `Download upscaler models (${setMegabytes(status)} MB)`;
}

export function downloadLabel({ received, total }: ToolsModelDownload): string {
  return `${formatMegabytes(received)} / ${total > 0 ? formatMegabytes(total) : '…'} MB`;
}
