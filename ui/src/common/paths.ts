// Paths as the page shows and filters them.

// The picture kinds the Tools tab reads; drops on the Batch and Tools tabs pass this test.
export const toolsExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'tif', 'tiff', 'gif'];

// The part after the last slash or backslash; the whole text when there is none.
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// The text after the last dot (the whole path when it has none), in lower case, so that
// extensions compare without case.
export function extensionOf(path: string): string {
  return path.slice(path.lastIndexOf('.') + 1).toLowerCase();
}

export function hasToolsExtension(path: string): boolean {
  return toolsExtensions.includes(extensionOf(path));
}

// The old list followed by the new paths that are not yet in it, each path once, in the
// order first seen.
export function appendNewPaths(list: readonly string[], added: readonly string[]): string[] {
  return [...new Set([...list, ...added])];
}

// A file dialog answers one path, a list of paths, or nothing when cancelled.
export function dialogPaths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return typeof answer === 'string' ? [answer] : answer;
}
