// A circular gauge: one outer arc and, optionally, an inner one, growing from empty.
import { useEffect, useState, type ReactNode } from 'react';

const C = 110;
const OUTER_R = 96;
const INNER_R = 80;
const clamp = (f: number | null | undefined) => Math.min(1, Math.max(0, f ?? 0));

function Arc({ r, width, fraction, className }: { r: number; width: number; fraction: number; className: string }) {
  const length = 2 * Math.PI * r;
  return (
    <circle
      className={className}
      cx={C}
      cy={C}
      r={r}
      fill="none"
      strokeWidth={width}
      strokeLinecap="round"
      strokeDasharray={length}
      strokeDashoffset={length * (1 - fraction)}
      opacity={fraction > 0 ? 1 : 0}
    />
  );
}

const TICKS = Array.from({ length: 60 }, (_, i) => {
  const a = (i * 6 * Math.PI) / 180;
  const len = i % 5 === 0 ? 7 : 3;
  const at = (r: number) => [C + r * Math.cos(a), C + r * Math.sin(a)];
  const [x1, y1] = at(108);
  const [x2, y2] = at(108 - len);
  return <line key={i} className="tick" x1={x1} y1={y1} x2={x2} y2={y2} strokeWidth={1} />;
});

export interface RingGaugeProps {
  outer: number;
  inner?: number | null;
  center: ReactNode;
  sub?: ReactNode;
  hot?: boolean;
}

export function RingGauge({ outer, inner, center, sub, hot }: RingGaugeProps) {
  // Drawn empty first, then at their fractions one frame later, so the style sheet eases them in.
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    const f = requestAnimationFrame(() => setDrawn(true));
    return () => cancelAnimationFrame(f);
  }, []);
  const hasInner = inner !== undefined;
  return (
    <div className="ring">
      <svg viewBox="0 0 220 220" aria-hidden="true">
        {TICKS}
        <circle className="track" cx={C} cy={C} r={OUTER_R} fill="none" strokeWidth={10} />
        <Arc r={OUTER_R} width={10} fraction={drawn ? clamp(outer) : 0} className={hot ? 'arc hot' : 'arc'} />
        {hasInner && (
          <>
            <circle className="track" cx={C} cy={C} r={INNER_R} fill="none" strokeWidth={5} />
            <Arc r={INNER_R} width={5} fraction={drawn ? clamp(inner) : 0} className="inner" />
          </>
        )}
      </svg>
      <div className="center">
        <b>{center}</b>
        {sub !== undefined && <span>{sub}</span>}
      </div>
    </div>
  );
}
