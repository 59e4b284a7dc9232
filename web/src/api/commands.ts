// Every command of the back end, described once: its arguments (keys in the order the back end
// reads them, with their types), its answer, whether it runs on the window's thread, takes
// `confirmed` and claims the single job slot, the data it changes (every read of that data is
// made again after it) and the job whose progress it reports. The typed `call` (client.ts), the preview back end
// and the contract checks are all derived from this table, and a test compares it with the back
// end's own table (commands.test.ts): adding or changing a command is an edit here and there.
import * as R from './records';
import { bool, int, list, nothing, nullable, text, uint, type Infer, type Schema } from './schema';

type Fields = Record<string, Schema<unknown>>;

// The kinds of data the views read, by which a read is made again when something changes them.
export type DataKey = 'accounts' | 'mail' | 'trash' | 'rules' | 'log' | 'disk';

export interface Command {
  readonly args: Fields;
  readonly answer: Schema<unknown>;
  readonly runs: 'main' | 'background';
  readonly confirmed: boolean; // the client adds `confirmed: true` after the arguments
  readonly slot: boolean;
  readonly changes: readonly DataKey[];
  readonly job: R.JobName | null; // its progress events' job: their last one also ends a run of it
}

function command<const A extends Fields, S extends Schema<unknown>>(c: {
  args?: A;
  answer: S;
  runs?: 'main' | 'background';
  confirmed?: boolean;
  slot?: boolean;
  changes?: readonly DataKey[];
  job?: R.JobName;
}) {
  return {
    args: c.args ?? ({} as A),
    answer: c.answer,
    runs: c.runs ?? 'main',
    confirmed: c.confirmed ?? false,
    slot: c.slot ?? false,
    changes: c.changes ?? [],
    job: c.job ?? null,
  };
}

const background = 'background' as const;
const mailJob: readonly DataKey[] = ['mail', 'trash', 'log'];
const optionalText = nullable(text);
const provider = text as Schema<R.OAuthProvider>;
const attachmentArgs = { ids: list(int), action: R.AttachmentActionSchema, destination: optionalText };
const cleanArgs = { paths: list(text), keep: nullable(list(text)) };
const archiveArgs = {
  account: text,
  before: int, // Unix seconds
  folders: list(text),
  mode: R.ArchiveModeSchema,
  destination: optionalText,
};

