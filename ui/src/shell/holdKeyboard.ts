// A layer (the Settings dialog, the setup wizard, the update overlay) holds the keyboard
// while it is shown: everything outside it is inert, focus moves into it, Tab and
// Shift+Tab go round inside it, and focus goes back to the control that opened it when it
// closes. Layers may stack; the one latest in the document, drawn on top, holds the keyboard.

import { focusTabStart, tabStops } from '../common/focusable';

interface Layer {
  box: HTMLElement;
  opener: HTMLElement | null;
  onEscape?: () => void;
}

const layers: Layer[] = [];
// Only what a layer made inert is made live again.
const madeInert = new Set<HTMLElement>();

function topLayer(): Layer | undefined {
  let top: Layer | undefined;
  for (const layer of layers) {
    if (!top || top.box.compareDocumentPosition(layer.box) & Node.DOCUMENT_POSITION_FOLLOWING) top = layer;
  }
  return top;
}

// Everything beside the layer and beside each of its ancestors is inert.
function settleInert(top: Layer | undefined): void {
  for (const element of madeInert) element.inert = false;
  madeInert.clear();
  if (!top) return;
  for (let node = top.box; node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.inert) continue;
      sibling.inert = true;
      madeInert.add(sibling);
    }
  }
}

// Tab from the last stop goes to the first, Shift+Tab from the first to the last; from
// the layer itself or from outside it, to the first or the last.
function nextStop(box: HTMLElement, backwards: boolean): HTMLElement | null {
  const stops = tabStops(box);
  if (stops.length === 0) return box;
  const [first, last] = [stops[0], stops[stops.length - 1]];
  const active = document.activeElement;
  if (active === box || !(active instanceof HTMLElement) || !box.contains(active)) return backwards ? last : first;
  if (backwards && active === first) return last;
  if (!backwards && active === last) return first;
  return null;
}

function onKeydown(event: KeyboardEvent): void {
  const top = topLayer();
  if (!top) return;
  if (event.key === 'Escape' && top.onEscape) {
    event.preventDefault();
    top.onEscape();
  } else if (event.key === 'Tab') {
    const next = nextStop(top.box, event.shiftKey);
    if (!next) return;
    event.preventDefault();
    next.focus();
  }
}

// Whether a layer is shown, so what lies beneath it takes nothing from the person.
export function keyboardHeld(): boolean {
  return layers.length > 0;
}

// A layer that is no longer held is left alone: it holds no place to give up.
function release(layer: Layer): void {
  const at = layers.indexOf(layer);
  if (at < 0) return;
  layers.splice(at, 1);
  // A layer opened from inside this one returns to where this one was opened from.
  for (const other of layers) {
    if (other.opener && layer.box.contains(other.opener)) other.opener = layer.opener;
  }
  if (layers.length === 0) document.removeEventListener('keydown', onKeydown, true);
  const top = topLayer();
  settleInert(top);
  const opener = layer.opener?.isConnected ? layer.opener : null;
  // A layer shown without a control that opened it, such as the first-run guide, hands
  // the keyboard to the tab beneath it.
  if (!top && opener) opener.focus();
  else if (!top) focusTabStart();
  else if (opener && top.box.contains(opener)) opener.focus();
  else if (!top.box.contains(document.activeElement)) top.box.focus();
}

// The action on a layer's box; `onEscape` is the layer's close, for layers that have one.
export function holdKeyboard(box: HTMLElement, onEscape?: () => void): { destroy(): void } {
  const active = document.activeElement;
  const layer: Layer = { box, opener: active instanceof HTMLElement && active !== document.body ? active : null, onEscape };
  if (!box.hasAttribute('tabindex')) box.tabIndex = -1;
  if (layers.length === 0) document.addEventListener('keydown', onKeydown, true);
  layers.push(layer);
  const top = topLayer();
  settleInert(top);
  if (top === layer) box.focus();
  return { destroy: () => release(layer) };
}
