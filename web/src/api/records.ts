// Every record the back end answers or takes, described once: the run-time description checks
// answers in the contract tests and the TypeScript type is inferred from it.
import { bool, int, keyed, list, nullable, oneOf, record, text, uint, type Infer } from './schema';

const seconds = int; // Unix seconds
const bytes = uint;

// --- application shell and command surface ---
export const AppPathsSchema = record('AppPaths', {
  dataDir: text,
  backupDir: text,
  attachmentsDir: text,
  archiveDir: text,
  homeDir: text,
  platform: text,
  version: text,
  buildTs: seconds,
});
export type AppPaths = Infer<typeof AppPathsSchema>;

export const UpdateInfoSchema = record('UpdateInfo', { version: text, current: text, url: text, notes: text });
export type UpdateInfo = Infer<typeof UpdateInfoSchema>;

// A file dialog's filter, as the shell reads it.
export const DialogFilterSchema = record('DialogFilter', { name: text, extensions: list(text) });
export type DialogFilter = Infer<typeof DialogFilterSchema>;

// --- local index store ---
export const ACCOUNT_KINDS = ['gmail', 'microsoft', 'imap'] as const;
export const AccountSchema = record('Account', {
  id: text,
  label: text,
  kind: oneOf(...ACCOUNT_KINDS),
  host: text,
  port: uint,
  username: text,
  createdAt: seconds,
  lastScan: nullable(seconds),
  quotaUsed: nullable(bytes),
  quotaLimit: nullable(bytes),
});
export type Account = Infer<typeof AccountSchema>;

export const YearBucketSchema = record('YearBucket', { year: int, messages: uint, size: bytes, attSize: bytes });
export type YearBucket = Infer<typeof YearBucketSchema>;

export const NamedTotalSchema = record('NamedTotal', { name: text, count: uint, size: bytes });
export type NamedTotal = Infer<typeof NamedTotalSchema>;

export const DashboardSchema = record('Dashboard', {
  accounts: uint,
  folders: uint,
  messages: uint,
  messagesSize: bytes,
  attachments: uint,
  attachmentsSize: bytes,
  messagesWithAtt: uint,
  oldest: nullable(seconds),
  newest: nullable(seconds),
  byYear: list(YearBucketSchema),
  topSenders: list(NamedTotalSchema),
  topTypes: list(NamedTotalSchema),
  topFolders: list(NamedTotalSchema),
  freedTotal: bytes,
  quotaUsed: nullable(bytes),
  quotaLimit: nullable(bytes),
  serverMessages: uint,
});
export type Dashboard = Infer<typeof DashboardSchema>;

export const FolderOptionSchema = record('FolderOption', { name: text, label: text, count: uint, size: bytes });
export type FolderOption = Infer<typeof FolderOptionSchema>;

export const ATTACHMENT_SORTS = ['size', 'date', 'filename', 'sender', 'email', 'path', 'subject', 'type'] as const;
export const AttachmentQuerySchema = record('AttachmentQuery', {
  account: nullable(text),
  search: nullable(text),
  folder: nullable(text),
  minSize: nullable(bytes),
  before: nullable(seconds),
  includeInline: bool,
  sort: oneOf(...ATTACHMENT_SORTS),
  desc: bool,
  offset: int,
  limit: int,
});
export type AttachmentQuery = Infer<typeof AttachmentQuerySchema>;
// Every attachment of every account, inline ones too, the largest first: the first page.
export const EVERY_ATTACHMENT: AttachmentQuery = {
  account: null,
  search: null,
  folder: null,
  minSize: null,
  before: null,
  includeInline: true,
  sort: 'size',
  desc: true,
  offset: 0,
  limit: 200,
};

export const AttachmentItemSchema = record('AttachmentItem', {
  id: int,
  accountId: text,
  accountLabel: text,
  folder: text,
  uid: uint,
  part: text,
  filename: text,
  mime: text,
  size: bytes,
  inline: bool,
  subject: nullable(text),
  fromName: nullable(text),
  fromAddr: nullable(text),
  date: nullable(seconds),
});
export type AttachmentItem = Infer<typeof AttachmentItemSchema>;

export const AttachmentPageSchema = record('AttachmentPage', {
  total: uint,
  totalSize: bytes,
  items: list(AttachmentItemSchema),
});
export type AttachmentPage = Infer<typeof AttachmentPageSchema>;