export const COMMANDS = {
  app_paths: command({ answer: R.AppPathsSchema }),
  list_accounts: command({ answer: list(R.AccountSchema) }),
  add_account: command({ args: { input: R.NewAccountSchema }, answer: R.AccountSchema, runs: background }),
  detect_email: command({ args: { email: text }, answer: R.DetectionSchema, runs: background }),
  local_mail_accounts: command({ answer: list(R.LocalAccountSchema), runs: background }),
  test_account: command({ args: { id: text }, answer: text, runs: background }),
  add_oauth_account: command({
    args: { provider, label: text, hint: optionalText, host: optionalText },
    answer: R.AccountSchema,
    runs: background,
  }),
  oauth_available: command({ answer: R.OAuthAvailabilitySchema }),
  get_ms_settings: command({ answer: R.MsSettingsSchema }),
  set_ms_settings: command({ args: { settings: R.MsSettingsSchema }, answer: nothing }),
  remove_account: command({ args: { id: text }, answer: nothing, runs: background }),
  scan_account: command({
    args: { id: text },
    answer: R.ScanSummarySchema,
    runs: background,
    slot: true,
    changes: ['accounts', 'mail', 'log'],
    job: 'scan',
  }),
  cancel_job: command({ answer: nothing }),
  dashboard: command({ args: { account: optionalText }, answer: R.DashboardSchema }),
  list_folders: command({ args: { account: optionalText }, answer: list(R.FolderOptionSchema) }),
  query_attachments: command({ args: { query: R.AttachmentQuerySchema }, answer: R.AttachmentPageSchema }),
  plan_attachments: command({ args: attachmentArgs, answer: R.PlanSchema }),
  run_attachments: command({
    args: attachmentArgs,
    answer: R.RunResultSchema,
    runs: background,
    confirmed: true,
    slot: true,
    changes: mailJob,
    job: 'attachments',
  }),
  plan_archive: command({ args: archiveArgs, answer: R.ArchivePlanSchema }),
  run_archive: command({
    args: archiveArgs,
    answer: R.RunResultSchema,
    runs: background,
    confirmed: true,
    slot: true,
    changes: mailJob,
    job: 'archive',
  }),
  list_log: command({ answer: list(R.LogEntrySchema) }),
  trash_summary: command({ args: { account: optionalText }, answer: R.TrashSummarySchema }),
  purge_trash: command({
    args: { account: optionalText },
    answer: R.RunResultSchema,
    runs: background,
    confirmed: true,
    slot: true,
    changes: mailJob,
    job: 'purge',
  }),
  list_rules: command({ answer: list(R.RuleSchema) }),
  save_rule: command({ args: { rule: R.RuleSchema }, answer: R.RuleSchema, changes: ['rules'] }),
  delete_rule: command({ args: { id: text }, answer: nothing, changes: ['rules'] }),
  // It reads the account first, then runs its job: the account's figures change too.
  run_rule_now: command({
    args: { id: text },
    answer: R.RunResultSchema,
    runs: background,
    confirmed: true,
    slot: true,
    changes: ['rules', 'accounts', ...mailJob],
  }),
  disk_scan: command({
    args: { root: text },
    answer: R.DiskReportSchema,
    runs: background,
    slot: true,
    changes: ['disk'],
    job: 'disk',
  }),
  disk_children: command({ args: { path: text }, answer: list(R.NodeSchema) }),
  disk_node: command({ args: { path: text }, answer: R.NodeSchema }),
  disk_volumes: command({ answer: list(R.VolumeSchema) }),
  disk_duplicates: command({
    args: { minSize: uint },
    answer: list(R.DupGroupSchema),
    runs: background,
    slot: true,
    changes: ['disk'],
    job: 'dups',
  }),
  write_text_file: command({ args: { path: text, content: text }, answer: nothing }),
  // keep: null for a plain clean; from the duplicates list, the copy each group keeps.
  disk_trash: command({ args: cleanArgs, answer: R.CleanResultSchema, runs: background, confirmed: true }),
  disk_check: command({ args: { paths: list(text) }, answer: list(R.PathCheckSchema) }),
  disk_admin_delete: command({
    args: cleanArgs,
    answer: R.CleanResultSchema,
    runs: background,
    confirmed: true,
  }),
  disk_empty_trash: command({ answer: nothing, runs: background, confirmed: true }),
  relaunch_as_admin: command({ answer: nothing }), // always fails; its text is shown
  disk_scan_computer: command({
    args: { includeExternal: bool },
    answer: R.DiskReportSchema,
    runs: background,
    slot: true,
    changes: ['disk'],
    job: 'disk',
  }),
  check_update: command({ answer: nullable(R.UpdateInfoSchema), runs: background }),
  force_quit: command({ answer: nothing }),
} satisfies Record<string, Command>;

// The back end's events and their payloads.
export const EVENTS = {
  progress: R.ProgressSchema,
  'rules-changed': nothing,
  'close-blocked': nothing,
} satisfies Record<string, Schema<unknown>>;

export type CommandName = keyof typeof COMMANDS;

// What a job's last progress event has changed: what the commands that run that job change.
export const JOB_CHANGES = Object.fromEntries(
  R.JOBS.map((job) => [job, Object.values(COMMANDS as Record<string, Command>).find((c) => c.job === job)?.changes ?? []]),
) as Record<R.JobName, readonly DataKey[]>;
type Spec<N extends CommandName> = (typeof COMMANDS)[N];
type ArgFields<N extends CommandName> = Spec<N>['args'];

// The arguments a caller gives: every key of the command, an optional one (null allowed) may be
// left out. `confirmed` is the client's to add.
export type ArgsOf<N extends CommandName> = {
  [K in keyof ArgFields<N> as null extends Infer<ArgFields<N>[K]> ? never : K]: Infer<ArgFields<N>[K]>;
} & {
  [K in keyof ArgFields<N> as null extends Infer<ArgFields<N>[K]> ? K : never]?: Infer<ArgFields<N>[K]>;
};
export type AnswerOf<N extends CommandName> = Infer<Spec<N>['answer']>;
// A command whose arguments may all be left out takes none.
export type CallArgs<N extends CommandName> =
  Partial<ArgsOf<N>> extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

export type EventName = keyof typeof EVENTS;
export type PayloadOf<E extends EventName> = Infer<(typeof EVENTS)[E]>;

// The object sent for a call: the command's keys in its order (a key left out as null), then
// `confirmed: true` for the commands that take it.
export function wireArgs<N extends CommandName>(name: N, args: object = {}): Record<string, unknown> {
  const spec: Command = COMMANDS[name];
  const given = args as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(spec.args)) out[key] = given[key] ?? null;
  if (spec.confirmed) out.confirmed = true;
  return out;
}
