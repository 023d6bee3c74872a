// Files dragged from the desktop onto the page's own webview.
import { hostInternals } from './core';
import { listen, type Event, type UnlistenFn } from './event';

export interface Position {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: Position }
  | { type: 'over'; position: Position }
  | { type: 'drop'; paths: string[]; position: Position }
  | { type: 'leave' };

interface DragPayload {
  paths: string[];
  position: Position;
}

const dragEvents: [string, (payload: DragPayload) => DragDropEvent][] = [
  ['cedar://drag-enter', ({ paths, position }) => ({ type: 'enter', paths, position })],
  ['cedar://drag-over', ({ position }) => ({ type: 'over', position })],
  ['cedar://drag-drop', ({ paths, position }) => ({ type: 'drop', paths, position })],
  ['cedar://drag-leave', () => ({ type: 'leave' })],
];

// Calls `handler` for every drag-and-drop event of this webview until the answered
// function is called.
export async function onDragDropEvent(handler: (event: Event<DragDropEvent>) => void): Promise<UnlistenFn> {
  const target = { kind: 'Webview', label: hostInternals().metadata.currentWebview.label } as const;
  const unlistens: UnlistenFn[] = [];
  const stopAll = async () => {
    await Promise.all(unlistens.map((unlisten) => unlisten()));
  };
  try {
    for (const [name, toDragDrop] of dragEvents) {
      const forward = (event: Event<DragPayload>) => handler({ ...event, payload: toDragDrop(event.payload) });
      unlistens.push(await listen<DragPayload>(name, forward, { target }));
    }
  } catch (error) {
    await stopAll();
    throw error;
  }
  return stopAll;
}
