import { expect, it } from 'vitest';
import {
  applyItemEvent, finishedShare, itemMark, queuedItems, runProgress, type ItemEvent, type RunDoneEvent,
} from './run';

it.each<[ItemEvent, number]>([
  [{ index: 0, total: 2, state: 'working', fraction: 0.5 }, 0.25],
  [{ index: 1, total: 2, state: 'working', fraction: null }, 0.5],
  [{ index: 1, total: 4, state: 'working' }, 0.25],
  [{ index: 0, total: 2, state: 'done' }, 0.5],
  [{ index: 1, total: 2, state: 'error', error: 'x' }, 1],
  [{ index: 2, total: 4, state: 'later' }, 0.75],
])('%o makes the run %s done', (event, progress) => {
  expect(runProgress(event)).toBe(progress);
});

it('moves the named item and leaves the others', () => {
  const items = queuedItems(['/a.png', '/b.png']);
  applyItemEvent(items, { index: 0, total: 2, state: 'working', fraction: 0.2 });
  applyItemEvent(items, { index: 1, total: 2, state: 'error', error: 'read /b.png: bad' });
  applyItemEvent(items, { index: 5, total: 2, state: 'done' });
  applyItemEvent(items, { index: 0, total: 2, state: 'later' });
  expect(items).toEqual([
    { path: '/a.png', state: 'working' },
    { path: '/b.png', state: 'error', error: 'read /b.png: bad' },
  ]);
  applyItemEvent(items, { index: 0, total: 2, state: 'done' });
  expect(items[0].state).toBe('done');
});

it('marks a file by its item in the last run', () => {
  const items = [
    { path: '/d.png', state: 'done' as const },
    { path: '/e.png', state: 'error' as const, error: 'decode image' },
    { path: '/w.png', state: 'working' as const },
    { path: '/q.png', state: 'queued' as const },
  ];
  expect(['/d.png', '/e.png', '/w.png', '/q.png', '/new.png'].map((path) => itemMark(items, path))).toEqual([
    { state: 'done', text: '✓' },
    { state: 'error', text: '✕ decode image' },
    { state: 'working', text: '…' },
    { state: 'queued', text: '' },
    { state: 'queued', text: '' },
  ]);
});

// A cancelled run's bar shows the files finished, as its summary counts them.
it.each<[RunDoneEvent, number]>([
  [{ cancelled: false, done: 2, failed: 1, total: 3 }, 1],
  [{ cancelled: true, done: 3, failed: 1, total: 20 }, 0.15],
  [{ cancelled: true, done: 0, failed: 0, total: 4 }, 0],
  [{ cancelled: true, done: 0, failed: 0, total: 0 }, 0],
])('a run that ended as %o fills %s of the bar', (event, share) => {
  expect(finishedShare(event)).toBe(share);
});
