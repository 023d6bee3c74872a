// Native file dialogs and message boxes.
import { invoke } from './core';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

// One file dialog at a time: while one is pending, asking for another answers at once as
// a cancelled dialog, so the second click of a double-click on a dialog button does nothing.
let dialogPending = false;

async function oneAtATime<T>(ask: () => Promise<T>): Promise<T | null> {
  if (dialogPending) return null;
  dialogPending = true;
  try {
    return await ask();
  } finally {
    dialogPending = false;
  }
}

// Answers null when the user cancels; a list of paths when `multiple` is set in file mode.
export function open(options: OpenDialogOptions & { multiple: true; directory?: false }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | string[] | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return oneAtATime(() => invoke<string | string[] | null>('plugin:dialog|open', { options }));
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return oneAtATime(() => invoke<string | null>('plugin:dialog|save', { options }));
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...options });
}
