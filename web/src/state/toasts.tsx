// The one toast of the window: any part of the interface tells the user something through it.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { asCommandError } from '../api/errors';
import { Toast } from '../feedback';

export interface Toasts {
  notify: (msg: string, error?: boolean) => void;
  // A failure of an action the user started: its text, unchanged, in an error toast.
  fail: (e: unknown) => void;
}

interface Shown {
  msg: string;
  error: boolean;
  id: number; // each message is a toast of its own, with its own time, even when the text repeats
}

const ToastContext = createContext<Toasts | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toast, setToast] = useState<Shown | null>(null);
  const notify = useCallback(
    (msg: string, error = false) => setToast((t) => ({ msg, error, id: (t?.id ?? 0) + 1 })),
    [],
  );
  const fail = useCallback((e: unknown) => notify(asCommandError(e).text, true), [notify]);
  const value = useMemo(() => ({ notify, fail }), [notify, fail]);
  return (
    <ToastContext.Provider value={value}>
      {children}
      {toast && <Toast key={toast.id} msg={toast.msg} error={toast.error} onDone={() => setToast(null)} />}
    </ToastContext.Provider>
  );
}

export function useToasts(): Toasts {
  const t = useContext(ToastContext);
  if (!t) throw new Error('useToasts outside ToastProvider');
  return t;
}
