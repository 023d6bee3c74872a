import { expect, it } from 'vitest';
import { startStatus, statusLine } from './status';

it.each([
  [{ state: 'ready', message: 'Ready', device: 'cuda' }, 'Ready · cuda'],
  [{ state: 'loading', message: 'Loading models…', device: '' }, 'Loading models…'],
  [{ state: 'error', message: null, device: null }, ''],
  [startStatus, 'starting'],
])('status %o reads "%s"', (status, line) => {
  expect(statusLine(status)).toBe(line);
});
