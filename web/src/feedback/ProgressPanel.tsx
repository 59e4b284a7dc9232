// The floating panel that follows the running job, with its stop button. Its place and form
// survive restarts; the place is held inside the window when the panel appears and whenever the
// window changes size, so the stop button can never be left off the screen.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import type { Progress } from '../api/records';
import { Icon } from '../widgets/Icon';
import { clampTo, readPlace, storePlace, type PanelPlace } from './panelPlace';
import { isRunning, progressCounts, progressLabel, progressPct } from './progressLabel';

export function ProgressPanel({ p, onCancel }: { p: Progress | null; onCancel: () => void }) {
  const [place, setPlace] = useState<PanelPlace>(readPlace);
  const [dragging, setDragging] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const offset = useRef({ x: 0, y: 0 });
  const shown = isRunning(p);

  const update = useCallback((next: PanelPlace) => {
    setPlace(next);
    storePlace(next);
  }, []);

  // Brings a stored place back inside the window, keeping it where it is when it fits.
  const clampPlace = useCallback(() => {
    const el = box.current;
    setPlace((cur) => {
      if (!el || cur.x === undefined || cur.y === undefined) return cur;
      const x = clampTo(cur.x, el.offsetWidth, window.innerWidth);
      const y = clampTo(cur.y, el.offsetHeight, window.innerHeight);
      if (x === cur.x && y === cur.y) return cur;
      const next = { ...cur, x, y };
      storePlace(next);
      return next;
    });
  }, []);

  useLayoutEffect(() => {
    if (shown) clampPlace();
  }, [shown, place.mini, clampPlace]);

  useEffect(() => {
    window.addEventListener('resize', clampPlace);
    return () => window.removeEventListener('resize', clampPlace);
  }, [clampPlace]);

  useEffect(() => {
    if (!dragging) return;
    const move = (e: globalThis.PointerEvent) => {
      const el = box.current;
      if (!el) return;
      const x = clampTo(e.clientX - offset.current.x, el.offsetWidth, window.innerWidth);
      const y = clampTo(e.clientY - offset.current.y, el.offsetHeight, window.innerHeight);
      setPlace((cur) => {
        const next = { ...cur, x, y };
        storePlace(next);
        return next;
      });
    };
    const up = () => setDragging(false);
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [dragging]);

  if (!shown) return null;

  const startDrag = (e: PointerEvent<HTMLDivElement>) => {
    if ((e.target as HTMLElement).closest('button') || !box.current) return;
    const r = box.current.getBoundingClientRect();
    offset.current = { x: e.clientX - r.left, y: e.clientY - r.top };
    setDragging(true);
    e.preventDefault();
  };

  const pct = progressPct(p);
  const counts = progressCounts(p);
  const indet = p.total === 0;
  const style =
    place.x !== undefined && place.y !== undefined
      ? { left: place.x, top: place.y, right: 'auto', bottom: 'auto' }
      : undefined;
  const bar = (
    <div className={indet ? 'bar indet' : 'bar'}>
      <i style={indet ? undefined : { width: `${pct}%` }} />
    </div>
  );
  const classes = (base: string) => (dragging ? `${base} dragging` : base);

  if (place.mini) {
    return (
      <div ref={box} className={classes('progress mini')} role="status" aria-live="polite" style={style}>
        <div className="drag row" onPointerDown={startDrag}>
          <span className="live-dot" />
          <b className="figure">{p.total !== 0 ? `${pct}%` : counts}</b>
        </div>
        {bar}
        <button
          type="button"
          className="icon-btn tiny"
          aria-label="Expandir"
          title="Expandir"
          onClick={() => update({ ...place, mini: false })}
        >
          <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" aria-hidden="true">
            <path d="M14 4h6v6M20 4l-6 6M10 20H4v-6M4 20l6-6" />
          </svg>
        </button>
      </div>
    );
  }
  return (
    <div ref={box} className={classes('progress')} role="status" aria-live="polite" style={style}>
      <div className="row drag" title="Arraste para mover" onPointerDown={startDrag}>
        <b className="grow">
          <span className="live-dot" />
          {progressLabel(p)}
        </b>
        <button
          type="button"
          className="icon-btn small-icon"
          aria-label="Minimizar"
          title="Minimizar"
          onClick={() => update({ ...place, mini: true })}
        >
          <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" aria-hidden="true">
            <path d="M6 12h12" />
          </svg>
        </button>
        <button type="button" className="btn small" onClick={onCancel}>
          <Icon name="stop" />
          Parar
        </button>
      </div>
      {bar}
      <div className="detail ellip muted">
        {counts ? `${counts} · ` : ''}
        {p.detail}
      </div>
    </div>
  );
}
