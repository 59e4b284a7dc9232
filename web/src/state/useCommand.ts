// Reading a command for a view: loading, error, data. A read that answers after its view has
// gone (or after its arguments changed) is dropped; a read with `keys` is made again when a job,
// or a view's own change, has changed that data; an index being converted is asked again after a
// moment, without an error (it answers once the conversion is done); with `every`, a read is made
// again that long after each answer. `reread` is a read the user asked for: its promise settles
// with the outcome, so its failure can be told.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { takeArrived } from '../api/early';
import type { AnswerOf, ArgsOf, CommandName, DataKey } from '../api/commands';
import type { CommandError } from '../api/errors';
import { useJob } from './job';
import { readCommand } from './readCommand';

export interface Read<T> {
  data: T | undefined; // the last answer; kept while a new read runs
  error: CommandError | null;
  loading: boolean;
  converting: boolean; // the index is being converted: asked again shortly
  refresh: () => void;
  reread: () => Promise<T>; // as refresh; settles with the answer or the failure of that read
}

export interface ReadOptions {
  keys?: readonly DataKey[];
  enabled?: boolean; // false: nothing is asked (yet)
  every?: number; // ms: asked again this long after each answer
}

export function useCommand<N extends CommandName>(
  name: N,
  args: ArgsOf<N> | undefined,
  { keys = [], enabled = true, every }: ReadOptions = {},
): Read<AnswerOf<N>> {
  const { generations } = useJob();
  // An early answer already in is drawn by the first render, and not asked again by the first read.
  const [state, setState] = useState<Omit<Read<AnswerOf<N>>, 'refresh' | 'reread'>>(() => {
    const early = enabled ? takeArrived(name, args ?? {}) : undefined;
    return { data: early?.data, error: null, loading: enabled && !early, converting: false };
  });
  const answered = useRef(enabled && !state.loading);
  const [asked, ask] = useReducer((n: number) => n + 1, 0);
  // The rereads waiting for an answer, each with the number of the ask it made: only a read that
  // began after that ask settles it.
  const askCount = useRef(0);
  const waiting = useRef<Waiter<AnswerOf<N>>[]>([]);
  const argsKey = JSON.stringify(args ?? {});
  const generation = keys.map((k) => generations[k] ?? 0).join(',');

  useEffect(() => {
    if (!enabled) return;
    if (answered.current) {
      answered.current = false;
      return;
    }
    const stopped = new AbortController();
    let again: ReturnType<typeof setTimeout> | undefined;
    const upTo = askCount.current;
    const settle = (done: (w: Waiter<AnswerOf<N>>) => void) => {
      const now = waiting.current.filter((w) => w.ask <= upTo);
      waiting.current = waiting.current.filter((w) => w.ask > upTo);
      now.forEach(done);
    };
    const read = () => {
      setState((s) => ({ ...s, loading: true }));
      readCommand(name, JSON.parse(argsKey) as ArgsOf<N>, {
        signal: stopped.signal,
        onConverting: () => setState((s) => ({ ...s, loading: false, converting: true })),
      }).then(
        (data) => {
          if (stopped.signal.aborted) return;
          setState({ data, error: null, loading: false, converting: false });
          settle((w) => w.resolve(data));
          if (every) again = setTimeout(read, every);
        },
        (e: CommandError) => {
          if (stopped.signal.aborted) return;
          setState((s) => ({ ...s, error: e, loading: false, converting: false }));
          settle((w) => w.reject(e));
          if (every) again = setTimeout(read, every);
        },
      );
    };
    read();
    return () => {
      stopped.abort();
      clearTimeout(again);
    };
  }, [name, argsKey, enabled, generation, asked, every]);

  const refresh = useCallback(() => ask(), []);
  const reread = useCallback(
    () =>
      new Promise<AnswerOf<N>>((resolve, reject) => {
        askCount.current += 1;
        waiting.current.push({ ask: askCount.current, resolve, reject });
        ask();
      }),
    [],
  );
  return { ...state, refresh, reread };
}

interface Waiter<T> {
  ask: number;
  resolve: (data: T) => void;
  reject: (e: CommandError) => void;
}
