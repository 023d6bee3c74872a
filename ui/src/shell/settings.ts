// The user's settings as the program stores them, and the Settings dialog's own routines.
// The page shows and changes only the two switches; the device and precision choices go
// back exactly as the program gave them.
import { rejectionText } from '../common/format';
import { downloadFill } from '../download/download';
import { invoke } from '../host/core';
import type { PageState } from '../state';
import { setMegabytes } from '../tools/upscaler';
import { refreshMcpInfo } from './mcp';

interface Settings {
  gpu: string | null;
  tier: string | null;
  analytics: boolean | null;
  checkUpdates: boolean | null;
}

async function readEngineSettings(page: PageState): Promise<Settings> {
  const settings = await invoke<Settings>('get_settings');
  page.engineSettings = { gpu: settings.gpu, tier: settings.tier };
  page.settingsRead = true;
  return settings;
}

// Absent or null switches count as on. A failed read keeps the start values.
export async function loadSettings(page: PageState): Promise<void> {
  try {
    const settings = await readEngineSettings(page);
    page.analytics = settings.analytics !== false;
    page.checkUpdates = settings.checkUpdates !== false;
  } catch {
    // The settings are a background request: the page runs on its start values.
  }
}

// Saves the switches with the engine choices. Engine choices the page never read are
// read first: sending nulls in their place would erase what the user stored. Only when
// that read fails too do the nulls go out.
export async function sendSettings(page: PageState): Promise<void> {
  if (!page.settingsRead) await readEngineSettings(page).catch(() => {});
  const { gpu, tier } = page.engineSettings;
  try {
    await invoke('set_settings', { new: { gpu, tier, analytics: page.analytics, checkUpdates: page.checkUpdates } });
  } catch (error) {
    page.settingsError = rejectionText(error);
  }
}

export type SettingsSwitch = 'analytics' | 'checkUpdates';

// Every change is saved at once, on its own, with the other switch as it stands.
export function changeSwitch(page: PageState, which: SettingsSwitch, on: boolean): void {
  page[which] = on;
  void sendSettings(page);
}

// The wizard starts at its first step above the page; the dialog makes way for it.
export function replayWizard(page: PageState): void {
  page.settingsOpen = false;
  page.wizardOpen = true;
}

// Each opening of the dialog, once it is drawn. Neither request waits for the other.
export function settingsOpened(page: PageState): void {
  void refreshMcpInfo(page);
  invoke('settings_opened').catch(() => {});
}

// What follows the upscaler state in the dialog's Tools line.
export type ToolsLineAction = { kind: 'download'; caption: string } | { kind: 'progress'; text: string } | null;

// The line's space before what follows comes from the dialog's markup.
export function toolsLineState(page: PageState): string {
  return `Upscaler models: ${page.toolsModelStatus.installed ? 'installed' : 'not installed'}.`;
}

export function toolsLineAction(page: PageState): ToolsLineAction {
  const download = page.toolsModelDownload;
  if (download.active) return { kind: 'progress', text: `Downloading, ${Math.round(downloadFill(download))}%` };
  if (page.toolsModelStatus.installed) return null;
  return { kind: 'download', caption: `Download (${setMegabytes(page.toolsModelStatus)} MB)` };
}
