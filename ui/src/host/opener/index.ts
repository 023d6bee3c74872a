// Opening addresses and files with the system's programs. Built as a module of its own
// that the page loads the first time it needs it.
import { invoke } from '../core';

// Without `openWith` the system's default program opens the address.
export async function openUrl(url: string, openWith?: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url, with: openWith });
}

export async function openPath(path: string, openWith?: string): Promise<void> {
  await invoke('plugin:opener|open_path', { path, with: openWith });
}

export function revealItemInDir(paths: string | string[]): Promise<unknown> {
  return invoke('plugin:opener|reveal_item_in_dir', { paths: typeof paths === 'string' ? [paths] : paths });
}
