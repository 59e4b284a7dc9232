// The interface's only door to the back end: one method per command. Inside the desktop window
// every call goes through the bridge; in an ordinary browser, to the preview back end, which is
// a separate file loaded on the first call and never inside the window.
import { IN_WEBVIEW, invoke } from './bridge';
import type {
  Account,
  AppPaths,
  ArchiveMode,
  ArchivePlan,
  AttachmentAction,
  AttachmentPage,
  AttachmentQuery,
  CleanResult,
  Dashboard,
  Detection,
  DiskNode,
  DiskReport,
  DupGroup,
  FolderOption,
  LocalAccount,
  LogEntry,
  MsSettings,
  NewAccount,
  OAuthAvailability,
  OAuthProvider,
  PathCheck,
  Plan,
  Rule,
  RunResult,
  ScanSummary,
  TrashSummary,
  Volume,
} from './records';

type MockInvoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
let preview: Promise<MockInvoke> | null = null;

export function invokeOrMock<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (IN_WEBVIEW) return invoke<T>(cmd, args);
  preview ??= import('./mock').then((m) => m.mockInvoke);
  return preview.then((mock) => mock(cmd, args) as Promise<T>);
}

const call = invokeOrMock;

export const backendApi = {
  appPaths: () => call<AppPaths>('app_paths'),
  listAccounts: () => call<Account[]>('list_accounts'),
  addAccount: (input: NewAccount) => call<Account>('add_account', { input }),
  detectEmail: (email: string) => call<Detection>('detect_email', { email }),
  localMailAccounts: () => call<LocalAccount[]>('local_mail_accounts'),
  testAccount: (id: string) => call<string>('test_account', { id }),
  addOAuthAccount: (provider: OAuthProvider, label: string, hint?: string | null, host?: string | null) =>
    call<Account>('add_oauth_account', { provider, label, hint: hint ?? null, host: host ?? null }),
  oauthAvailable: () => call<OAuthAvailability>('oauth_available'),
  getMsSettings: () => call<MsSettings>('get_ms_settings'),
  setMsSettings: (settings: MsSettings) => call<null>('set_ms_settings', { settings }),
  removeAccount: (id: string) => call<null>('remove_account', { id }),
  scanAccount: (id: string) => call<ScanSummary>('scan_account', { id }),
  cancelJob: () => call<null>('cancel_job'),
  dashboard: (account?: string | null) => call<Dashboard>('dashboard', { account: account ?? null }),
  listFolders: (account?: string | null) => call<FolderOption[]>('list_folders', { account: account ?? null }),
  queryAttachments: (query: AttachmentQuery) => call<AttachmentPage>('query_attachments', { query }),
  planAttachments: (ids: number[], action: AttachmentAction, destination?: string | null) =>
    call<Plan>('plan_attachments', { ids, action, destination: destination ?? null }),
  runAttachments: (ids: number[], action: AttachmentAction, destination?: string | null) =>
    call<RunResult>('run_attachments', { ids, action, destination: destination ?? null, confirmed: true }),
  planArchive: (account: string, before: number, folders: string[], mode: ArchiveMode, destination?: string | null) =>
    call<ArchivePlan>('plan_archive', { account, before, folders, mode, destination: destination ?? null }),
  runArchive: (account: string, before: number, folders: string[], mode: ArchiveMode, destination?: string | null) =>
    call<RunResult>('run_archive', {
      account,
      before,
      folders,
      mode,
      destination: destination ?? null,
      confirmed: true,
    }),
  listLog: () => call<LogEntry[]>('list_log'),
  trashSummary: (account?: string | null) => call<TrashSummary>('trash_summary', { account: account ?? null }),
  purgeTrash: (account?: string | null) => call<RunResult>('purge_trash', { account: account ?? null, confirmed: true }),
  listRules: () => call<Rule[]>('list_rules'),
  saveRule: (rule: Rule) => call<Rule>('save_rule', { rule }),
  deleteRule: (id: string) => call<null>('delete_rule', { id }),
  runRuleNow: (id: string) => call<RunResult>('run_rule_now', { id, confirmed: true }),
  diskScan: (root: string) => call<DiskReport>('disk_scan', { root }),
  diskChildren: (path: string) => call<DiskNode[]>('disk_children', { path }),
  diskNode: (path: string) => call<DiskNode>('disk_node', { path }),
  diskVolumes: () => call<Volume[]>('disk_volumes'),
  diskDuplicates: (minSize: number) => call<DupGroup[]>('disk_duplicates', { minSize }),
  writeTextFile: (path: string, content: string) => call<null>('write_text_file', { path, content }),
  // keep: the copy of each duplicate group that a clean from the duplicates list keeps; null otherwise.
  diskTrash: (paths: string[], keep?: string[] | null) =>
    call<CleanResult>('disk_trash', { paths, keep: keep ?? null, confirmed: true }),
  diskCheck: (paths: string[]) => call<PathCheck[]>('disk_check', { paths }),
  diskAdminDelete: (paths: string[], keep?: string[] | null) =>
    call<CleanResult>('disk_admin_delete', { paths, keep: keep ?? null, confirmed: true }),
  diskEmptyTrash: () => call<null>('disk_empty_trash', { confirmed: true }),
  relaunchAsAdmin: () => call<null>('relaunch_as_admin'),
  diskScanComputer: (includeExternal: boolean) => call<DiskReport>('disk_scan_computer', { includeExternal }),
};

export type BackendApi = typeof backendApi;
