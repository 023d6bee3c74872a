import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, expect, it, vi } from 'vitest';
import { installStubHost, type StubHost } from '../host/stub';
import { answerStart, pageWith, readyStatus, renderPage } from '../testSupport';
import SetupWizard from './SetupWizard.svelte';
import { setupApp, setupFeatures, setupItems, setupTagline, setupTips } from './wizardPage';

let host: StubHost;
beforeEach(() => {
  host = installStubHost();
  answerStart(host, { status: { state: 'no-models', message: 'Model download required', device: '' }, onboarded: false });
});

// What the wizard shows: step chips, card state lines and whether each card can be pressed,
// the progress row, the note and the action buttons.
function shown() {
  const wizard = document.querySelector('.wizard-overlay .wizard');
  if (!wizard) return null;
  const texts = (selector: string) => [...wizard.querySelectorAll(selector)].map((e) => e.textContent!.trim());
  return {
    chips: [...wizard.querySelectorAll('.step')].map((e) => `${e.textContent}${e.className.match(/\b(on|done)\b/)?.[0] ?? ''}`),
    heading: texts('h3')[0],
    cards: [...wizard.querySelectorAll<HTMLButtonElement>('.pick')].map((e) =>
      [e.querySelector('.pick-state')!.textContent, e.disabled ? 'disabled' : 'enabled']),
    row: texts('.dlrow .hint')[0],
    note: texts('.dl-note')[0],
    actions: texts('.wiz-actions button'),
  };
}
const press = (caption: string) => {
  const button = [...document.querySelectorAll<HTMLButtonElement>('.wizard button')].find((b) => b.textContent!.trim() === caption);
  if (!button) throw new Error(`no button ${caption}`);
  return fireEvent.click(button);
};

it('walks a first run without models through the editor model download', async () => {
  let fail!: (text: string) => void;
  host.answer('download_model', () => new Promise((_, reject) => (fail = reject)));
  host.answer('cancel_download', () => null);
  // The upscaler status never answers: its card counts as not installed.
  host.answer('tools_model_status', () => new Promise(() => {}));
  const { container } = await renderPage(host);
  expect(container.querySelector('main .download')).not.toBeNull();
  expect(shown()).toMatchObject({ chips: ['Welcomeon', 'Downloads', 'Ready'], heading: 'Welcome to Cedarlume Edit',
    actions: ['Continue'] });

  await press('Continue');
  expect(shown()).toMatchObject({
    chips: ['Welcomedone', 'Downloadson', 'Ready'], heading: 'One-time downloads',
    cards: [['about 17 GB · click to download', 'enabled'], ['about 70 MB · click to download', 'enabled']],
    row: undefined, actions: ['Back', 'Download and continue'],
  });

  await press('Download and continue');
  expect(host.invokesOf('download_model')).toEqual([{ tier: 'fp16' }]);
  expect(shown()).toMatchObject({ chips: ['Welcomedone', 'Downloadsdone', 'Readyon'], heading: 'You are ready',
    note: 'Downloading Image editing model: …. It keeps going after you close this.',
    actions: ['Back', 'Open Cedarlume Edit'] });
  host.fire('model:progress', { received: 2_236_000_000, total: 17_888_000_000 });
  await tick();
  expect(shown()!.note).toBe('Downloading Image editing model: 13%. It keeps going after you close this.');

  await press('Back');
  expect(shown()).toMatchObject({
    cards: [['13%', 'disabled'], ['about 70 MB · click to download', 'disabled']],
    row: 'Image editing model 13%', actions: ['Back', 'Continue'],
  });
  expect(document.querySelector<HTMLProgressElement>('.dlrow progress')!.value).toBe(0.125);
  await press('Pause');
  expect(host.invokesOf('cancel_download')).toEqual([{}]);
  fail('download cancelled');
  await vi.waitFor(() => expect(shown()!.row).toBeUndefined());
  expect(shown()).toMatchObject({ cards: [['about 17 GB · click to download', 'enabled'],
    ['about 70 MB · click to download', 'enabled']], actions: ['Back', 'Download and continue'] });

  // Started again, it ends on Ready this time.
  await press('Download and continue');
  expect(host.invokesOf('download_model')).toHaveLength(2);
  fail('dit.onnx.data interrupted: connection reset');
  await vi.waitFor(() => expect(shown()!.note).toBe(
    'Image editing model is not downloaded yet. Cedarlume Edit offers it again when you need it, or from Settings.'));
  await press('Open Cedarlume Edit');
  expect(shown()).toBeNull();
  expect(host.invokesOf('set_onboarded')).toEqual([{ on: true }]);
  await vi.waitFor(() => expect(host.invokesOf('set_settings')).toHaveLength(1));
});

