// The running job: the last progress event, whether a job runs, the stop request, and the
// generation of each kind of data, raised when a job, or a command a view ran, has changed it.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { call } from '../api/client';
import { COMMANDS, JOB_CHANGES, type CommandName, type DataKey } from '../api/commands';
import type { Progress } from '../api/records';
import { onProgress } from '../api/shell';

export interface RunningJob {
  progress: Progress | null; // the last event; null before the first
  busy: boolean; // a job runs: its last event has not come
  cancel: () => void;
  generations: Readonly<Partial<Record<DataKey, number>>>;
  changed: (by: CommandName) => void; // `by` has run: the reads of what it changes are made again
}

const JobContext = createContext<RunningJob | null>(null);

export function JobProvider({ children }: { children: ReactNode }) {
  const [progress, setProgress] = useState<Progress | null>(null);
  const [generations, setGenerations] = useState<Partial<Record<DataKey, number>>>({});

  const raise = useCallback((keys: readonly DataKey[]) => {
    if (!keys.length) return;
    setGenerations((g) => {
      const next = { ...g };
      for (const k of keys) next[k] = (next[k] ?? 0) + 1;
      return next;
    });
  }, []);

  useEffect(() => {
    // A scan sends hundreds of events a second, and each one drawn redraws the frame, in the
    // same seconds the scan needs the processors: an event is drawn at once, those that follow
    // it within the same frame only as the latest of them at the next frame. The last event
    // of a job is drawn at once.
    let held: Progress | null = null;
    let frame = 0;
    const show = (p: Progress) => {
      setProgress(p);
      if (p.last) raise(JOB_CHANGES[p.job] ?? []);
    };
    const nextFrame = () => {
      frame = 0;
      if (!held) return;
      const p = held;
      held = null;
      show(p);
      frame = requestAnimationFrame(nextFrame);
    };
    // A subscription that cannot be made (outside the window) is of no consequence.
    const end = onProgress((p) => {
      if (frame && !p.last) {
        held = p;
        return;
      }
      cancelAnimationFrame(frame);
      held = null;
      show(p);
      frame = p.last ? 0 : requestAnimationFrame(nextFrame);
    }).catch(() => () => {});
    return () => {
      cancelAnimationFrame(frame);
      void end.then((f) => f());
    };
  }, [raise]);

  const changed = useCallback((by: CommandName) => raise(COMMANDS[by].changes), [raise]);
  const cancel = useCallback(() => void call('cancel_job').catch(() => {}), []);
  const value = useMemo(
    () => ({ progress, busy: !!progress && !progress.last, cancel, generations, changed }),
    [progress, cancel, generations, changed],
  );
  return <JobContext.Provider value={value}>{children}</JobContext.Provider>;
}

export function useJob(): RunningJob {
  const job = useContext(JobContext);
  if (!job) throw new Error('useJob outside JobProvider');
  return job;
}
