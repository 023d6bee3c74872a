// The two pictures of the Tools tab: the first file as stored (the source view) and the
// first file with the chosen operations (the preview). The program may report a result
// before it has answered the request's id, so a result nobody holds the id of yet is kept
// until that answer arrives.
import { rejectionText } from '../common/format';
import { invoke, toAssetUrl } from '../host/core';
import type { PageState } from '../state';
import { buildOps, sourceViewOps } from './settings';

export interface ToolsPreviewEvent {
  id: number;
  ok: boolean;
  previewPath?: string | null;
  error?: string | null;
}

export interface PreviewFields {
  sourceViewUrl: string | null;
  previewUrl: string | null;
  previewBusy: boolean;
  previewError: string;
  sourceViewRequestId: number | null;
  previewRequestId: number | null;
  // Results that arrived before the answer carrying their id.
  earlyPreviews: ToolsPreviewEvent[];
}

export function previewStart(): PreviewFields {
  return {
    sourceViewUrl: null,
    previewUrl: null,
    previewBusy: false,
    previewError: '',
    sourceViewRequestId: null,
    previewRequestId: null,
    earlyPreviews: [],
  };
}

function pictureUrl(event: ToolsPreviewEvent): string | null {
  return event.ok && typeof event.previewPath === 'string' && event.previewPath !== ''
    ? toAssetUrl(event.previewPath)
    : null;
}

function showPreview(page: PageState, event: ToolsPreviewEvent): void {
  page.previewBusy = false;
  page.previewUrl = pictureUrl(event);
  page.previewError = page.previewUrl === null && event.error ? `Preview failed: ${event.error}` : '';
}

export function onToolsPreview(page: PageState, event: ToolsPreviewEvent): void {
  const lastAnswered = Math.max(page.sourceViewRequestId ?? -1, page.previewRequestId ?? -1);
  if (event.id === page.sourceViewRequestId) page.sourceViewUrl = pictureUrl(event);
  else if (event.id === page.previewRequestId) showPreview(page, event);
  else if (event.id > lastAnswered) page.earlyPreviews.push(event);
}

// Job ids only grow, so a result up to the last answered id is stale, and once an id is
// answered every kept result up to it is either this request's or a stale one.
function takeEarly(page: PageState, id: number): void {
  const early = page.earlyPreviews.find((event) => event.id === id);
  page.earlyPreviews = page.earlyPreviews.filter((event) => event.id > id);
  if (early) onToolsPreview(page, early);
}

// A refused source view leaves the pane at its placeholder.
export async function requestSourceView(page: PageState): Promise<void> {
  page.sourceViewUrl = null;
  if (page.toolsFiles.length === 0) return;
  try {
    const id = await invoke<number>('preview_tools', { path: page.toolsFiles[0], ops: sourceViewOps });
    page.sourceViewRequestId = id;
    takeEarly(page, id);
  } catch {
    // Nothing to tell: the pane keeps its placeholder.
  }
}

export async function requestPreview(page: PageState): Promise<void> {
  if (page.toolsFiles.length === 0 || page.previewBusy) return;
  page.previewBusy = true;
  page.previewError = '';
  try {
    const id = await invoke<number>('preview_tools', { path: page.toolsFiles[0], ops: buildOps(page.toolsSettings) });
    page.previewRequestId = id;
    takeEarly(page, id);
  } catch (error) {
    // The earlier picture no longer matches the settings asked for, so it goes with the
    // failure rather than stand as if current.
    page.previewBusy = false;
    page.previewUrl = null;
    page.previewError = rejectionText(error);
  }
}
