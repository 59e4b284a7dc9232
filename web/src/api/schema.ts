// A small run-time description of the records that cross from the back end. Each record's
// TypeScript type is inferred from its description, so the two cannot drift apart: a change of
// shape breaks the build here, and a back end that answers another shape fails the contract
// check (checkValue) instead of a screen.

export interface Schema<T> {
  readonly describe: string;
  // How the back end's command table types an argument of this shape ("text", "u64", "text
  // list", "record"...), and whether it may be null; see the contract in commands.ts.
  readonly arg?: string;
  readonly optional?: boolean;
  // What the contract test walks to compare with the back end: a word list's words, a record's
  // fields, the schema inside a list or a nullable.
  readonly words?: readonly string[];
  readonly fields?: Readonly<Record<string, Schema<unknown>>>;
  readonly inner?: Schema<unknown>;
  // Problems found in `v`, each with the path where it was found; empty when `v` fits.
  check(v: unknown, path: string): string[];
  // Only a marker for type inference; never set.
  readonly _type?: T;
}

export type Infer<S> = S extends Schema<infer T> ? T : never;

function leaf<T>(describe: string, ok: (v: unknown) => boolean, arg?: string): Schema<T> {
  return {
    describe,
    arg,
    check: (v, path) => (ok(v) ? [] : [`${path}: expected ${describe}, got ${JSON.stringify(v)}`]),
  };
}

export const text = leaf<string>('text', (v) => typeof v === 'string', 'text');
export const bool = leaf<boolean>('boolean', (v) => typeof v === 'boolean', 'bool');
export const num = leaf<number>('number', (v) => typeof v === 'number' && Number.isFinite(v));
export const int = leaf<number>('integer', (v) => Number.isSafeInteger(v), 'i64');
export const uint = leaf<number>('unsigned integer', (v) => Number.isSafeInteger(v) && (v as number) >= 0, 'u64');
export const nothing = leaf<null>('null', (v) => v === null);

export function oneOf<const T extends readonly string[]>(...words: T): Schema<T[number]> {
  return { ...leaf(words.map((w) => JSON.stringify(w)).join(' | '), (v) => words.includes(v as string), 'word'), words };
}

export function nullable<T>(s: Schema<T>): Schema<T | null> {
  return {
    describe: `${s.describe} or null`,
    arg: s.arg,
    optional: true,
    inner: s,
    check: (v, path) => (v === null ? [] : s.check(v, path)),
  };
}

export function list<T>(s: Schema<T>): Schema<T[]> {
  return {
    describe: `list of ${s.describe}`,
    arg: s.arg && `${s.arg} list`,
    inner: s,
    check: (v, path) =>
      Array.isArray(v) ? v.flatMap((item, i) => s.check(item, `${path}[${i}]`)) : [`${path}: expected a list`],
  };
}

type Fields = Record<string, Schema<unknown>>;
// Keys whose schema admits undefined may be left out.
type RecordOf<F extends Fields> = { -readonly [K in keyof F]: Infer<F[K]> };

// A record whose keys are exactly these, in this order (the back end writes them in order).
export function record<F extends Fields>(name: string, fields: F): Schema<RecordOf<F>> {
  const keys = Object.keys(fields);
  return {
    describe: name,
    arg: 'record',
    fields,
    check(v, path) {
      if (typeof v !== 'object' || v === null || Array.isArray(v)) return [`${path}: expected ${name}`];
      const got = Object.keys(v);
      const problems: string[] = [];
      if (got.join(',') !== keys.join(',')) problems.push(`${path}: ${name} keys [${got}] instead of [${keys}]`);
      for (const k of keys) problems.push(...fields[k].check((v as Record<string, unknown>)[k], `${path}.${k}`));
      return problems;
    },
  };
}

// A record of one key per word, in the words' order, each of the same schema.
export function keyed<const W extends readonly string[], T>(name: string, words: W, s: Schema<T>) {
  return record(name, Object.fromEntries(words.map((w) => [w, s])) as { [K in W[number]]: Schema<T> });
}

export function checkValue(s: Schema<unknown>, v: unknown, path = '$'): string[] {
  return s.check(v, path);
}
