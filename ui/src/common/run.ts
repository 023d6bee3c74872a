// A run over many files (a batch, a tools run): the state of each file and the share of
// the whole run that is done, from the worker's per-file events.

export type ItemState = 'queued' | 'working' | 'done' | 'error';

export interface RunItem {
  path: string;
  state: ItemState;
  error?: string;
}

export interface ItemEvent {
  index: number;
  total: number;
  state: string;
  fraction?: number | null;
  error?: string;
}

export function queuedItems(paths: readonly string[]): RunItem[] {
  return paths.map((path) => ({ path, state: 'queued' }));
}

// Moves the item the event names; an unknown state or a missing item changes nothing.
export function applyItemEvent(items: RunItem[], event: ItemEvent): void {
  const item = items[event.index];
  if (!item) return;
  if (event.state === 'working' || event.state === 'done') item.state = event.state;
  if (event.state === 'error') {
    item.state = 'error';
    item.error = event.error;
  }
}

// A working file counts with its fraction, a finished or failed one whole.
export function runProgress(event: ItemEvent): number {
  const share = event.state === 'working' ? (event.fraction ?? 0) : 1;
  return (event.index + share) / event.total;
}

// The mark a file row shows: its item in the last run decides, "queued" without one.
export function itemMark(items: readonly RunItem[], path: string): { state: ItemState; text: string } {
  const item = items.find((candidate) => candidate.path === path);
  switch (item?.state) {
    case 'done':
      return { state: 'done', text: '✓' };
    case 'error':
      return { state: 'error', text: `✕ ${item.error ?? ''}` };
    case 'working':
      return { state: 'working', text: '…' };
    default:
      return { state: 'queued', text: '' };
  }
}

// How a run ended, as the program reports it.
export interface RunDoneEvent {
  cancelled: boolean;
  done: number;
  failed: number;
  total: number;
}

// The bar at the end of a run: full, or after a cancel the share of files finished, as
// the summary counts them.
export function finishedShare(event: RunDoneEvent): number {
  if (!event.cancelled) return 1;
  return event.total > 0 ? event.done / event.total : 0;
}

export function cancelledSummary(done: number, total: number): string {
  return `Cancelled. ${done} of ${total} finished`;
}
