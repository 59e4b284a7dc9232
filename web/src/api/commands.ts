// Every command of the back end, described once: its arguments (keys in the order the back end
// reads them, with their types), its answer, whether it runs on the window's thread, takes
// `confirmed` and claims the single job slot. The typed `call` (client.ts), the preview back end
// and the contract checks are all derived from this table, and a test compares it with the back
// end's own table (commands.test.ts): adding or changing a command is an edit here and there.
import * as R from './records';
import { bool, int, list, nothing, nullable, text, uint, type Infer, type Schema } from './schema';

type Fields = Record<string, Schema<unknown>>;

export interface Command {
  readonly args: Fields;
  readonly answer: Schema<unknown>;
  readonly runs: 'main' | 'background';
  readonly confirmed: boolean; // the client adds `confirmed: true` after the arguments
  readonly slot: boolean;
}

function command<const A extends Fields, S extends Schema<unknown>>(c: {
  args?: A;
  answer: S;
  runs?: 'main' | 'background';
  confirmed?: boolean;
  slot?: boolean;
}) {
  return {
    args: c.args ?? ({} as A),
    answer: c.answer,
    runs: c.runs ?? 'main',
    confirmed: c.confirmed ?? false,
    slot: c.slot ?? false,
  };
}

const background = 'background' as const;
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
  scan_account: command({ args: { id: text }, answer: R.ScanSummarySchema, runs: background, slot: true }),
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
  }),
  plan_archive: command({ args: archiveArgs, answer: R.ArchivePlanSchema }),
  run_archive: command({ args: archiveArgs, answer: R.RunResultSchema, runs: background, confirmed: true, slot: true }),
  list_log: command({ answer: list(R.LogEntrySchema) }),
  trash_summary: command({ args: { account: optionalText }, answer: R.TrashSummarySchema }),
  purge_trash: command({
    args: { account: optionalText },
    answer: R.RunResultSchema,
    runs: background,
    confirmed: true,
    slot: true,
  }),
  list_rules: command({ answer: list(R.RuleSchema) }),
  save_rule: command({ args: { rule: R.RuleSchema }, answer: R.RuleSchema }),
  delete_rule: command({ args: { id: text }, answer: nothing }),
  run_rule_now: command({ args: { id: text }, answer: R.RunResultSchema, runs: background, confirmed: true, slot: true }),
  disk_scan: command({ args: { root: text }, answer: R.DiskReportSchema, runs: background, slot: true }),
  disk_children: command({ args: { path: text }, answer: list(R.NodeSchema) }),
  disk_node: command({ args: { path: text }, answer: R.NodeSchema }),
  disk_volumes: command({ answer: list(R.VolumeSchema) }),
  disk_duplicates: command({ args: { minSize: uint }, answer: list(R.DupGroupSchema), runs: background, slot: true }),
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