export const LOG_ACTIONS = [
  'leitura',
  'conta-adicionada',
  'conta-removida',
  'regra-criada',
  'salvar-anexos',
  'remover-anexos',
  'e-mail-para-lixo',
  'arquivar-no-servidor',
  'exportar-e-lixo',
  'exportar',
  'libertar-lixo',
  'lixo-esvaziado',
  'disco-para-lixo',
  'disco-admin',
] as const;
export const LogEntrySchema = record('LogEntry', {
  id: int,
  ts: seconds,
  accountId: nullable(text),
  action: oneOf(...LOG_ACTIONS),
  ok: bool,
  freed: bytes,
  detail: text,
});
export type LogEntry = Infer<typeof LogEntrySchema>;

// --- accounts, sign-in and server discovery ---
export const DetectionSchema = record('Detection', {
  providerId: text,
  host: text,
  port: uint,
  source: text,
  confident: bool,
  mx: list(text),
});
export type Detection = Infer<typeof DetectionSchema>;

export const LocalAccountSchema = record('LocalAccount', { email: text, app: text, host: nullable(text) });
export type LocalAccount = Infer<typeof LocalAccountSchema>;

// The providers of the browser sign-in (the back end also takes "gmail" for Google).
export const OAUTH_PROVIDERS = ['microsoft', 'google', 'zoho'] as const;
export type OAuthProvider = (typeof OAUTH_PROVIDERS)[number];
export const OAuthAvailabilitySchema = keyed('OAuthAvailability', OAUTH_PROVIDERS, bool);
export type OAuthAvailability = Infer<typeof OAuthAvailabilitySchema>;

export const NewAccountSchema = record('NewAccount', {
  label: text,
  host: text,
  port: uint,
  username: text,
  password: text,
});
export type NewAccount = Infer<typeof NewAccountSchema>;

export const MsSettingsSchema = record('MsSettings', { clientId: text, tenant: text });
export type MsSettings = Infer<typeof MsSettingsSchema>;

// --- mail jobs, rules and scheduler ---
export const ScanSummarySchema = record('ScanSummary', {
  folders: uint,
  newMessages: uint,
  removedMessages: uint,
  partial: uint,
  skipped: uint,
  errors: list(text),
});
export type ScanSummary = Infer<typeof ScanSummarySchema>;

// The jobs that report progress; a scan names its account.
export const JOBS = ['scan', 'attachments', 'archive', 'purge', 'disk', 'dups'] as const;
export type JobName = (typeof JOBS)[number];
export const ProgressSchema = record('Progress', {
  job: oneOf(...JOBS),
  account: nullable(text),
  stage: text, // the job's own word, for no one to compare: `last` marks the end
  done: uint,
  total: uint,
  detail: text,
  last: bool,
});
export type Progress = Infer<typeof ProgressSchema>;

export const ATTACHMENT_ACTIONS = ['save', 'strip', 'trash_message'] as const;
export const AttachmentActionSchema = oneOf(...ATTACHMENT_ACTIONS);
export type AttachmentAction = (typeof ATTACHMENT_ACTIONS)[number];
export const ARCHIVE_MODES = ['server_folder', 'export_and_trash', 'export_only'] as const;
export const ArchiveModeSchema = oneOf(...ARCHIVE_MODES);
export type ArchiveMode = (typeof ARCHIVE_MODES)[number];

export const PlanSchema = record('Plan', {
  action: AttachmentActionSchema,
  attachments: uint,
  messages: uint,
  size: bytes,
  freesServer: bool,
  accounts: list(text),
  backupDir: text,
  destination: nullable(text),
  warnings: list(text),
  sample: list(AttachmentItemSchema),
});
export type Plan = Infer<typeof PlanSchema>;

export const ArchivePlanSchema = record('ArchivePlan', {
  mode: ArchiveModeSchema,
  messages: uint,
  size: bytes,
  byFolder: list(NamedTotalSchema),
  byYear: list(NamedTotalSchema),
  destination: nullable(text),
  warnings: list(text),
});
export type ArchivePlan = Infer<typeof ArchivePlanSchema>;

export const RunResultSchema = record('RunResult', {
  ok: uint,
  failed: uint,
  freed: bytes,
  inTrash: bytes,
  savedFiles: list(text),
  errors: list(text),
});
export type RunResult = Infer<typeof RunResultSchema>;

export const TrashRecordSchema = record('TrashRecord', {
  id: int,
  accountId: text,
  messageId: text,
  size: bytes,
  backupPath: text,
  subject: nullable(text),
  ts: seconds,
});
export type TrashRecord = Infer<typeof TrashRecordSchema>;

export const TrashSummarySchema = record('TrashSummary', {
  messages: uint,
  size: bytes,
  accounts: list(text),
  sample: list(TrashRecordSchema),
});
export type TrashSummary = Infer<typeof TrashSummarySchema>;

