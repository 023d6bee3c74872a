import { expect, it } from 'vitest';
import { formatGigabytes, formatMegabytes, rejectionText, wholePercent } from './format';

it.each([
  [0.125, 13], [0.6, 60], [0.005, 1], [0.004, 0], [1, 100], [0, 0], [null, 0], [undefined, 0],
])('%s is %s per cent', (fraction, percent) => {
  expect(wholePercent(fraction)).toBe(percent);
});

it.each([
  [73_601_058, '74'], [4_944_804, '5'], [500_000, '1'], [499_999, '0'], [0, '0'],
])('%s bytes are %s MB', (bytes, text) => {
  expect(formatMegabytes(bytes)).toBe(text);
});

it.each([
  [17_887_593_389, '17.9'], [0, '0.0'], [50_000_000, '0.1'], [49_999_999, '0.0'], [1_250_000_000, '1.3'],
  [2_000_000_000, '2.0'], [1_073_741_824, '1.1'],
])('%s bytes are %s GB', (bytes, text) => {
  expect(formatGigabytes(bytes)).toBe(text);
});

it('takes a rejection text as it is', () => {
  expect(rejectionText('open_image is not built yet')).toBe('open_image is not built yet');
  expect(rejectionText(new Error('boom'))).toBe('Error: boom');
});