it('offers no second download while one runs, and Pause stops the one its row shows', async () => {
  host.answer('download_tools_models', () => new Promise(() => {}));
  host.answer('download_model', () => new Promise(() => {}));
  host.answer('cancel_tools_download', () => null);
  host.answer('cancel_download', () => null);
  await renderPage(host);
  await press('Continue');
  await fireEvent.click(document.querySelectorAll('.wizard .pick')[1]);
  expect(host.invokesOf('download_tools_models')).toEqual([{}]);
  expect(host.invokesOf('download_model')).toEqual([]);
  expect(shown()).toMatchObject({ cards: [['about 17 GB · click to download', 'disabled'], ['…', 'disabled']],
    row: 'Upscaler models …', actions: ['Back', 'Continue'] });
  await press('Pause');
  expect(host.invokesOf('cancel_tools_download')).toEqual([{}]);

  // The download screen under the wizard starts the editor models as well.
  await fireEvent.click([...document.querySelectorAll('main .download button')].at(-1)!);
  expect(shown()!.row).toBe('Image editing model …');
  await press('Pause');
  expect(host.invokesOf('cancel_download')).toEqual([{}]);
  expect(host.invokesOf('cancel_tools_download')).toHaveLength(1);
  await press('Continue');
  expect(shown()!.note).toBe('Downloading Image editing model: …. It keeps going after you close this.');
});

it('moves focus to the heading of each new step, and to the tab beneath once closed', async () => {
  await renderPage(host);
  const focused = () => document.activeElement!.textContent!.trim();
  await press('Continue');
  expect(focused()).toBe('One-time downloads');
  await press('Back');
  expect(focused()).toBe('Welcome to Cedarlume Edit');
  await press('Skip setup');
  expect(focused()).toBe('Download models (~17 GB)');
});

it('saves the switches as left on Welcome when the setup is skipped', async () => {
  answerStart(host, { status: { state: 'no-models', message: '', device: '' }, onboarded: false,
    settings: { gpu: 'off', tier: 'int8', analytics: null, checkUpdates: false } });
  await renderPage(host);
  const [updates, statistics] = document.querySelectorAll<HTMLInputElement>('.wizard .pref input[type=checkbox]');
  expect([updates.checked, statistics.checked]).toEqual([false, true]);
  await fireEvent.click(statistics);
  expect(statistics.checked).toBe(false);
  expect(host.invokesOf('set_settings')).toEqual([]);

  await press('Skip setup');
  expect(shown()).toBeNull();
  expect(host.invokesOf('set_onboarded')).toEqual([{ on: true }]);
  await vi.waitFor(() => expect(host.invokesOf('set_settings')).toEqual([
    { new: { gpu: 'off', tier: 'int8', analytics: false, checkUpdates: false } }]));
});

it('shows everything installed when replayed on a set-up machine', async () => {
  const page = pageWith({ currentStatus: readyStatus, toolsModelStatus: { installed: true, totalBytes: 73601058 } });
  const onDone = vi.fn();
  render(SetupWizard, { app: setupApp, tagline: setupTagline, features: setupFeatures, items: setupItems(page),
    tips: setupTips, checkUpdates: true, analytics: true, onDownload: vi.fn(), onCancel: vi.fn(), onDone });
  expect(document.querySelectorAll('.wizard .row')).toHaveLength(3);
  await press('Continue');
  expect(shown()).toMatchObject({ cards: [['Installed', 'disabled'], ['Installed', 'disabled']],
    actions: ['Back', 'Continue'] });
  expect([...document.querySelectorAll('.wizard .pick')].every((card) => card.classList.contains('sel'))).toBe(true);
  expect([...document.querySelectorAll('.wizard .pick')].map((card) => card.querySelector('.tag')?.textContent))
    .toEqual([undefined, 'optional']);
  await press('Continue');
  expect(shown()!.note).toBeUndefined();
  await press('Open Cedarlume Edit');
  expect(onDone).toHaveBeenCalledOnce();
});
