// Subscriptions to the program's named events and events sent from the page.
import { hostInternals, invoke, transformCallback } from './core';

export type EventTarget = { kind: 'Any' } | { kind: 'Webview'; label: string };

export interface Event<T> {
  event: string;
  // The id of the subscription that delivered it.
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  target?: EventTarget;
}

const anyTarget: EventTarget = { kind: 'Any' };

export function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  return subscribe(event, transformCallback(handler), options.target);
}

// Like `listen`, but the subscription ends with the first delivery.
export function once<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const callbackId: number = transformCallback<Event<T>>((delivered) => {
    void unlisten(event, delivered.id, callbackId);
    handler(delivered);
  });
  return subscribe(event, callbackId, options.target);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

export async function emitTo(target: EventTarget, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload });
}

async function subscribe(event: string, callbackId: number, target = anyTarget): Promise<UnlistenFn> {
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target, handler: callbackId });
  } catch (error) {
    hostInternals().unregisterCallback(callbackId);
    throw error;
  }
  return () => unlisten(event, eventId, callbackId);
}

async function unlisten(event: string, eventId: number, callbackId: number): Promise<void> {
  hostInternals().unregisterCallback(callbackId);
  await invoke('plugin:event|unlisten', { event, eventId });
}
