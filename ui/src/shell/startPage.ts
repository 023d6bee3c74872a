// The page's start-up: every subscription first, so that nothing the program reports in
// the meantime is lost, then the status, the first-run marker and the settings.
import { onBatchDone, onBatchProgress, onWorkerStatus } from '../batch/batch';
import { onModelProgress } from '../download/download';
import { onEditDone, onEditProgress, onOpened, onSaved, settleEditProgress } from '../edit/edit';
import { invoke } from '../host/core';
import { listen } from '../host/event';
import { onDragDropEvent } from '../host/webview';
import type { PageState } from '../state';
import type { Status } from '../status';
import {
  onToolsDone, onToolsModelProgress, onToolsPreview, onToolsProgress, refreshToolsModelStatus,
} from '../tools/tools';
import { handleDrop } from './drop';
import { decideWizard } from './firstRun';
import { loadSettings } from './settings';
import { checkForUpdates } from './update';

interface Subscription {
  event: string;
  handle: (page: PageState, payload: unknown) => void;
}

// Each handler reads the payload shape of its own event.
function on<T>(event: string, handle: (page: PageState, payload: T) => void): Subscription {
  return { event, handle: handle as Subscription['handle'] };
}

export function onStatus(page: PageState, status: Status): void {
  page.currentStatus = status;
  onWorkerStatus(page, status);
  settleEditProgress(page);
}

// In this order; never removed. The last one reports saves, which fail without a word
// otherwise.
export const subscriptions: Subscription[] = [
  on('edit:status', onStatus),
  on('edit:opened', onOpened),
  on('edit:progress', onEditProgress),
  on('model:progress', onModelProgress),
  on('edit:done', onEditDone),
  on('edit:batch-progress', onBatchProgress),
  on('edit:batch-done', onBatchDone),
  on('edit:tools-progress', onToolsProgress),
  on('edit:tools-done', onToolsDone),
  on('edit:tools-preview', onToolsPreview),
  on('model:tools-progress', onToolsModelProgress),
  on('edit:saved', onSaved),
];

// A rejected subscription, status or marker ends the sequence; the page keeps what it has.
export async function startPage(page: PageState): Promise<void> {
  for (const { event, handle } of subscriptions) {
    await listen(event, (delivered) => handle(page, delivered.payload));
  }
  onDragDropEvent((delivered) => handleDrop(page, delivered.payload)).catch(() => {});
  void refreshToolsModelStatus(page);
  page.currentStatus = await invoke<Status>('get_status');
  if (!page.onboardedChecked) {
    page.onboardedChecked = true;
    page.isOnboarded = await invoke<boolean>('onboarded');
  }
  await loadSettings(page);
  decideWizard(page);
  if (page.checkUpdates) void checkForUpdates(page);
}
