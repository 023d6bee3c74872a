// Text to the system clipboard, through the program: the page's script cannot read the
// clipboard, and what the page copies goes through the window's grants.
import { invoke } from './core';

export async function writeText(text: string): Promise<void> {
  await invoke('plugin:clipboard-manager|write_text', { text });
}
