// @vitest-environment node
// What a job's end makes the views read again follows from the commands that run it.
import { describe, expect, it } from 'vitest';
import { COMMANDS, JOB_CHANGES, type Command } from './commands';
import { JOBS } from './records';

describe('the data each job changes', () => {
  it.each(JOBS)('%s: run by a command, and every command that runs it changes the same data', (job) => {
    const running = Object.values(COMMANDS as Record<string, Command>).filter((c) => c.job === job);
    expect(running.length).toBeGreaterThan(0);
    for (const c of running) expect(c.changes).toEqual(JOB_CHANGES[job]);
    expect(JOB_CHANGES[job].length).toBeGreaterThan(0);
  });
});
