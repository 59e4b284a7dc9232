// The selection's pure steps: each takes the selection and the visible rows and gives a new one
// (a new map on every change, so a consumer tells a change by identity).
export type Key = number | string;
export interface Row {
  key: Key;
  size: number;
}
export interface Clicks {
  shiftKey?: boolean;
  metaKey?: boolean;
  ctrlKey?: boolean;
}
export interface Selection {
  sel: ReadonlyMap<Key, number>; // key → size, in the order the keys entered
  anchor: number | null; // a position in the visible rows
}

export const EMPTY: Selection = { sel: new Map(), anchor: null };

export function setMany(sel: ReadonlyMap<Key, number>, rows: readonly Row[], on: boolean): Map<Key, number> {
  const next = new Map(sel);
  for (const r of rows) {
    if (on) next.set(r.key, r.size);
    else next.delete(r.key);
  }
  return next;
}

// The anchor of a list that has since grown shorter stays within it.
const range = (rows: readonly Row[], a: number, b: number) =>
  rows.slice(Math.min(a, b), Math.min(Math.max(a, b), rows.length - 1) + 1);

export function rowClick(s: Selection, rows: readonly Row[], e: Clicks, index: number): Selection {
  const row = rows[index];
  if (!row) return s;
  const mod = !!(e.metaKey || e.ctrlKey);
  const start = e.shiftKey || mod ? s.sel : new Map<Key, number>();
  if (e.shiftKey && s.anchor !== null) return { sel: setMany(start, range(rows, s.anchor, index), true), anchor: s.anchor };
  const remove = mod && start.has(row.key);
  const sel = remove ? setMany(start, [row], false) : setMany(start, [row], true);
  return { sel, anchor: e.shiftKey ? s.anchor : index };
}

export function toggle(s: Selection, rows: readonly Row[], index: number, e?: Clicks): Selection {
  const row = rows[index];
  if (!row) return s;
  if (e?.shiftKey && s.anchor !== null) return rowClick(s, rows, e, index);
  return { sel: setMany(s.sel, [row], !s.sel.has(row.key)), anchor: index };
}

export function invert(sel: ReadonlyMap<Key, number>, rows: readonly Row[]): Map<Key, number> {
  const next = new Map(sel);
  for (const r of rows) {
    if (next.has(r.key)) next.delete(r.key);
    else next.set(r.key, r.size);
  }
  return next;
}

export function summary(sel: ReadonlyMap<Key, number>, rows: readonly Row[]) {
  let size = 0;
  for (const v of sel.values()) size += v;
  const on = rows.filter((r) => sel.has(r.key)).length;
  const allOn = rows.length > 0 && on === rows.length;
  return { count: sel.size, size, allOn, someOn: !allOn && on > 0 };
}
