// The Batch tab: one instruction over many pictures into one folder, edited one after
// another by the program's edit worker.
import { rejectionText } from '../common/format';
import { appendNewPaths, dialogPaths } from '../common/paths';
import {
  applyItemEvent, cancelledSummary, finishedShare, queuedItems, runProgress, type ItemEvent, type RunDoneEvent,
  type RunItem,
} from '../common/run';
import { invoke } from '../host/core';
import { open } from '../host/dialog';
import { editWorkerEnded, type PageState } from '../state';
import type { Status } from '../status';

export interface BatchFields {
  batchFiles: string[];
  batchOutDir: string | null;
  batchInstruction: string;
  batchRunning: boolean;
  batchItems: RunItem[];
  batchProgress: number;
  batchMessage: string;
}

export function batchStart(): BatchFields {
  return {
    batchFiles: [],
    batchOutDir: null,
    batchInstruction: '',
    batchRunning: false,
    batchItems: [],
    batchProgress: 0,
    batchMessage: '',
  };
}

// A batch always works at the size of a single edit without "High quality".
const batchMaxSize = 1024;
const imageFilters = [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }];

export function canRunBatch(page: PageState): boolean {
  return (
    page.batchFiles.length > 0 &&
    page.batchInstruction.trim() !== '' &&
    page.batchOutDir !== null &&
    !page.batchRunning &&
    !editWorkerEnded(page)
  );
}

export function runBatchCaption(page: PageState): string {
  return `Run batch (${page.batchFiles.length})`;
}

export function addBatchFiles(page: PageState, paths: readonly string[]): void {
  page.batchFiles = appendNewPaths(page.batchFiles, paths);
}

export async function addBatchImages(page: PageState): Promise<void> {
  const answer = await open({ multiple: true, filters: imageFilters }).catch(() => null);
  addBatchFiles(page, dialogPaths(answer));
}

export async function chooseBatchFolder(page: PageState): Promise<void> {
  const answer = await open({ directory: true }).catch(() => null);
  if (typeof answer === 'string') page.batchOutDir = answer;
}

// The marks of the last run stay with their own files.
export function removeBatchFile(page: PageState, path: string): void {
  page.batchFiles = page.batchFiles.filter((listed) => listed !== path);
}

export async function runBatch(page: PageState): Promise<void> {
  if (!canRunBatch(page)) return;
  const paths = [...page.batchFiles];
  page.batchItems = queuedItems(paths);
  page.batchProgress = 0;
  page.batchMessage = '';
  // Set before the request, so that no second start can begin while it is pending.
  page.batchRunning = true;
  try {
    await invoke('run_batch', {
      paths,
      instruction: page.batchInstruction,
      maxSize: batchMaxSize,
      outDir: page.batchOutDir,
    });
  } catch (error) {
    page.batchMessage = rejectionText(error);
    page.batchRunning = false;
  }
}

// The program finishes the file it is editing and then reports the end of the run.
export function cancelBatch(): void {
  invoke('cancel_batch').catch(() => {});
}

export function onBatchProgress(page: PageState, event: ItemEvent): void {
  applyItemEvent(page.batchItems, event);
  page.batchProgress = runProgress(event);
}

export type BatchDoneEvent = RunDoneEvent;

export function batchSummary(event: BatchDoneEvent): string {
  if (event.cancelled) return cancelledSummary(event.done, event.total);
  return `Finished: ${event.done} edited` + (event.failed !== 0 ? `, ${event.failed} failed` : '');
}

export function onBatchDone(page: PageState, event: BatchDoneEvent): void {
  page.batchRunning = false;
  page.batchProgress = finishedShare(event);
  page.batchMessage = batchSummary(event);
}

// A worker that has ended sends no end of the run, so the page ends it with the reason.
export function onWorkerStatus(page: PageState, status: Status): void {
  if (status.state !== 'error' || !page.batchRunning) return;
  page.batchRunning = false;
  page.batchMessage = status.message ?? '';
}
