// The Edit tab: one picture, one instruction, the edited picture beside it, saved as PNG.
// Pictures never travel through commands: the program writes preview files and sends
// their paths, which the page shows through the local-file scheme.
import { rejectionText, wholePercent } from '../common/format';
import { extensionOf } from '../common/paths';
import { invoke, toAssetUrl } from '../host/core';
import { open, save } from '../host/dialog';
import { editWorkerEnded, isBusy, type PageState } from '../state';

export interface EditProgress {
  fraction: number | null;
  label: string | null;
}

export interface EditFields {
  sourceUrl: string | null;
  resultUrl: string | null;
  // Opens asked for whose edit:opened has not come yet: the program may already hold the
  // new picture, so neither pane's picture is current meanwhile.
  opensPending: number;
  // The addresses whose pictures have been loaded into their panes: until then a pane
  // shows nothing rather than what was there before.
  sourceDrawnUrl: string | null;
  resultDrawnUrl: string | null;
  editInstruction: string;
  highQuality: boolean;
  editProgress: EditProgress;
}

export function editStart(): EditFields {
  return {
    sourceUrl: null,
    resultUrl: null,
    opensPending: 0,
    sourceDrawnUrl: null,
    resultDrawnUrl: null,
    editInstruction: '',
    highQuality: false,
    editProgress: idleProgress(),
  };
}

function idleProgress(): EditProgress {
  return { fraction: 0, label: '' };
}

const editExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];
const openFilters = [{ name: 'Image', extensions: editExtensions }];
const saveFilters = [{ name: 'PNG', extensions: ['png'] }];

export function editMaxSize(highQuality: boolean): number {
  return highQuality ? 1536 : 1024;
}

export interface EditControls {
  openDisabled: boolean;
  qualityDisabled: boolean;
  editDisabled: boolean;
  saveDisabled: boolean;
}

// Whether the pane's picture is on screen and is the program's current one.
export function sourceShown(page: PageState): boolean {
  return page.opensPending === 0 && page.sourceUrl !== null && page.sourceDrawnUrl === page.sourceUrl;
}

export function resultShown(page: PageState): boolean {
  return page.opensPending === 0 && page.resultUrl !== null && page.resultDrawnUrl === page.resultUrl;
}

// After a failed model load opening and editing stay disabled, and the status line says why.
// Edit and Save act only on pictures the person can see: while a new one is on its way
// they wait for it.
export function editControls(page: PageState): EditControls {
  const busy = isBusy(page);
  const workerEnded = editWorkerEnded(page);
  return {
    openDisabled: busy || workerEnded,
    qualityDisabled: busy || workerEnded,
    editDisabled: busy || workerEnded || !sourceShown(page),
    saveDisabled: !resultShown(page),
  };
}

// Called by a pane once its picture has loaded.
export function sourceDrawn(page: PageState, url: string): void {
  page.sourceDrawnUrl = url;
}

export function resultDrawn(page: PageState, url: string): void {
  page.resultDrawnUrl = url;
}

// What the result pane holds: the running edit's progress, the result, or its placeholder.
export function resultPane(page: PageState): 'progress' | 'picture' | 'empty' {
  if (page.currentStatus.state === 'busy') return 'progress';
  return page.resultUrl === null ? 'empty' : 'picture';
}

// Without a label (a batch runs, no edit has reported yet) only the percent is shown.
export function editProgressLine(progress: EditProgress): string {
  const percent = `${wholePercent(progress.fraction)}%`;
  return progress.label ? `${progress.label} · ${percent}` : percent;
}

// From the request on, the panes hold no picture as current; they change when the program
// reports the opened picture. The count goes up before the request, as the report can come
// before the answer.
async function openPicture(page: PageState, path: string): Promise<void> {
  page.opensPending += 1;
  await invoke('open_image', { path }).catch((error) => {
    page.opensPending = Math.max(0, page.opensPending - 1);
    alert(rejectionText(error));
  });
}

export async function openImage(page: PageState): Promise<void> {
  const path = await open({ filters: openFilters }).catch(() => null);
  if (typeof path !== 'string') return;
  await openPicture(page, path);
}

// A drop opens the first picture the Open dialog would have offered, whenever Open could
// be pressed; other files are ignored.
export function openDroppedPicture(page: PageState, paths: readonly string[]): void {
  const picture = paths.find((path) => editExtensions.includes(extensionOf(path)));
  if (picture === undefined || editControls(page).openDisabled) return;
  void openPicture(page, picture);
}

export async function startEdit(page: PageState): Promise<void> {
  if (page.editInstruction.trim() === '') return;
  page.editProgress = { fraction: 0, label: 'Starting' };
  try {
    // The instruction goes as typed: its spaces are the user's.
    await invoke('run_edit', { instruction: page.editInstruction, maxSize: editMaxSize(page.highQuality) });
  } catch (error) {
    page.editProgress = idleProgress();
    alert(rejectionText(error));
  }
}

export async function saveResult(): Promise<void> {
  const dest = await save({ filters: saveFilters }).catch(() => null);
  if (!dest) return;
  // A failed save is reported by its event; the answer is only a job id.
  await invoke('save_image', { dest }).catch(() => {});
}

export interface OpenedEvent {
  ok: boolean;
  previewPath?: string | null;
  error?: string;
}

// The program drops its last result when it opens a picture, so the result pane empties;
// a picture opened without a preview leaves the source pane empty too, as the earlier one
// is no longer what Edit would edit. A failed open keeps both panes: the program keeps its
// picture and result, and the result can still be saved.
export function onOpened(page: PageState, event: OpenedEvent): void {
  page.opensPending = Math.max(0, page.opensPending - 1);
  if (event.ok) {
    page.sourceUrl = event.previewPath ? toAssetUrl(event.previewPath) : null;
    page.resultUrl = null;
  } else if (event.error) {
    alert(event.error);
  }
}

export function onEditProgress(page: PageState, event: EditProgress): void {
  page.editProgress = { fraction: event.fraction, label: event.label };
}

export interface DoneEvent {
  ok: boolean;
  previewPath?: string | null;
  error?: string;
}

// The status stays "busy" until the program reports it ready, which may come after the
// end of the edit; until then the bar keeps the edit's last label.
export function settleEditProgress(page: PageState): void {
  if (page.currentStatus.state !== 'busy') page.editProgress = idleProgress();
}

// A result without a preview empties the pane: the program now saves that result, and
// the earlier picture must not stand for it.
export function onEditDone(page: PageState, event: DoneEvent): void {
  settleEditProgress(page);
  if (event.ok) {
    page.resultUrl = event.previewPath ? toAssetUrl(event.previewPath) : null;
  } else if (typeof event.error === 'string' && event.error !== '') {
    alert(`Edit failed: ${event.error}`);
  }
}

export interface SavedEvent {
  ok: boolean;
  dest: string;
}

// The program sends no reason with a failed save, only the path it was asked to write.
export function onSaved(_page: PageState, event: SavedEvent): void {
  if (event.ok === false) alert(`Could not save ${event.dest}`);
}
