// @vitest-environment node
// The contract against the back end's own side of it, as its test binary writes it out (the
// build makes it; MOLVARA_COMMAND_TABLE names another copy): each command and shell operation
// with its arguments in the order read, their types and words, where it runs, `confirmed` and
// the slot; the fields of each record written and read, in order; each enumeration's words; the
// error codes.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { call, callShell } from './client';
import { COMMANDS, EVENTS, SHELL_OPS, type Command, type ShellOp } from './commands';
import { ERROR_CODES } from './errors';
import { WORD_SETS } from './records';
import type { Schema } from './schema';

interface Arg {
  key: string;
  type: string;
  optional: boolean;
  words?: readonly string[];
}
interface Dumped {
  name: string;
  args: Arg[];
  runs?: 'main' | 'background';
  confirmed?: boolean;
  slot?: boolean;
}
interface Contract {
  commands: Dumped[];
  shell: Dumped[];
  records: Record<string, string[]>;
  read: Record<string, string[]>;
  words: Record<string, string[]>;
  errors: string[];
}

const DUMP =
  process.env.MOLVARA_COMMAND_TABLE ?? resolve(import.meta.dirname, '../../../build/tests/app/molvara-command-table');

function argsOf(fields: ShellOp['args']): Arg[] {
  return Object.entries(fields).map(([key, s]) => ({
    key,
    type: s.arg ?? `?${s.describe}`,
    optional: !!s.optional,
    ...((s.inner ?? s).words && { words: (s.inner ?? s).words }),
  }));
}

// The contract's command in the dump's form: `confirmed` is the back end's last argument.
function described(name: string, c: Command): Dumped {
  const args = argsOf(c.args);
  if (c.confirmed) args.push({ key: 'confirmed', type: 'bool', optional: false });
  return { name, args, runs: c.runs, confirmed: c.confirmed, slot: c.slot };
}

// Every record reachable from these schemas, by name, with its keys in order.
function recordsIn(schemas: Schema<unknown>[]): Map<string, string[]> {
  const found = new Map<string, string[]>();
  const walk = (s: Schema<unknown>) => {
    if (s.inner) walk(s.inner);
    if (!s.fields || found.has(s.describe)) return;
    found.set(s.describe, Object.keys(s.fields));
    Object.values(s.fields).forEach(walk);
  };
  schemas.forEach(walk);
  return found;
}

// Every word list inside these schemas.
function wordListsIn(schemas: Schema<unknown>[]): (readonly string[])[] {
  const seen = new Set<Schema<unknown>>();
  const lists: (readonly string[])[] = [];
  const walk = (s: Schema<unknown>) => {
    if (seen.has(s)) return;
    seen.add(s);
    if (s.words) lists.push(s.words);
    if (s.inner) walk(s.inner);
    Object.values(s.fields ?? {}).forEach(walk);
  };
  schemas.forEach(walk);
  return lists;
}

// One line per entry that differs between the two sides, each shown by `show`.
function differences<T>(ours: Map<string, T>, theirs: Map<string, T>, show: (t: T) => string): string[] {
  const lines: string[] = [];
  for (const [name, t] of theirs)
    if (!ours.has(name)) lines.push(`${name}: in the back end only`);
    else if (show(ours.get(name)!) !== show(t))
      lines.push(`${name}: the back end has ${show(t)}, the contract ${show(ours.get(name)!)}`);
  for (const name of ours.keys()) if (!theirs.has(name)) lines.push(`${name}: in the contract only`);
  return lines;
}

const byName = (list: Dumped[]) => new Map(list.map((c) => [c.name, c]));
const showCommand = (c: Dumped) =>
  `${c.runs ?? ''}${c.confirmed ? ' confirmed' : ''}${c.slot ? ' slot' : ''} (` +
  c.args
    .map((a) => `${a.key}: ${a.optional ? 'optional ' : ''}${a.type}${a.words ? ` [${a.words.join(' ')}]` : ''}`)
    .join(', ') +
  ')';
const showList = (words: readonly string[]) => `[${words.join(', ')}]`;

describe('the contract with the back end', () => {
  let table: Contract;
  beforeAll(() => {
    expect(existsSync(DUMP), `${DUMP}: build the back end first (scripts/build)`).toBe(true);
    table = JSON.parse(execFileSync(DUMP, { encoding: 'utf8' })) as Contract;
  });

  it('describes every command of the back end as its table does', () => {
    const ours = Object.entries(COMMANDS).map(([name, c]) => described(name, c));
    expect(differences(byName(ours), byName(table.commands), showCommand)).toEqual([]);
    expect(ours).toHaveLength(41);
  });

  it("describes every shell operation as the shell's table does", () => {
    const ours = Object.entries(SHELL_OPS).map(([name, op]) => ({ name, args: argsOf(op.args) }));
    expect(differences(byName(ours), byName(table.shell), showCommand)).toEqual([]);
  });

  it('has the fields of every record the back end answers, in its order', () => {
    const answers = [...Object.values(COMMANDS).map((c) => c.answer), ...Object.values(EVENTS)];
    const theirs = new Map(Object.entries(table.records));
    expect(differences(recordsIn(answers), theirs, showList)).toEqual([]);
  });

  it('has the fields of every record the back end reads from an argument, in its order', () => {
    const args = [...Object.values(COMMANDS), ...Object.values(SHELL_OPS)].flatMap((c) => Object.values(c.args));
    const theirs = new Map(Object.entries(table.read));
    expect(differences(recordsIn(args), theirs, showList)).toEqual([]);
  });

  it('has the words of every enumeration', () => {
    const words = new Map<string, readonly string[]>(Object.entries(WORD_SETS));
    expect(differences(words, new Map(Object.entries(table.words)), showList)).toEqual([]);
  });

  it("has the back end's error codes", () => {
    expect(ERROR_CODES).toEqual(table.errors);
  });

  it('takes every word list of its arguments and records from the compared ones', () => {
    const named = new Set(Object.values(WORD_SETS).map(showList));
    const specs = [...Object.values(COMMANDS), ...Object.values(SHELL_OPS)];
    const schemas = [...specs.flatMap((c) => [c.answer, ...Object.values(c.args)]), ...Object.values(EVENTS)];
    expect(wordListsIn(schemas).map(showList).filter((w) => !named.has(w))).toEqual([]);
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
  // @ts-expect-error a shell operation the contract does not have
  void callShell('no_such_operation');
  // @ts-expect-error a shell operation's key of the wrong type
  void callShell('reveal_items', { paths: '/a' });
}
