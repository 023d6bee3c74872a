// The Tools tab: its files, one run of the chosen operations over them, and the events
// of that run. The settings, the two pictures and the upscaler set have their own modules.
import { rejectionText } from '../common/format';
import { appendNewPaths, dialogPaths, hasToolsExtension, toolsExtensions } from '../common/paths';
import {
  applyItemEvent, cancelledSummary, finishedShare, queuedItems, runProgress, type ItemEvent, type RunDoneEvent,
  type RunItem,
} from '../common/run';
import { invoke } from '../host/core';
import { open } from '../host/dialog';
import type { PageState } from '../state';
import { foldedCards } from './cards';
import { previewStart, requestSourceView, type PreviewFields } from './preview';
import { buildOps, buildOutput, loadToolsSettings, type OpKind, type ToolsSettings } from './settings';
import type { ToolsModelDownload, ToolsModelStatus } from './upscaler';

export { onToolsPreview } from './preview';
export { onToolsModelProgress, refreshToolsModelStatus } from './upscaler';

export interface ToolsFields extends PreviewFields {
  toolsFiles: string[];
  toolsSettings: ToolsSettings;
  // Which cards show their options; never stored.
  expandedCards: Record<OpKind, boolean>;
  toolsItems: RunItem[];
  toolsRunning: boolean;
  toolsProgress: number;
  toolsMessage: string;
  toolsOutDir: string | null;
  toolsModelStatus: ToolsModelStatus;
  toolsModelDownload: ToolsModelDownload;
}

export function toolsStart(): ToolsFields {
  return {
    toolsFiles: [],
    toolsSettings: loadToolsSettings(),
    expandedCards: foldedCards(),
    toolsItems: [],
    toolsRunning: false,
    toolsProgress: 0,
    toolsMessage: '',
    toolsOutDir: null,
    ...previewStart(),
    toolsModelStatus: { installed: false, totalBytes: 0 },
    toolsModelDownload: { active: false, received: 0, total: 0, error: '' },
  };
}

// The source pane follows the first file; the list only changes at its start when the
// first file is removed or the list was empty.
function followFirstFile(page: PageState, before: string | undefined): void {
  if (page.toolsFiles[0] !== before) void requestSourceView(page);
}

// Paths that are no picture the tools read are left out without a word.
export function addToolsFiles(page: PageState, paths: readonly string[]): void {
  const kept = paths.filter(hasToolsExtension);
  if (kept.length === 0) return;
  const before = page.toolsFiles[0];
  page.toolsFiles = appendNewPaths(page.toolsFiles, kept);
  followFirstFile(page, before);
}

export async function addToolsImages(page: PageState): Promise<void> {
  const answer = await open({ multiple: true, filters: [{ name: 'Image', extensions: toolsExtensions }] }).catch(
    () => null,
  );
  addToolsFiles(page, dialogPaths(answer));
}

// The marks of the last run stay with their own files.
export function removeToolsFile(page: PageState, path: string): void {
  const before = page.toolsFiles[0];
  page.toolsFiles = page.toolsFiles.filter((listed) => listed !== path);
  followFirstFile(page, before);
  if (page.toolsFiles.length > 0) return;
  page.previewUrl = null;
  page.previewError = '';
}

// The output folder of the last run stays reachable.
export function clearToolsFiles(page: PageState): void {
  page.toolsFiles = [];
  page.toolsItems = [];
  page.sourceViewUrl = null;
  page.previewUrl = null;
  page.previewError = '';
  page.toolsMessage = '';
}

export function runCaption(count: number): string {
  return `Run on ${count} ${count === 1 ? 'image' : 'images'}`;
}

export async function runTools(page: PageState): Promise<void> {
  if (page.toolsFiles.length === 0 || page.toolsRunning) return;
  const paths = [...page.toolsFiles];
  page.toolsItems = queuedItems(paths);
  page.toolsProgress = 0;
  page.toolsMessage = '';
  page.toolsOutDir = null;
  // Set before the request, so that no second start can begin while it is pending.
  page.toolsRunning = true;
  try {
    await invoke('run_tools', { paths, ops: buildOps(page.toolsSettings), output: buildOutput(page.toolsSettings) });
  } catch (error) {
    page.toolsRunning = false;
    page.toolsMessage = rejectionText(error);
  }
}

// The program stops before the next file, operation or tile and then reports the end.
export function cancelTools(): void {
  invoke('cancel_tools').catch(() => {});
}

export function onToolsProgress(page: PageState, event: ItemEvent): void {
  applyItemEvent(page.toolsItems, event);
  page.toolsProgress = runProgress(event);
}

export interface ToolsDoneEvent extends RunDoneEvent {
  outDir?: string | null;
  device?: string | null;
}

export function toolsSummary(event: ToolsDoneEvent): string {
  if (event.cancelled) return cancelledSummary(event.done, event.total);
  const failed = event.failed !== 0 ? `, ${event.failed} failed` : '';
  const device = event.device ? ` (upscaler on ${event.device})` : '';
  return `Finished: ${event.done} saved${failed}${device}`;
}

export function onToolsDone(page: PageState, event: ToolsDoneEvent): void {
  page.toolsRunning = false;
  page.toolsProgress = finishedShare(event);
  page.toolsOutDir = event.outDir ?? null;
  page.toolsMessage = toolsSummary(event);
}

export async function openOutputFolder(page: PageState): Promise<void> {
  if (page.toolsOutDir === null) return;
  try {
    await invoke('open_folder', { path: page.toolsOutDir });
  } catch (error) {
    page.toolsMessage = rejectionText(error);
  }
}
