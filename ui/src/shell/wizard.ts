// The setup wizard's own logic: what it derives from the download cards it is handed,
// and what its forward button, its cards and its last step show.
import { wholePercent } from '../common/format';

// One download the wizard offers. `progress` is a fraction, null while the size of the
// download is not known yet.
export interface SetupItem {
  id: string;
  title: string;
  blurb: string;
  size: string;
  installed: boolean;
  downloading: boolean;
  progress: number | null;
  optional?: boolean;
}

export interface SetupRow {
  title: string;
  text: string;
}

export const stepNames = ['Welcome', 'Downloads', 'Ready'];
const lastStep = stepNames.length - 1;

const anyDownloadRunning = (items: readonly SetupItem[]): boolean => items.some((item) => item.downloading);

const requiredItems = (items: readonly SetupItem[]) => items.filter((item) => item.optional !== true);

// Required downloads that are neither on disk nor on their way.
const missingItems = (items: readonly SetupItem[]): SetupItem[] =>
  requiredItems(items).filter((item) => !item.installed && !item.downloading);

// The download the progress row and the last step's note are about.
export const activeItem = (items: readonly SetupItem[]): SetupItem | undefined =>
  items.find((item) => item.downloading);

export function progressText(item: SetupItem): string {
  return item.progress == null ? '…' : `${wholePercent(item.progress)}%`;
}

export interface CardState {
  text: string;
  ok: boolean;
}

export function cardState(item: SetupItem): CardState {
  if (item.installed) return { text: 'Installed', ok: true };
  if (item.downloading) return { text: progressText(item), ok: false };
  return { text: `${item.size} · click to download`, ok: false };
}

// A card starts its download only when nothing is on disk or running, so the wizard never
// runs two downloads at once.
export const cardDisabled = (item: SetupItem, items: readonly SetupItem[]): boolean =>
  item.installed || anyDownloadRunning(items);

export interface Forward {
  text: string;
  // The card whose download the button starts before it moves on, if any.
  downloads?: string;
  finishes: boolean;
}

export function forwardButton(step: number, items: readonly SetupItem[], app: string): Forward {
  if (step >= lastStep) return { text: `Open ${app}`, finishes: true };
  const first = step === 1 && !anyDownloadRunning(items) ? missingItems(items)[0] : undefined;
  if (first) return { text: 'Download and continue', downloads: first.id, finishes: false };
  return { text: 'Continue', finishes: false };
}

// A missing card means a required one is not installed, so that test covers both.
export function readyNote(items: readonly SetupItem[], app: string): string | null {
  const active = activeItem(items);
  if (active) return `Downloading ${active.title}: ${progressText(active)}. It keeps going after you close this.`;
  const missing = missingItems(items)[0];
  if (missing) return `${missing.title} is not downloaded yet. ${app} offers it again when you need it, or from Settings.`;
  return null;
}
