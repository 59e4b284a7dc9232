// A figure that counts up to its value with an ease-out over 800 ms (at once with reduced motion).
import { useEffect, useRef, useState, type ReactNode } from 'react';

const DURATION_MS = 800;

export function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
}

export function AnimatedNumber({ value, format }: { value: number; format: (n: number) => ReactNode }) {
  const reached = useRef(0);
  const [shown, setShown] = useState(() => (prefersReducedMotion() ? value : 0));
  useEffect(() => {
    const start = reached.current;
    if (prefersReducedMotion()) {
      reached.current = value;
      setShown(value);
      return;
    }
    const t0 = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const c = Math.min(1, (now - t0) / DURATION_MS);
      setShown(start + (value - start) * (1 - (1 - c) ** 3));
      if (c < 1) frame = requestAnimationFrame(step);
      else reached.current = value;
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [value]);
  return <>{format(shown)}</>;
}
