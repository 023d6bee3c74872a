import { beforeEach, expect, it, vi } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, commandLog, pageWith, readyStatus, settle } from '../testSupport';
import { decideWizard } from './firstRun';
import { sendSettings } from './settings';
import { startPage, subscriptions } from './startPage';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  answerStart(host);
});

const events = [
  'edit:status', 'edit:opened', 'edit:progress', 'model:progress', 'edit:done', 'edit:batch-progress',
  'edit:batch-done', 'edit:tools-progress', 'edit:tools-done', 'edit:tools-preview', 'model:tools-progress',
  'edit:saved',
];
const subscribed = events.map((event) => `listen ${event}`);

it('subscribes one event after the other before it asks for anything', async () => {
  let pending = 0;
  let mostAtOnce = 0;
  host.answer('plugin:event|listen', async () => {
    mostAtOnce = Math.max(mostAtOnce, ++pending);
    await settle();
    pending--;
    return 1;
  });
  answerStart(host, { onboarded: false, settings: { gpu: 'off', tier: 'int8', analytics: false, checkUpdates: null } });
  await startPage(pageWith());
  expect(mostAtOnce).toBe(1);
  expect(subscriptions.map((s) => s.event)).toEqual(events);
  expect(commandLog(host)).toEqual([
    ...subscribed,
    'tools_model_status', 'get_status', 'onboarded', 'get_settings',
    'set_onboarded', 'set_settings', 'check_updates',
  ]);
  // The drop handler is registered right after the subscriptions, without waiting.
  const drags = () => host.invokes.filter(({ args }) => (args.target as { kind?: string })?.kind === 'Webview');
  await vi.waitFor(() => expect(drags().map(({ args }) => args.event)).toEqual([
    'cedar://drag-enter', 'cedar://drag-over', 'cedar://drag-drop', 'cedar://drag-leave',
  ]));
});

it.each([
  ['edit:status', []],
  ['model:tools-progress', subscribed.slice(0, 10)],
  ['edit:saved', subscribed.slice(0, 11)],
])('a refused subscription to %s ends the start', async (refused, before) => {
  host.answer('plugin:event|listen', ({ event }) => {
    if (event === refused) throw 'refused';
    return 1;
  });
  const page = pageWith();
  await expect(startPage(page)).rejects.toBe('refused');
  await settle();
  expect(commandLog(host)).toEqual([...before, `listen ${refused}`]);
  expect(page.currentStatus.message).toBe('starting');
});

it.each([
  ['get_status', ['get_status']],
  ['onboarded', ['get_status', 'onboarded']],
])('a refused %s ends the start', async (refused, asked) => {
  host.reject(refused, 'refused');
  const page = pageWith();
  await expect(startPage(page)).rejects.toBe('refused');
  await settle();
  expect(commandLog(host)).toEqual([...subscribed, 'tools_model_status', ...asked]);
  expect(page.wizardOpen).toBe(false);
});

it('goes on with its start values when the settings cannot be read', async () => {
  host.reject('get_settings', 'get_settings is not built yet');
  const page = pageWith();
  await startPage(page);
  expect(commandLog(host).slice(subscribed.length)).toEqual([
    'tools_model_status', 'get_status', 'onboarded', 'get_settings', 'check_updates',
  ]);
  expect(page).toMatchObject({ analytics: true, checkUpdates: true, engineSettings: { gpu: null, tier: null } });
});

it.each([
  [{ gpu: 'off', tier: 'int8', analytics: false, checkUpdates: false }, false, false],
  [{ gpu: null, tier: null, analytics: null, checkUpdates: null }, true, true],
  [{}, true, true],
])('settings %o give analytics %s and update checks %s', async (settings, analytics, checkUpdates) => {
  answerStart(host, { settings });
  const page = pageWith();
  await startPage(page);
  expect(page).toMatchObject({ analytics, checkUpdates });
  expect(host.invokesOf('check_updates')).toHaveLength(checkUpdates ? 1 : 0);
});

it('asks for the first-run marker once per page', async () => {
  const page = pageWith();
  await startPage(page);
  await startPage(page);
  expect(host.invokesOf('onboarded')).toHaveLength(1);
});

