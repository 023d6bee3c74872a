// A start button whose Cancel takes its place, and that Cancel: the second click of a
// double-click lands on whichever of the two is there by then, so only the first click of
// a run of clicks acts. The engine counts the clicks of a run (`detail`); a keyboard press
// counts 0 and acts. A deliberate single click later acts as usual.
export function firstClickOnly(action: () => unknown): (event: MouseEvent) => void {
  return (event) => {
    if (event.detail <= 1) void action();
  };
}
