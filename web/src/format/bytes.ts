// Sizes in decimal units (1 KB = 1,000 bytes).
import { formatFixed } from './numbers';

const scaledDecimals = (v: number) => (v >= 100 ? 0 : v >= 10 ? 1 : 2);

export function formatBytes(n: number | null | undefined): string {
  const b = n ?? 0;
  if (b >= 1e12) return `${formatFixed(b / 1e12, scaledDecimals(b / 1e12))} TB`;
  if (b >= 1e9) return `${formatFixed(b / 1e9, scaledDecimals(b / 1e9))} GB`;
  if (b >= 1e6) return `${formatFixed(b / 1e6, b < 1e8 ? 1 : 0)} MB`;
  if (b >= 1e3) return `${formatFixed(b / 1e3, 0)} KB`;
  return `${b} B`;
}

// A size the back end could only estimate (what compressed or partly shared storage gives back).
export function formatBytesAbout(n: number | null | undefined, approx: boolean): string {
  return approx ? `cerca de ${formatBytes(n)}` : formatBytes(n);
}

// The number and the unit apart, for layouts that set the unit in a smaller face.
export function splitBytes(n: number | null | undefined): [string, string] {
  const text = formatBytes(n);
  const blank = text.lastIndexOf(' ');
  return [text.slice(0, blank), text.slice(blank + 1)];
}
