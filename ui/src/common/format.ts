// Numbers as the page writes them: whole percents and decimal sizes.

// Halves go up, as Math.round does for the non-negative values shown here.
export function wholePercent(fraction: number | null | undefined): number {
  return Math.round((fraction ?? 0) * 100);
}

// Decimal megabytes, to the nearest whole number.
export function formatMegabytes(bytes: number): string {
  return String(Math.round(bytes / 1_000_000));
}

// Decimal gigabytes with exactly one decimal, to the nearest tenth.
export function formatGigabytes(bytes: number): string {
  return (Math.round(bytes / 100_000_000) / 10).toFixed(1);
}

// The text of a rejected command: the program rejects with a plain string.
export function rejectionText(error: unknown): string {
  return typeof error === 'string' ? error : String(error);
}
