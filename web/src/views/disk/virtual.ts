// Long lists draw only the rows in (and just around) their scrolled view, at a fixed row height.
import { useCallback, useEffect, useRef, useState } from 'react';

const OVERSCAN = 12;
const FIRST_VIEW = 1200; // px assumed before the box has been measured

export function useWindowed(count: number, rowHeight: number) {
  const box = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(FIRST_VIEW);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setHeight(el.clientHeight || FIRST_VIEW));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  const onScroll = useCallback(() => setTop(box.current?.scrollTop ?? 0), []);
  const from = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
  const to = Math.min(count, Math.ceil((top + height) / rowHeight) + OVERSCAN);
  return { box, onScroll, from, to, before: from * rowHeight, after: (count - to) * rowHeight };
}
