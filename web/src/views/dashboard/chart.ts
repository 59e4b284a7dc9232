// The year chart's geometry: the top of its scale, the labels of its axis and the shape of a bar.
const axisNumber = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 });

// The first of 1, 2, 2.5, 5 and 10 times the power of ten below v that is at least v (v ≥ 1).
export function niceCeil(v: number): number {
  const e = 10 ** Math.floor(Math.log10(v));
  return [1, 2, 2.5, 5, 10].map((m) => m * e).find((n) => n >= v) ?? 10 * e;
}

// A gridline's value in GB, MB or KB, with at most one decimal (never bytes or terabytes).
export function axisLabel(v: number): string {
  if (v === 0) return '0';
  if (v >= 1e9) return `${axisNumber.format(v / 1e9)} GB`;
  if (v >= 1e6) return `${axisNumber.format(v / 1e6)} MB`;
  return `${axisNumber.format(v / 1e3)} KB`;
}

// A bar with its two top corners rounded by r (at most half its width and its height).
export function roundedBarPath(x: number, y: number, w: number, h: number, r: number): string {
  const a = Math.min(r, w / 2, h);
  return (
    `M${x},${y + h} V${y + a} Q${x},${y} ${x + a},${y} H${x + w - a} ` +
    `Q${x + w},${y} ${x + w},${y + a} V${y + h} Z`
  );
}

export const CHART = { width: 720, height: 220, left: 56, base: 196, top: 8, plot: 188 } as const;
