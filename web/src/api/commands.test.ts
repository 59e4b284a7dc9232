// @vitest-environment node
// The contract against the back end's own command table, as its test binary writes it out (the
// build makes it; MOLVARA_COMMAND_TABLE names another copy): each command, its arguments in the
// order read with their types, where it runs, `confirmed` and the slot.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { call } from './client';
import { COMMANDS, type Command } from './commands';

interface Dumped {
  name: string;
  args: { key: string; type: string; optional: boolean }[];
  runs: 'main' | 'background';
  confirmed: boolean;
  slot: boolean;
}

const DUMP =
  process.env.MOLVARA_COMMAND_TABLE ?? resolve(import.meta.dirname, '../../../build/tests/app/molvara-command-table');

// The contract's command in the dump's form: `confirmed` is the back end's last argument.
function described(name: string, c: Command): Dumped {
  const args = Object.entries(c.args).map(([key, s]) => ({ key, type: s.arg ?? `?${s.describe}`, optional: !!s.optional }));
  if (c.confirmed) args.push({ key: 'confirmed', type: 'bool', optional: false });
  return { name, args, runs: c.runs, confirmed: c.confirmed, slot: c.slot };
}

// One line per command that differs, in the dump's words.
function differences(ours: Dumped[], theirs: Dumped[]): string[] {
  const show = (c: Dumped) =>
    `${c.runs}${c.confirmed ? ' confirmed' : ''}${c.slot ? ' slot' : ''} (` +
    c.args.map((a) => `${a.key}: ${a.optional ? 'optional ' : ''}${a.type}`).join(', ') +
    ')';
  const mine = new Map(ours.map((c) => [c.name, show(c)]));
  const back = new Map(theirs.map((c) => [c.name, show(c)]));
  const lines: string[] = [];
  for (const [name, text] of back)
    if (!mine.has(name)) lines.push(`${name}: in the back end only`);
    else if (mine.get(name) !== text) lines.push(`${name}: the back end has ${text}, the contract ${mine.get(name)}`);
  for (const name of mine.keys()) if (!back.has(name)) lines.push(`${name}: in the contract only`);
  return lines;
}

describe('the command contract', () => {
  it('describes every command of the back end as its table does', () => {
    expect(existsSync(DUMP), `${DUMP}: build the back end first (scripts/build)`).toBe(true);
    const table = JSON.parse(execFileSync(DUMP, { encoding: 'utf8' })) as Dumped[];
    const ours = Object.entries(COMMANDS).map(([name, c]) => described(name, c));
    expect(differences(ours, table)).toEqual([]);
    expect(ours).toHaveLength(41);
  });
});

// Type-level: these must not build (tsc checks the test files too).
export function _wrongCalls() {
  // @ts-expect-error a command the contract does not have
  void call('no_such_command');
  // @ts-expect-error a key the command does not take
  void call('scan_account', { id: 'a1', account: 'a1' });
  // @ts-expect-error a value of the wrong type
  void call('disk_duplicates', { minSize: '1' });
  // @ts-expect-error a required key left out
  void call('scan_account', {});
  // @ts-expect-error `confirmed` is the client's to send
  void call('disk_trash', { paths: [], confirmed: true });
}