it('stores the program status, the upscaler status and the update answer', async () => {
  const update = { latest: '0.8.0', url: 'https://cedarlume.com/get', notes: null, updateAvailable: true,
    updateRequired: false };
  host.answer('check_updates', () => update);
  const page = pageWith();
  await startPage(page);
  await settle();
  expect(page.currentStatus).toEqual(readyStatus);
  expect(page.toolsModelStatus).toEqual({ installed: false, totalBytes: 73601058 });
  expect(page.updateInfo).toEqual(update);
});

it('follows every status the program sends', async () => {
  const page = pageWith();
  await startPage(page);
  host.fire('edit:status', { state: 'busy', message: 'Editing…', device: 'cpu' });
  expect(page.currentStatus).toEqual({ state: 'busy', message: 'Editing…', device: 'cpu' });
});

// isOnboarded, wizardOpen, status state → wizard shown, first run recorded
it.each([
  [true, false, 'no-models', false, false],
  [true, false, 'ready', false, false],
  [false, false, 'no-models', true, false],
  [false, false, 'loading', false, true],
  [false, false, 'ready', false, true],
  [false, false, 'error', false, true],
  [false, true, 'ready', true, false],
])('onboarded %s, wizard open %s, state %s: wizard %s, recorded %s',
  async (isOnboarded, wizardOpen, state, wizardAfter, recorded) => {
    const page = pageWith({ isOnboarded, wizardOpen, settingsRead: true,
      currentStatus: { state, message: '', device: '' } });
    decideWizard(page);
    await settle();
    expect(page.wizardOpen).toBe(wizardAfter);
    expect(host.invokesOf('set_onboarded')).toEqual(recorded ? [{ on: true }] : []);
    expect(host.invokesOf('set_settings')).toHaveLength(recorded ? 1 : 0);
  });

it('records a first run that needs no wizard with the stored settings unchanged', async () => {
  answerStart(host, { onboarded: false, settings: { gpu: 'off', tier: 'int8', analytics: false, checkUpdates: true } });
  const page = pageWith();
  await startPage(page);
  await settle();
  expect(page.isOnboarded).toBe(true);
  expect(host.invokesOf('set_settings')).toEqual([{ new: { gpu: 'off', tier: 'int8', analytics: false, checkUpdates: true } }]);
  expect(Object.keys(host.invokesOf('set_settings')[0].new as object)).toEqual(['gpu', 'tier', 'analytics', 'checkUpdates']);
});

it('sends unread engine settings as nulls only when a second read fails too', async () => {
  answerStart(host, { onboarded: false });
  host.reject('get_settings', 'get_settings is not built yet');
  const page = pageWith();
  await startPage(page);
  await settle();
  expect(host.invokesOf('set_onboarded')).toEqual([{ on: true }]);
  // Asked again when saving; the failed read is no failed save.
  expect(host.invokesOf('get_settings')).toHaveLength(2);
  expect(host.invokesOf('set_settings')).toEqual([{ new: { gpu: null, tier: null, analytics: true, checkUpdates: true } }]);
  expect(page.settingsError).toBe('');
});

it('reads the stored engine settings before a save when the start could not', async () => {
  host.reject('get_settings', 'busy');
  const page = pageWith({ isOnboarded: true });
  await startPage(page);
  host.answer('get_settings', () => ({ gpu: 'off', tier: 'int4', analytics: true, checkUpdates: true }));
  page.analytics = false;
  await sendSettings(page);
  expect(host.invokesOf('set_settings')).toEqual([{ new: { gpu: 'off', tier: 'int4', analytics: false, checkUpdates: true } }]);
});

it('keeps a failed save for the Settings dialog', async () => {
  answerStart(host, { onboarded: false });
  host.reject('set_settings', 'cannot resolve the app config directory');
  host.reject('set_onboarded', 'no config directory');
  const page = pageWith();
  await startPage(page);
  await vi.waitFor(() => expect(page.settingsError).toBe('cannot resolve the app config directory'));
  expect(page.isOnboarded).toBe(true);
});
