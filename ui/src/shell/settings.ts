// The user's settings as the program stores them. The page shows and changes only the two
// switches; the device and precision choices go back exactly as the program gave them.
import { rejectionText } from '../common/format';
import { invoke } from '../host/core';
import type { PageState } from '../state';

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
// read first: sending nulls in their place would erase what the user stored.
export async function sendSettings(page: PageState): Promise<void> {
  try {
    if (!page.settingsRead) await readEngineSettings(page);
    const { gpu, tier } = page.engineSettings;
    await invoke('set_settings', { new: { gpu, tier, analytics: page.analytics, checkUpdates: page.checkUpdates } });
  } catch (error) {
    page.settingsError = rejectionText(error);
  }
}
