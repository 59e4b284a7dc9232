// Numbers in the pt-BR style of the CLDR data: "," before the decimals, "." between groups.

// Rounds half away from zero at `decimals` places, through the decimal text so that 1.005 is 1.01.
function roundHalfAway(n: number, decimals: number): number {
  const sign = n < 0 ? -1 : 1;
  return sign * Number(Math.round(Number(`${Math.abs(n)}e${decimals}`)) + `e-${decimals}`);
}

const fixed = new Map<number, Intl.NumberFormat>();

export function formatFixed(n: number, decimals: number): string {
  let f = fixed.get(decimals);
  if (!f) {
    f = new Intl.NumberFormat('pt-BR', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    fixed.set(decimals, f);
  }
  return f.format(roundHalfAway(n, decimals));
}

const count = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 3 });

export function formatCount(n: number | null | undefined): string {
  return count.format(n ?? 0);
}

// A whole share in per cent; an exact half goes up. 0 when the whole is not above 0.
export function percentOf(part: number, whole: number): number {
  if (!(whole > 0)) return 0;
  return Math.floor((part / whole) * 100 + 0.5);
}
