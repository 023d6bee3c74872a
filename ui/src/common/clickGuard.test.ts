import { expect, it } from 'vitest';
import { firstClickOnly } from './clickGuard';

// The click counts of one run of clicks on a start/Cancel pair, and which of them act.
const cases: { name: string; counts: number[]; acted: number[] }[] = [
  { name: 'a double-click acts once', counts: [1, 2], acted: [1] },
  { name: 'a triple-click acts once', counts: [1, 2, 3], acted: [1] },
  { name: 'single clicks each act', counts: [1, 1], acted: [1, 1] },
  { name: 'a keyboard press acts', counts: [0], acted: [0] },
];

it.each(cases)('$name', ({ counts, acted }) => {
  const done: number[] = [];
  for (const detail of counts) {
    firstClickOnly(() => done.push(detail))(new MouseEvent('click', { detail }));
  }
  expect(done).toEqual(acted);
});
