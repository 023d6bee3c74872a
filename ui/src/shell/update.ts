// The update notice: a bar that can be put off, or an overlay that cannot be closed when
// this version may no longer run.
import { invoke } from '../host/core';
import type { PageState } from '../state';

export interface UpdateInfo {
  latest: string | null;
  url: string | null;
  notes: string | null;
  updateAvailable: boolean;
  updateRequired: boolean;
}

export type UpdateNotice = { kind: 'overlay'; text: string } | { kind: 'bar'; text: string } | null;

export function updateNotice(info: UpdateInfo | null, dismissed: boolean): UpdateNotice {
  if (info?.updateRequired) return { kind: 'overlay', text: overlayText(info.notes) };
  if (info?.updateAvailable && !dismissed) return { kind: 'bar', text: barText(info) };
  return null;
}

function overlayText(notes: string | null): string {
  const aside = notes ? ` (${notes})` : '';
  return `This version of Cedarlume Edit has to be updated before it can keep running${aside}. The download only takes a moment.`;
}

function barText(info: UpdateInfo): string {
  const notes = info.notes ? `: ${info.notes}` : '';
  return `Version ${info.latest ?? ''} is available${notes}.`;
}

// Asked once per page load; a failed check shows nothing.
export async function checkForUpdates(page: PageState): Promise<void> {
  try {
    page.updateInfo = await invoke<UpdateInfo>('check_updates');
  } catch {
    // The check is a background request: none of its texts reaches the user.
  }
}

export function openUpdate(page: PageState): void {
  const url = page.updateInfo?.url;
  if (url) invoke('open_update_url', { url }).catch(() => {});
}
