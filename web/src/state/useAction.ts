// Running a command the user asked for: its answer, or undefined after its failure has been
// shown in an error toast; a success raises the generation of the data it changed.
import { useCallback } from 'react';
import { call } from '../api/client';
import type { AnswerOf, ArgsOf, CommandName } from '../api/commands';
import { useJob } from './job';
import type { DataKey } from './keys';
import { useToasts } from './toasts';

export function useAction() {
  const { fail } = useToasts();
  const { changed } = useJob();
  return useCallback(
    async <N extends CommandName>(
      name: N,
      args: ArgsOf<N>,
      changes: readonly DataKey[] = [],
    ): Promise<AnswerOf<N> | undefined> => {
      try {
        const answer = await (call as (n: N, a: ArgsOf<N>) => Promise<AnswerOf<N>>)(name, args);
        if (changes.length) changed(changes);
        return answer;
      } catch (e) {
        fail(e);
        return undefined;
      }
    },
    [fail, changed],
  );
}
