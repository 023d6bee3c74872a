// The first run: the setup wizard when the editor models are missing, otherwise the first
// run is recorded at once.
import { invoke } from '../host/core';
import type { PageState } from '../state';
import { sendSettings } from './settings';

export function decideWizard(page: PageState): void {
  if (page.isOnboarded || page.wizardOpen) return;
  if (page.currentStatus.state === 'no-models') {
    page.wizardOpen = true;
  } else {
    finishSetup(page);
  }
}

// Waits for nothing: the page stays usable while the marker and the settings are written.
// A missing marker only means the question is asked again at the next start.
export function finishSetup(page: PageState): void {
  page.wizardOpen = false;
  page.isOnboarded = true;
  invoke('set_onboarded', { on: true }).catch(() => {});
  void sendSettings(page);
}
