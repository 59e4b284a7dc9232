// Running a command the user asked for: its answer, or undefined after its failure has been
// shown in an error toast; after a success the reads of the data it changes are made again.
import { useCallback } from 'react';
import { call } from '../api/client';
import type { AnswerOf, ArgsOf, CommandName } from '../api/commands';
import { useJob } from './job';
import { useToasts } from './toasts';

export function useAction() {
  const { fail } = useToasts();
  const { changed } = useJob();
  return useCallback(
    async <N extends CommandName>(name: N, args: ArgsOf<N>): Promise<AnswerOf<N> | undefined> => {
      try {
        const answer = await (call as (n: N, a: ArgsOf<N>) => Promise<AnswerOf<N>>)(name, args);
        changed(name);
        return answer;
      } catch (e) {
        fail(e);
        return undefined;
      }
    },
    [fail, changed],
  );
}
