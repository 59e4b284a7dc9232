import type { ReactNode } from 'react';

// The three figure boxes of a dialog: each a bold figure above its small caption.
export function Facts({ items }: { items: [ReactNode, string][] }) {
  return (
    <div className="facts">
      {items.map(([value, caption]) => (
        <div key={caption}>
          <b>{value}</b>
          <span>{caption}</span>
        </div>
      ))}
    </div>
  );
}
