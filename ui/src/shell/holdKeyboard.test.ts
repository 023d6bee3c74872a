import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { holdKeyboard, keyboardHeld } from './holdKeyboard';

// A page with a header and two layers, each with its own controls.
beforeEach(() => {
  document.body.innerHTML = `
    <div id="app">
      <div class="app"><button id="gear">⚙</button><input id="field" /><aside inert id="kept"></aside>
        <main><button id="start" disabled>Start</button><button id="add">Add</button></main></div>
      <div class="backdrop"><div id="settings">
        <button id="off" disabled>Off</button><button id="replay">Replay</button>
        <button id="close">Close</button><button id="gone" style="display: none">Gone</button>
      </div></div>
      <div class="overlay"><div id="wizard"><button id="skip">Skip</button><button id="next">Next</button></div></div>
    </div>`;
});
afterEach(() => {
  document.body.innerHTML = '';
});

const element = (id: string) => document.getElementById(id) as HTMLElement;
const focused = () => document.activeElement?.id ?? '';
const inert = () => [...document.querySelectorAll('[inert]')].map((e) => e.id || e.className);
const press = (key: string, shiftKey = false) =>
  document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));

function openFrom(opener: string, box: string, onEscape?: () => void) {
  element(opener).focus();
  return holdKeyboard(element(box), onEscape);
}

it('moves focus into the layer, makes the rest inert and gives both back on close', () => {
  const settings = openFrom('gear', 'settings');
  expect(focused()).toBe('settings');
  expect(inert()).toEqual(['app', 'kept', 'overlay']);
  settings.destroy();
  expect(focused()).toBe('gear');
  // What was inert before the layer stays so.
  expect(inert()).toEqual(['kept']);
});

// Where one Tab or Shift+Tab from a focused control leads: the layer wraps at its ends,
// skipping disabled and hidden controls; between inner stops the engine moves (null).
const tabs: { from: string; shift: boolean; to: string | null }[] = [
  { from: 'settings', shift: false, to: 'replay' },
  { from: 'settings', shift: true, to: 'close' },
  { from: 'close', shift: false, to: 'replay' },
  { from: 'replay', shift: true, to: 'close' },
  { from: 'replay', shift: false, to: null },
  { from: 'close', shift: true, to: null },
  // Focus put outside by other means comes back in.
  { from: 'field', shift: false, to: 'replay' },
  { from: 'gear', shift: true, to: 'close' },
];

it.each(tabs)('Tab (shift $shift) from $from leads to $to', ({ from, shift, to }) => {
  const settings = openFrom('gear', 'settings');
  element(from).focus();
  const handled = !press('Tab', shift);
  expect(handled ? focused() : null).toBe(to);
  settings.destroy();
});

it('closes with Escape only where the layer has a close, and only the top layer', () => {
  const closeSettings = vi.fn();
  const settings = openFrom('gear', 'settings', closeSettings);
  const wizard = openFrom('replay', 'wizard');
  press('Escape');
  expect(closeSettings).not.toHaveBeenCalled();
  wizard.destroy();
  expect(focused()).toBe('replay');
  press('Escape');
  expect(closeSettings).toHaveBeenCalledTimes(1);
  settings.destroy();
  expect(focused()).toBe('gear');
});

it('a layer opened from one that closes first returns focus to where the first was opened from', () => {
  const settings = openFrom('gear', 'settings');
  const wizard = openFrom('replay', 'wizard');
  settings.destroy();
  element('settings').parentElement!.remove();
  expect(inert()).toEqual(['app', 'kept']);
  wizard.destroy();
  expect(focused()).toBe('gear');
  expect(inert()).toEqual(['kept']);
});

it('a layer opening beneath the top one leaves the keyboard with the top one', () => {
  const wizard = openFrom('gear', 'wizard');
  const settings = holdKeyboard(element('settings'));
  expect(focused()).toBe('wizard');
  expect(inert()).toEqual(['app', 'kept', 'backdrop']);
  wizard.destroy();
  // The layer left on top takes the keyboard.
  expect(focused()).toBe('settings');
  expect(inert()).toEqual(['app', 'kept', 'overlay']);
  settings.destroy();
  expect(inert()).toEqual(['kept']);
});

it('a second close of one layer leaves the others held', () => {
  const settings = openFrom('gear', 'settings');
  const wizard = openFrom('replay', 'wizard');
  wizard.destroy();
  wizard.destroy();
  expect(keyboardHeld()).toBe(true);
  expect(inert()).toEqual(['app', 'kept', 'overlay']);
  expect(focused()).toBe('replay');
  settings.destroy();
  expect(keyboardHeld()).toBe(false);
});

// The first-run guide is shown before any control has focus.
it('a layer shown with nothing focused hands the keyboard to the first control of the tab', () => {
  (document.activeElement as HTMLElement | null)?.blur();
  const wizard = holdKeyboard(element('wizard'));
  wizard.destroy();
  expect(focused()).toBe('add');
});
