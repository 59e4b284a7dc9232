// Reads started before the interface is set up (main.tsx), taken by the first view that asks the
// same command with the same arguments: the back end answers them while the script still loads.
import { call } from './client';
import type { AnswerOf, ArgsOf, CommandName } from './commands';

// An answer not taken by then is left to go stale unseen: a later view reads afresh.
const TAKEN_WITHIN_MS = 3_000;
const started = new Map<string, { answer: Promise<unknown>; at: number }>();
const keyOf = (name: CommandName, args: unknown) => `${name} ${JSON.stringify(args ?? {})}`;

export function startEarly<N extends CommandName>(name: N, args: ArgsOf<N>): void {
  const answer = (call as (n: N, a: ArgsOf<N>) => Promise<AnswerOf<N>>)(name, args);
  answer.catch(() => {}); // its reader sees the failure
  started.set(keyOf(name, args), { answer, at: performance.now() });
}

// The early answer for this read, once; undefined when none was started.
export function takeEarly<N extends CommandName>(name: N, args: unknown): Promise<AnswerOf<N>> | undefined {
  const key = keyOf(name, args);
  const early = started.get(key);
  started.delete(key);
  if (!early || performance.now() - early.at > TAKEN_WITHIN_MS) return undefined;
  return early.answer as Promise<AnswerOf<N>>;
}
