// A change of mail planned first and run second: the plan under review with the arguments it was
// made from, the run of exactly those, and its result. A failed run keeps the plan open.
import { useCallback, useState } from 'react';
import { call } from '../api/client';
import type { AnswerOf, ArgsOf, CommandName } from '../api/commands';
import type { RunResult } from '../api/records';
import { useJob } from './job';
import { useToasts } from './toasts';

// The commands that run a change of mail and answer its result.
type RunCommand = { [K in CommandName]: AnswerOf<K> extends RunResult ? K : never }[CommandName];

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
  const run = async <N extends RunCommand>(name: N, argsOf: (h: Held<P, A>) => ArgsOf<N>, after?: () => void) => {
    if (!held) return;
    setRunning(true);
    try {
      setResult(await (call as (n: N, a: ArgsOf<N>) => Promise<RunResult>)(name, argsOf(held)));
      setHeld(null);
      after?.();
      changed(name);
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
