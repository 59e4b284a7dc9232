// The disk view's selection of paths: desktop clicks (plain, Cmd/Ctrl, Shift ranges), Cmd/Ctrl+A
// and Escape, the total size, and the figure the status bar shows.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';

export interface Row {
  key: string;
  size: number;
}
export type Sel = ReadonlyMap<string, number>;
type Mods = Pick<ReactMouseEvent | MouseEvent, 'shiftKey' | 'metaKey' | 'ctrlKey'>;

export const isMac = () =>
  typeof navigator !== 'undefined' && /mac/i.test(navigator.platform || navigator.userAgent);
export const modifierPrefix = () => (isMac() ? '⌘' : 'Ctrl+');

export function withRows(sel: Sel, rows: readonly Row[], on: boolean): Map<string, number> {
  const next = new Map(sel);
  for (const r of rows) {
    if (on) next.set(r.key, r.size);
    else next.delete(r.key);
  }
  return next;
}

// The selection after a click on row `index` of `rows`, and the new anchor.
export function clicked(sel: Sel, anchor: number | null, rows: readonly Row[], index: number, e: Mods) {
  const row = rows[index];
  if (!row) return { sel, anchor };
  const mod = e.metaKey || e.ctrlKey;
  const next = new Map(e.shiftKey || mod ? sel : []);
  if (e.shiftKey && anchor !== null) {
    const from = Math.min(anchor, index);
    const to = Math.min(Math.max(anchor, index), rows.length - 1);
    for (let i = from; i <= to; i++) next.set(rows[i].key, rows[i].size);
    return { sel: next, anchor };
  }
  if (mod && sel.has(row.key)) next.delete(row.key);
  else next.set(row.key, row.size);
  return { sel: next, anchor: e.shiftKey ? anchor : index };
}

const typing = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(t.tagName));

export function useSelection(rows: readonly Row[]) {
  const [sel, setSel] = useState<Sel>(new Map());
  const anchor = useRef<number | null>(null);
  const current = useRef(rows);
  current.current = rows;

  const rowClick = useCallback((e: Mods, index: number) => {
    setSel((s) => {
      const r = clicked(s, anchor.current, current.current, index, e);
      anchor.current = r.anchor;
      return r.sel;
    });
  }, []);
  const toggle = useCallback(
    (index: number, e?: Mods) => {
      if (e?.shiftKey && anchor.current !== null) return rowClick(e, index);
      const row = current.current[index];
      if (!row) return;
      anchor.current = index;
      setSel((s) => withRows(s, [row], !s.has(row.key)));
    },
    [rowClick],
  );
  const setMany = useCallback((entries: readonly Row[], on: boolean) => setSel((s) => withRows(s, entries, on)), []);
  const clear = useCallback(() => {
    anchor.current = null;
    setSel(new Map());
  }, []);
  const allVisible = useCallback(() => setMany(current.current, true), [setMany]);
  const invertVisible = useCallback(
    () =>
      setSel((s) => {
        const next = new Map(s);
        for (const r of current.current) {
          if (next.has(r.key)) next.delete(r.key);
          else next.set(r.key, r.size);
        }
        return next;
      }),
    [],
  );

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      // Under an open dialog the keys are the dialog's: Escape closes it and keeps the selection.
      if (typing(e.target) || document.querySelector('[role="dialog"]')) return;
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'a') {
        e.preventDefault();
        allVisible();
      } else if (e.key === 'Escape') clear();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [allVisible, clear]);

  let size = 0;
  for (const v of sel.values()) size += v;
  const count = sel.size;
  const on = rows.filter((r) => sel.has(r.key)).length;
  const allOn = rows.length > 0 && on === rows.length;
  const someOn = !allOn && on > 0;

  useEffect(() => {
    window.dispatchEvent(new CustomEvent('molvara-selection', { detail: { count, size } }));
  }, [count, size]);
  useEffect(
    () => () => void window.dispatchEvent(new CustomEvent('molvara-selection', { detail: { count: 0, size: 0 } })),
    [],
  );

  return { sel, setSel, rowClick, toggle, setMany, clear, allVisible, invertVisible, size, count, allOn, someOn };
}
export type Selection = ReturnType<typeof useSelection>;

export function SelectAllBox({
  allOn,
  someOn,
  onChange,
  label = 'Selecionar todos os visíveis',
}: {
  allOn: boolean;
  someOn: boolean;
  onChange: (on: boolean) => void;
  label?: string;
}) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = someOn;
  }, [someOn]);
  return (
    <input
      ref={box}
      type="checkbox"
      aria-label={label}
      checked={allOn}
      onChange={(e) => onChange(someOn ? true : e.target.checked)}
    />
  );
}

export type MenuAction = 'sep' | { label: string; hint?: string; onClick: () => void; disabled?: boolean };

export function SelectionMenu({ actions, label = 'Seleção' }: { actions: readonly MenuAction[]; label?: string }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener('pointerdown', away);
    return () => window.removeEventListener('pointerdown', away);
  }, [open]);
  const tip = useMemo(() => `Clique: só este · ${isMac() ? '⌘' : 'Ctrl'}+clique: juntar · Shift+clique: intervalo`, []);
  return (
    <div className="menu" ref={box}>
      <button className="btn small" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label} ▾
      </button>
      {open && (
        <div className="menu-pop" role="menu">
          {actions.map((a, i) =>
            a === 'sep' ? (
              <hr key={i} />
            ) : (
              <button
                key={i}
                role="menuitem"
                disabled={a.disabled}
                onClick={() => {
                  setOpen(false);
                  a.onClick();
                }}
              >
                <span>{a.label}</span>
                {a.hint && <kbd>{a.hint}</kbd>}
              </button>
            ),
          )}
          <hr />
          <div className="menu-tip">{tip}</div>
        </div>
      )}
    </div>
  );
}
