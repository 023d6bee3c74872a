// The page's one state record. The shell owns it and hands it to every view, so switching
// tabs loses nothing; nothing in it outlives the page.
import { batchStart, type BatchFields } from './batch/batch';
import { downloadStart, type DownloadFields } from './download/download';
import { editStart, type EditFields } from './edit/edit';
import type { McpInfo } from './shell/mcp';
import type { UpdateInfo } from './shell/update';
import { startStatus, type Status } from './status';
import { toolsStart, type ToolsFields } from './tools/tools';

export type Tab = 'edit' | 'batch' | 'tools';

// The device and precision choices exactly as the program answered them; the page never
// shows or edits them, it only sends them back with every settings save.
export interface EngineSettings {
  gpu: string | null;
  tier: string | null;
}

interface ShellFields {
  currentTab: Tab;
  currentStatus: Status;
  isOnboarded: boolean;
  onboardedChecked: boolean;
  wizardOpen: boolean;
  settingsOpen: boolean;
  engineSettings: EngineSettings;
  // The program has answered `get_settings`: only then are `engineSettings` its own.
  settingsRead: boolean;
  // The last failed settings save; the Settings dialog shows it.
  settingsError: string;
  // The Settings dialog's view of the MCP server's registration, and its one-line message.
  mcpInfo: McpInfo | null;
  mcpMessage: string;
  analytics: boolean;
  checkUpdates: boolean;
  updateInfo: UpdateInfo | null;
  updateDismissed: boolean;
}

export interface PageState extends ShellFields, EditFields, BatchFields, DownloadFields, ToolsFields {}

export function createPageState(): PageState {
  return {
    currentTab: 'edit',
    currentStatus: { ...startStatus },
    // True until the program answers, so that nothing opens the setup wizard early.
    isOnboarded: true,
    onboardedChecked: false,
    wizardOpen: false,
    settingsOpen: false,
    engineSettings: { gpu: null, tier: null },
    settingsRead: false,
    settingsError: '',
    mcpInfo: null,
    mcpMessage: '',
    analytics: true,
    checkUpdates: true,
    updateInfo: null,
    updateDismissed: false,
    ...editStart(),
    ...batchStart(),
    ...downloadStart(),
    ...toolsStart(),
  };
}

export function isBusy(page: PageState): boolean {
  return page.currentStatus.state === 'busy' || page.currentStatus.state === 'loading';
}

// After a failed model load the edit worker takes no more jobs: an edit, an open or a
// batch sent to it would never end.
export function editWorkerEnded(page: PageState): boolean {
  return page.currentStatus.state === 'error';
}

export function showDownloadScreen(page: PageState): boolean {
  return page.currentStatus.state === 'no-models' || page.modelDownload.active;
}

export type MainView = 'edit' | 'batch' | 'tools' | 'download';

// The Tools tab needs no editor models, so the download screen never covers it.
export function mainView(page: PageState): MainView {
  if (page.currentTab === 'tools') return 'tools';
  return showDownloadScreen(page) ? 'download' : page.currentTab;
}

// The main area's layout: two equal panes (no class), one centred child, or the Tools columns.
export const mainLayout: Record<MainView, string | undefined> = {
  edit: undefined,
  batch: 'single',
  download: 'single',
  tools: 'tools',
};
