// A change of mail planned first and run second: the plan under review with the arguments it was
// made from, the run of exactly those, and its result. A failed run keeps the plan open.
import { useCallback, useState } from 'react';
import type { RunResult } from '../api/records';
import { useJob } from './job';
import type { DataKey } from './keys';
import { useToasts } from './toasts';

const CHANGED: readonly DataKey[] = ['mail', 'trash', 'log'];

export interface Held<P, A> {
  plan: P;
  args: A;
}

export function usePlannedRun<P, A>() {
  const { fail } = useToasts();
  const { changed } = useJob();
  const [held, setHeld] = useState<Held<P, A> | null>(null);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<RunResult | null>(null);

  const plan = useCallback(
    async (args: A, ask: (args: A) => Promise<P>) => {
      try {
        setHeld({ plan: await ask(args), args });
      } catch (e) {
        fail(e);
      }
    },
    [fail],
  );
  const run = async (send: (h: Held<P, A>) => Promise<RunResult>, after?: () => void) => {
    if (!held) return;
    setRunning(true);
    try {
      setResult(await send(held));
      setHeld(null);
      after?.();
      changed(CHANGED);
    } catch (e) {
      fail(e);
    } finally {
      setRunning(false);
    }
  };
  // A dialog's close request is ignored while its run is under way.
  const close = () => !running && setHeld(null);
  return { held, running, result, plan, run, close, closeResult: () => setResult(null) };
}
