// The second click of a double-click lands on whatever is under the pointer by then: the
// Cancel that took a start button's place, the next row slid under a remove button, the
// backdrop of a dialog the first click opened. So only the first click of a run of clicks
// acts. The engine counts the clicks of a run (`detail`); a keyboard press counts 0 and
// acts. A deliberate single click later acts as usual.
export function isFirstClick(event: MouseEvent): boolean {
  return event.detail <= 1;
}

export function firstClickOnly(action: () => unknown): (event: MouseEvent) => void {
  return (event) => {
    if (isFirstClick(event)) void action();
  };
}
