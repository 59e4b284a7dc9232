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
// A mail job reads again what it changed, the account's quota with it.
const mailJob: readonly DataKey[] = ['accounts', 'mail', 'trash', 'log'];
const optionalText = nullable(text);
// A plain text on the back end, which takes "gmail" for Google too; the interface sends the contract's words.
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
    changes: ['rules', ...mailJob],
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

// The shell's own operations (called as "shell:" + name): file dialogs, links, revealing items,
// notifications and launch at login. Only inside the desktop window; checked against the shell's
// table like the commands (commands.test.ts).
export interface ShellOp {
  readonly args: Fields;
  readonly answer: Schema<unknown>;
}

function shellOp<const A extends Fields, S extends Schema<unknown>>(c: { args?: A; answer: S }) {
  return { args: c.args ?? ({} as A), answer: c.answer };
}

// The shell checks the filters as one argument.
const dialogFilters: Schema<R.DialogFilter[] | null> = { ...nullable(list(R.DialogFilterSchema)), arg: 'record' };
const dialogArgs = { title: optionalText, defaultPath: optionalText };
const chosenPath = nullable(text);

export const SHELL_OPS = {
  open_dialog: shellOp({
    args: { ...dialogArgs, directory: nullable(bool), filters: dialogFilters },
    answer: chosenPath,
  }),
  save_dialog: shellOp({ args: { ...dialogArgs, filters: dialogFilters }, answer: chosenPath }),
  open_url: shellOp({ args: { url: text, with: optionalText }, answer: nothing }),
  reveal_items: shellOp({ args: { paths: list(text) }, answer: nothing }),
  notification_granted: shellOp({ answer: bool }),
  request_notification_permission: shellOp({ answer: text }),
  show_notification: shellOp({ args: { title: text, body: optionalText }, answer: nothing }),
  launch_at_login_enabled: shellOp({ answer: bool }),
  enable_launch_at_login: shellOp({ answer: nothing }),
  disable_launch_at_login: shellOp({ answer: nothing }),
} satisfies Record<string, ShellOp>;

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

// The arguments a caller gives: every key, an optional one (null allowed) may be left out.
type ArgsFrom<F extends Fields> = {
  [K in keyof F as null extends Infer<F[K]> ? never : K]: Infer<F[K]>;
} & {
  [K in keyof F as null extends Infer<F[K]> ? K : never]?: Infer<F[K]>;
};
// Arguments that may all be left out need not be given.
type Given<A> = Partial<A> extends A ? [args?: A] : [args: A];

// A command's arguments; `confirmed` is the client's to add.
export type ArgsOf<N extends CommandName> = ArgsFrom<Spec<N>['args']>;
export type AnswerOf<N extends CommandName> = Infer<Spec<N>['answer']>;
export type CallArgs<N extends CommandName> = Given<ArgsOf<N>>;

export type ShellOpName = keyof typeof SHELL_OPS;
export type ShellArgsOf<N extends ShellOpName> = ArgsFrom<(typeof SHELL_OPS)[N]['args']>;
export type ShellAnswerOf<N extends ShellOpName> = Infer<(typeof SHELL_OPS)[N]['answer']>;
export type ShellCallArgs<N extends ShellOpName> = Given<ShellArgsOf<N>>;

export type EventName = keyof typeof EVENTS;
export type PayloadOf<E extends EventName> = Infer<(typeof EVENTS)[E]>;

// The keys in the order of `fields`, a key left out as null.
function inOrder(fields: Fields, args: object): Record<string, unknown> {
  const given = args as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(fields)) out[key] = given[key] ?? null;
  return out;
}

// The object sent for a call: the command's keys in its order, then `confirmed: true` for the
// commands that take it.
export function wireArgs<N extends CommandName>(name: N, args: object = {}): Record<string, unknown> {
  const spec: Command = COMMANDS[name];
  const out = inOrder(spec.args, args);
  if (spec.confirmed) out.confirmed = true;
  return out;
}

export const wireShellArgs = <N extends ShellOpName>(name: N, args: object = {}) => inOrder(SHELL_OPS[name].args, args);
