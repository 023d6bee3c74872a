// Command invocation and callbacks over the bridge that the program injects into the
// page before any of its scripts run. The page reaches native code only through
// `window.__CEDAR_INTERNALS__`, so tests can put a stub host in its place.

export interface HostMetadata {
  currentWindow: { label: string };
  currentWebview: { label: string; windowLabel: string };
}

export interface HostInternals {
  // Rejects with the command's error text, a plain string.
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string): string;
  metadata: HostMetadata;
}

declare global {
  interface Window {
    __CEDAR_INTERNALS__: HostInternals;
  }
}

export type InvokeArgs = Record<string, unknown>;

export function hostInternals(): HostInternals {
  return window.__CEDAR_INTERNALS__;
}

// Answers the command's JSON result; a rejection carries the command's error text.
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return hostInternals().invoke(cmd, args) as Promise<T>;
}

// Registers `fn` with the host and answers the id under which the host calls it.
export function transformCallback<T>(fn: (message: T) => void, once = false): number {
  return hostInternals().transformCallback(fn as (message: unknown) => void, once);
}

// The address under which the local-file scheme serves `path`. The whole path is one
// percent-encoded component, so its slashes, "#" and "%" never reach the URL parser.
export function toAssetUrl(path: string): string {
  return 'asset://localhost/' + encodeURIComponent(path);
}
