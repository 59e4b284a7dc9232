import { useEffect, useRef, useState } from 'react';
import { isMac } from './platform';

export interface MenuEntry {
  label: string;
  hint?: string;
  onClick: () => void;
  disabled?: boolean;
}

// The "Seleção" drop-down: selection commands, separators and the tip on clicks.
export function SelectionMenu({ actions, label = 'Seleção' }: { actions: (MenuEntry | 'sep')[]; label?: string }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const press = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener('pointerdown', press);
    return () => window.removeEventListener('pointerdown', press);
  }, [open]);
  return (
    <div className="menu" ref={box}>
      <button type="button" className="btn small" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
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
                type="button"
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
          <div className="menu-tip">
            Clique: só este · {isMac() ? '⌘' : 'Ctrl'}+clique: juntar · Shift+clique: intervalo
          </div>
        </div>
      )}
    </div>
  );
}
