// Reads started before the interface is set up (main.tsx), taken by the first view that asks the
// same command with the same arguments: the back end answers them while the script still loads.
import { call } from './client';
import type { AnswerOf, ArgsOf, CommandName } from './commands';

// An answer not taken by then is left to go stale unseen: a later view reads afresh.
const TAKEN_WITHIN_MS = 3_000;
interface Early {
  answer: Promise<unknown>;
  at: number;
  arrived?: { data: unknown }; // set once it has answered
}
const started = new Map<string, Early>();
const keyOf = (name: CommandName, args: unknown) => `${name} ${JSON.stringify(args ?? {})}`;

/** Starts the read; the promise settles once it has answered, a failure included. */
export function startEarly<N extends CommandName>(name: N, args: ArgsOf<N>): Promise<void> {
  const answer = (call as (n: N, a: ArgsOf<N>) => Promise<AnswerOf<N>>)(name, args);
  const early: Early = { answer, at: performance.now() };
  started.set(keyOf(name, args), early);
  // Its reader sees a failure.
  return answer.then(
    (data) => {
      early.arrived = { data };
    },
    () => {},
  );
}

// The first frame is drawn: what its views did not take was asked for a view not shown, and would
// be stale by the time a later one asks.
export function dropEarly(): void {
  started.clear();
}

function take(key: string): Early | undefined {
  const early = started.get(key);
  started.delete(key);
  if (!early || performance.now() - early.at > TAKEN_WITHIN_MS) return undefined;
  return early;
}

// The early answer for this read, once; undefined when none was started.
export function takeEarly<N extends CommandName>(name: N, args: unknown): Promise<AnswerOf<N>> | undefined {
  return take(keyOf(name, args))?.answer as Promise<AnswerOf<N>> | undefined;
}

// The early answer for this read if it has already come (taken then), so that a view's first
// render can draw it; undefined otherwise, and the read is left to takeEarly.
export function takeArrived<N extends CommandName>(name: N, args: unknown): { data: AnswerOf<N> } | undefined {
  const key = keyOf(name, args);
  if (!started.get(key)?.arrived) return undefined;
  return take(key)?.arrived as { data: AnswerOf<N> } | undefined;
}
