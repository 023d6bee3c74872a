// The Tools tab's share of the page state that the shell touches: the files dropped on
// the tab, and the upscaler models' status and download. The tab's own workflow, its
// settings and its events are built on top of this.
import { appendNewPaths, hasToolsExtension } from '../common/paths';
import { invoke } from '../host/core';
import type { PageState } from '../state';

export interface ToolsModelStatus {
  installed: boolean;
  totalBytes: number;
}

export interface ToolsModelDownload {
  active: boolean;
  received: number;
  total: number;
  error: string;
}

export interface ToolsFields {
  toolsFiles: string[];
  toolsModelStatus: ToolsModelStatus;
  toolsModelDownload: ToolsModelDownload;
}

export function toolsStart(): ToolsFields {
  return {
    toolsFiles: [],
    toolsModelStatus: { installed: false, totalBytes: 0 },
    toolsModelDownload: { active: false, received: 0, total: 0, error: '' },
  };
}

// Paths that are no picture the tools read are left out without a word.
export function addToolsFiles(page: PageState, paths: readonly string[]): void {
  const kept = paths.filter(hasToolsExtension);
  if (kept.length > 0) page.toolsFiles = appendNewPaths(page.toolsFiles, kept);
}

// A failed request keeps the last status.
export async function refreshToolsModelStatus(page: PageState): Promise<void> {
  try {
    page.toolsModelStatus = await invoke<ToolsModelStatus>('tools_model_status');
  } catch {
    // Background request: nothing to tell the user.
  }
}

export interface ToolsModelProgressEvent {
  received: number;
  total: number;
}

export function onToolsModelProgress(page: PageState, event: ToolsModelProgressEvent): void {
  page.toolsModelDownload.received = event.received;
  page.toolsModelDownload.total = event.total;
}

// The Tools tab's run and preview events. Until the tab can start a run or a preview,
// none of them concerns this page.
export function onToolsProgress(): void {}
export function onToolsDone(): void {}
export function onToolsPreview(): void {}
