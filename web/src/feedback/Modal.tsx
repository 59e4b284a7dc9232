// The frame of every dialog. Escape anywhere and a press on the backdrop ask to close; whether
// the dialog closes is the caller's choice.
import { useEffect, useRef, type ReactNode } from 'react';

export function Modal({ children, onClose, label }: { children: ReactNode; onClose: () => void; label?: string }) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, []);
  return (
    <div
      className="overlay"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
