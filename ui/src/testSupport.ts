// Helpers for the page's tests: a page record, the stub host's answers for the start-up
// sequence, and a readable log of what the page asked the host.
import { render } from '@testing-library/svelte';
import { expect, onTestFinished, vi } from 'vitest';
import App from './App.svelte';
import type { StubHost } from './host/stub';
import { createPageState, type PageState } from './state';
import type { Status } from './status';

export const readyStatus: Status = { state: 'ready', message: 'Ready', device: 'cpu' };

export function pageWith(fields: Partial<PageState> = {}): PageState {
  return { ...createPageState(), ...fields };
}

export interface StartAnswers {
  status?: Status;
  onboarded?: boolean;
  settings?: Record<string, unknown>;
}

// Answers every command of the start-up sequence; tests override single ones.
export function answerStart(host: StubHost, answers: StartAnswers = {}): void {
  const settings = answers.settings ?? { gpu: null, tier: null, analytics: null, checkUpdates: null };
  host.answer('get_status', () => answers.status ?? readyStatus);
  host.answer('onboarded', () => answers.onboarded ?? true);
  host.answer('get_settings', () => settings);
  host.answer('tools_model_status', () => ({ installed: false, totalBytes: 73601058 }));
  host.answer('check_updates', () => ({
    latest: null, url: null, notes: null, updateAvailable: false, updateRequired: false,
  }));
  host.answer('set_onboarded', () => null);
  host.answer('set_settings', () => null);
}

// Commands by name, event subscriptions as "listen {event}"; the webview's own
// drag-and-drop subscriptions are left out.
export function commandLog(host: StubHost): string[] {
  return host.invokes
    .filter(({ cmd, args }) => cmd !== 'plugin:event|listen' || (args.target as { kind: string }).kind === 'Any')
    .map(({ cmd, args }) => (cmd === 'plugin:event|listen' ? `listen ${String(args.event)}` : cmd));
}

// Lets every pending answer and the work after it run.
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The page's alerts become message boxes in the program; here they are written down.
export function recordAlerts(): string[] {
  const alerts: string[] = [];
  vi.stubGlobal('alert', (text: unknown) => void alerts.push(String(text)));
  return alerts;
}

// Every picture the page makes with `new Image()`, in order (the Edit panes load theirs off
// the page); the page's own Image is given back after the test.
export function recordPictures(): HTMLImageElement[] {
  const made: HTMLImageElement[] = [];
  const Base = window.Image;
  vi.stubGlobal('Image', class extends Base {
    constructor(width?: number, height?: number) {
      super(width, height);
      made.push(this);
    }
  });
  onTestFinished(() => {
    vi.unstubAllGlobals();
  });
  return made;
}

// Renders the whole page and waits for the end of its start; the host answers as told before.
export async function renderPage(host: StubHost) {
  const rendered = render(App);
  await vi.waitFor(() => expect(host.invokesOf('get_settings')).toHaveLength(1));
  await settle();
  return rendered;
}
