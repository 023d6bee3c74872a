import { describe, expect, it } from 'vitest';
import { cardDisabled, cardState, forwardButton, progressText, readyNote, type SetupItem } from './wizard';

const card = (id: string, fields: Partial<SetupItem> = {}): SetupItem => ({
  id, title: id === 'tools' ? 'Upscaler models' : 'Image editing model', blurb: '', size: id === 'tools' ? 'about 70 MB' : 'about 17 GB',
  installed: false, downloading: false, progress: null, optional: id === 'tools' || undefined, ...fields,
});
const missing = [card('models'), card('tools')];
const modelsRunning = [card('models', { downloading: true, progress: 0.5 }), card('tools')];
const toolsRunning = [card('models'), card('tools', { downloading: true, progress: null })];
const bothRunning = [card('models', { downloading: true, progress: 0.25 }), card('tools', { downloading: true, progress: 0.75 })];
const installed = [card('models', { installed: true }), card('tools', { installed: true })];
const onlyRequiredInstalled = [card('models', { installed: true }), card('tools')];
const sets = { missing, modelsRunning, toolsRunning, bothRunning, onlyRequiredInstalled, installed };

it.each([
  [null, '…'],
  [undefined, '…'],
  [0, '0%'],
  [0.004, '0%'],
  [0.125, '13%'],
  [0.375, '38%'],
  [0.994, '99%'],
  [1, '100%'],
])('progress %s reads %s, halves going up', (progress, text) => {
  expect(progressText({ ...card('models'), progress } as SetupItem)).toBe(text);
});

it.each([
  ['not on disk', card('tools'), missing, { text: 'about 70 MB · click to download', ok: false }, false],
  ['downloading, size unknown', card('models', { downloading: true }), modelsRunning, { text: '…', ok: false }, true],
  ['downloading', card('models', { downloading: true, progress: 0.5 }), modelsRunning, { text: '50%', ok: false }, true],
  ['installed', card('models', { installed: true }), installed, { text: 'Installed', ok: true }, true],
  ['waiting while another downloads', card('models'), toolsRunning,
    { text: 'about 17 GB · click to download', ok: false }, true],
])('a card %s: its state line and whether it can be pressed', (_, item, items, state, disabled) => {
  expect(cardState(item)).toEqual(state);
  expect(cardDisabled(item, items)).toBe(disabled);
});

describe('the forward button', () => {
  const app = 'Cedarlume Edit';
  it.each([
    [0, 'missing', { text: 'Continue', finishes: false }],
    [1, 'missing', { text: 'Download and continue', downloads: 'models', finishes: false }],
    [1, 'modelsRunning', { text: 'Continue', finishes: false }],
    // The required card is missing, but the wizard never starts a second download.
    [1, 'toolsRunning', { text: 'Continue', finishes: false }],
    // Only optional cards are offered by the button.
    [1, 'onlyRequiredInstalled', { text: 'Continue', finishes: false }],
    [1, 'installed', { text: 'Continue', finishes: false }],
    [2, 'missing', { text: 'Open Cedarlume Edit', finishes: true }],
    [2, 'modelsRunning', { text: 'Open Cedarlume Edit', finishes: true }],
  ] as const)('on step %i with the cards %s', (step, cards, forward) => {
    expect(forwardButton(step, sets[cards], app)).toEqual(forward);
  });
});

it.each([
  ['missing', 'Image editing model is not downloaded yet. Cedarlume Edit offers it again when you need it, or from Settings.'],
  ['modelsRunning', 'Downloading Image editing model: 50%. It keeps going after you close this.'],
  ['toolsRunning', 'Downloading Upscaler models: …. It keeps going after you close this.'],
  ['bothRunning', 'Downloading Image editing model: 25%. It keeps going after you close this.'],
  ['onlyRequiredInstalled', null],
  ['installed', null],
] as const)('the Ready note with the cards %s', (cards, note) => {
  expect(readyNote(sets[cards], 'Cedarlume Edit')).toBe(note);
});
