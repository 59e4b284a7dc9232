import { useEffect } from 'react';

export const TOAST_MS = 4_500;
export const ERROR_TOAST_MS = 9_000;

export function Toast({ msg, error, onDone }: { msg: string; error?: boolean; onDone: () => void }) {
  useEffect(() => {
    const t = setTimeout(onDone, error ? ERROR_TOAST_MS : TOAST_MS);
    return () => clearTimeout(t);
    // A new text or a change of kind starts the time again; onDone alone does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [msg, error]);
  return (
    <div className={error ? 'toast err' : 'toast'} role="alert">
      {msg}
    </div>
  );
}
