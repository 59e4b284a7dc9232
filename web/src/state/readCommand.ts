// One read of a command, for a view that asks at a moment of its own (a folder opened, a dialog
// shown) and for useCommand alike: the early answer when the page started the same read, a call
// otherwise; a failure as a CommandError; an index being converted asked again after a moment,
// until it answers or fails otherwise.
import { call } from '../api/client';
import { takeEarly } from '../api/early';
import type { AnswerOf, ArgsOf, CommandName } from '../api/commands';
import { asCommandError } from '../api/errors';

export const CONVERTING_RETRY_MS = 2_000;

export interface ReadHooks {
  signal?: AbortSignal; // stops the asking: the read then settles with the abort's reason
  onConverting?: () => void; // told each time the index answers that it is being converted
}

export function readCommand<N extends CommandName>(
  name: N,
  args: ArgsOf<N>,
  { signal, onConverting }: ReadHooks = {},
): Promise<AnswerOf<N>> {
  const ask = () => takeEarly(name, args) ?? (call as (n: N, a: ArgsOf<N>) => Promise<AnswerOf<N>>)(name, args);
  return new Promise((resolve, reject) => {
    let retry: ReturnType<typeof setTimeout> | undefined;
    const stop = () => {
      clearTimeout(retry);
      reject(signal?.reason);
    };
    if (signal?.aborted) return stop();
    signal?.addEventListener('abort', stop, { once: true });
    const attempt = () =>
      ask().then(
        (data) => {
          signal?.removeEventListener('abort', stop);
          resolve(data);
        },
        (e: unknown) => {
          if (signal?.aborted) return;
          const error = asCommandError(e);
          if (error.code !== 'index_converting') {
            signal?.removeEventListener('abort', stop);
            reject(error);
            return;
          }
          onConverting?.();
          retry = setTimeout(attempt, CONVERTING_RETRY_MS);
        },
      );
    attempt();
  });
}
