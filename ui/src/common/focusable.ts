// The controls a keyboard user reaches with Tab, in document order.

const tabbable = 'a[href], button, input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

// Disabled and hidden controls are skipped, as Tab skips them.
export function tabStops(box: ParentNode): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(tabbable)].filter(
    (element) => !element.matches(':disabled') && element.checkVisibility(),
  );
}

// When the control a person pressed is gone and nothing stands in its place, the keyboard
// starts again at the first control of the shown tab, never at the top of the page.
export function focusTabStart(): void {
  for (const area of document.querySelectorAll('main, footer')) {
    const first = tabStops(area)[0];
    if (first) return first.focus();
  }
}