export const RuleParamsSchema = record('RuleParams', {
  olderThanDays: uint,
  minSize: nullable(bytes),
  folders: list(text),
  mode: nullable(ArchiveModeSchema), // read where the kind is archive
  destination: nullable(text),
  purge: bool,
});
export type RuleParams = Infer<typeof RuleParamsSchema>;

export const RULE_KINDS = ['archive', 'strip'] as const;
// Any other schedule runs monthly.
export const RULE_SCHEDULES = ['daily', 'weekly', 'monthly'] as const;
export type RuleSchedule = (typeof RULE_SCHEDULES)[number];
export const RuleSchema = record('Rule', {
  id: text,
  name: text,
  accountId: text,
  kind: oneOf(...RULE_KINDS),
  params: RuleParamsSchema,
  schedule: text,
  auto: bool,
  enabled: bool,
  lastRun: nullable(seconds),
  lastResult: nullable(text),
  nextRun: seconds,
});
export type Rule = Infer<typeof RuleSchema>;

// --- disk-space cleaner ---
// coveredBy: the volume that already shows everything this one shows (a bind mount, a FUSE view of
// a folder of it); such a volume is left out of a scan of the whole computer.
export const VolumeSchema = record('Volume', { path: text, name: text, total: bytes, free: bytes, coveredBy: nullable(text) });
export type Volume = Infer<typeof VolumeSchema>;

export const NodeSchema = record('Node', {
  path: text,
  name: text,
  isDir: bool,
  size: bytes,
  alloc: bytes,
  files: uint,
  dirs: uint,
  modified: nullable(seconds),
  hasChildren: bool,
});
export type DiskNode = Infer<typeof NodeSchema>;

export const FileEntrySchema = record('FileEntry', { size: bytes, path: text, modified: nullable(seconds), isDir: bool });
export type FileEntry = Infer<typeof FileEntrySchema>;

export const BucketSchema = record('Bucket', { name: text, count: uint, size: bytes });
export type Bucket = Infer<typeof BucketSchema>;

export const OFFENDER_KINDS = [
  'trash',
  'sysupdate',
  'logs',
  'outlook',
  'mail',
  'installer',
  'archive',
  'video',
  'vm',
  'devcache',
  'cache',
  'download',
  'backup',
] as const;
export const OffenderSchema = record('Offender', {
  kind: oneOf(...OFFENDER_KINDS),
  label: text,
  hint: text,
  size: bytes,
  count: uint,
  paths: list(FileEntrySchema),
});
export type Offender = Infer<typeof OffenderSchema>;

export const DiskReportSchema = record('DiskReport', {
  root: text,
  totalSize: bytes,
  totalAlloc: bytes,
  totalFiles: uint,
  totalDirs: uint,
  skipped: uint,
  volumeTotal: nullable(bytes),
  volumeFree: nullable(bytes),
  children: list(NodeSchema),
  largestFiles: list(FileEntrySchema),
  offenders: list(OffenderSchema),
  extensions: list(BucketSchema),
  ages: list(BucketSchema),
  elapsedMs: uint,
});
export type DiskReport = Infer<typeof DiskReportSchema>;

// `wasted` is what removing every copy but one gives back to the disk (holes, shared and compressed
// storage counted as the disk holds them); `wastedApprox` says it is an estimate.
export const DupGroupSchema = record('DupGroup', {
  size: bytes,
  wasted: bytes,
  files: list(FileEntrySchema),
  wastedApprox: bool,
});
export type DupGroup = Infer<typeof DupGroupSchema>;

export const PathCheckSchema = record('PathCheck', {
  path: text,
  size: bytes,
  isDir: bool,
  needsAdmin: bool,
  protected: nullable(text),
  sizeApprox: bool,
  // What the items hold as a file manager shows them (`size` is what the disk gives back).
  length: bytes,
});
export type PathCheck = Infer<typeof PathCheckSchema>;

export const CleanResultSchema = record('CleanResult', {
  freed: bytes,
  done: uint,
  needsAdmin: list(text),
  errors: list(text),
  freedApprox: bool,
});
export type CleanResult = Infer<typeof CleanResultSchema>;


// Every enumeration's words, named as the back end names its lists: the contract test compares
// each with the back end's, so a word added on one side only fails it.
export const WORD_SETS = {
  'account kind': ACCOUNT_KINDS,
  'oauth provider': OAUTH_PROVIDERS,
  'rule kind': RULE_KINDS,
  'rule schedule': RULE_SCHEDULES,
  'archive mode': ARCHIVE_MODES,
  'attachment action': ATTACHMENT_ACTIONS,
  'attachment sort': ATTACHMENT_SORTS,
  'disk category': OFFENDER_KINDS,
  'progress job': JOBS,
  'log action': LOG_ACTIONS,
} satisfies Record<string, readonly string[]>;
