// The selection of a view's rows: desktop clicks (plain, Cmd/Ctrl, Shift), Cmd/Ctrl+A and
// Escape, the selected size, and the figures the status bar shows.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { EMPTY, invert, rowClick as clickStep, setMany as setStep, summary, toggle as toggleStep, type Clicks, type Key, type Row, type Selection } from './model';

export const SELECTION_EVENT = 'molvara-selection';

function announce(count: number, size: number) {
  window.dispatchEvent(new CustomEvent(SELECTION_EVENT, { detail: { count, size } }));
}

const isTextTarget = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.matches('input, textarea, select') || t.isContentEditable);

// `keys` false leaves the keyboard alone (while a dialog is open over the rows, say).
export function useSelection(rows: readonly Row[], { keys = true }: { keys?: boolean } = {}) {
  const [state, setState] = useState<Selection>(EMPTY);
  const visible = useRef(rows);
  visible.current = rows;

  const setSel = useCallback((sel: ReadonlyMap<Key, number>) => setState((s) => ({ ...s, sel })), []);
  const setMany = useCallback(
    (entries: readonly Row[], on: boolean) => setState((s) => ({ ...s, sel: setStep(s.sel, entries, on) })),
    [],
  );
  const clear = useCallback(() => setState(EMPTY), []);
  const allVisible = useCallback(() => setMany(visible.current, true), [setMany]);
  const invertVisible = useCallback(() => setState((s) => ({ ...s, sel: invert(s.sel, visible.current) })), []);
  const rowClick = useCallback(
    (e: Clicks | MouseEvent, index: number) => setState((s) => clickStep(s, visible.current, e, index)),
    [],
  );
  const toggle = useCallback(
    (index: number, e?: Clicks | MouseEvent) => setState((s) => toggleStep(s, visible.current, index, e)),
    [],
  );

  useEffect(() => {
    if (!keys) return;
    const down = (e: KeyboardEvent) => {
      if (isTextTarget(e.target)) return;
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'a') {
        e.preventDefault();
        allVisible();
      } else if (e.key === 'Escape') clear();
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  }, [keys, allVisible, clear]);

  const figures = useMemo(() => summary(state.sel, rows), [state.sel, rows]);
  useEffect(() => announce(figures.count, figures.size), [figures.count, figures.size]);
  useEffect(() => () => announce(0, 0), []);

  return { sel: state.sel, setSel, rowClick, toggle, setMany, clear, allVisible, invertVisible, ...figures };
}
