import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AttachmentQuery, MsSettings, NewAccount, Rule } from './records';

// The back end's command table: each command's argument keys, in the order it reads them.
const COMMAND_TABLE: [string, string[]][] = [
  ['app_paths', []],
  ['list_accounts', []],
  ['add_account', ['input']],
  ['detect_email', ['email']],
  ['local_mail_accounts', []],
  ['test_account', ['id']],
  ['add_oauth_account', ['provider', 'label', 'hint', 'host']],
  ['oauth_available', []],
  ['get_ms_settings', []],
  ['set_ms_settings', ['settings']],
  ['remove_account', ['id']],
  ['scan_account', ['id']],
  ['cancel_job', []],
  ['dashboard', ['account']],
  ['list_folders', ['account']],
  ['query_attachments', ['query']],
  ['plan_attachments', ['ids', 'action', 'destination']],
  ['run_attachments', ['ids', 'action', 'destination', 'confirmed']],
  ['plan_archive', ['account', 'before', 'folders', 'mode', 'destination']],
  ['run_archive', ['account', 'before', 'folders', 'mode', 'destination', 'confirmed']],
  ['list_log', []],
  ['trash_summary', ['account']],
  ['purge_trash', ['account', 'confirmed']],
  ['list_rules', []],
  ['save_rule', ['rule']],
  ['delete_rule', ['id']],
  ['run_rule_now', ['id', 'confirmed']],
  ['disk_scan', ['root']],
  ['disk_children', ['path']],
  ['disk_node', ['path']],
  ['disk_volumes', []],
  ['disk_duplicates', ['minSize']],
  ['write_text_file', ['path', 'content']],
  ['disk_trash', ['paths', 'keep', 'confirmed']],
  ['disk_check', ['paths']],
  ['disk_admin_delete', ['paths', 'keep', 'confirmed']],
  ['disk_empty_trash', ['confirmed']],
  ['relaunch_as_admin', []],
  ['disk_scan_computer', ['includeExternal']],
  ['check_update', []],
  ['force_quit', []],
];

const input: NewAccount = { label: 'L', host: 'h', port: 993, username: 'u', password: 'p' };
const settings: MsSettings = { clientId: '', tenant: 'common' };
const query: AttachmentQuery = {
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
const rule = { id: '' } as Rule;

type Api = typeof import('./client').backendApi;
type Shell = typeof import('./shell');
// Each client call, what it sends, with the values it sends.
const CALLS: [string, (api: Api, shell: Shell) => Promise<unknown>, Record<string, unknown>][] = [
  ['app_paths', (a) => a.appPaths(), {}],
  ['list_accounts', (a) => a.listAccounts(), {}],
  ['add_account', (a) => a.addAccount(input), { input }],
  ['detect_email', (a) => a.detectEmail('ana@x.com'), { email: 'ana@x.com' }],
  ['local_mail_accounts', (a) => a.localMailAccounts(), {}],
  ['test_account', (a) => a.testAccount('a1'), { id: 'a1' }],
  ['add_oauth_account', (a) => a.addOAuthAccount('zoho', '', 'ana@x.com'), { provider: 'zoho', label: '', hint: 'ana@x.com', host: null }],
  ['oauth_available', (a) => a.oauthAvailable(), {}],
  ['get_ms_settings', (a) => a.getMsSettings(), {}],
  ['set_ms_settings', (a) => a.setMsSettings(settings), { settings }],
  ['remove_account', (a) => a.removeAccount('a1'), { id: 'a1' }],
  ['scan_account', (a) => a.scanAccount('a1'), { id: 'a1' }],
  ['cancel_job', (a) => a.cancelJob(), {}],
  ['dashboard', (a) => a.dashboard(), { account: null }],
  ['list_folders', (a) => a.listFolders('a1'), { account: 'a1' }],
  ['query_attachments', (a) => a.queryAttachments(query), { query }],
  ['plan_attachments', (a) => a.planAttachments([1, 2], 'strip'), { ids: [1, 2], action: 'strip', destination: null }],
  [
    'run_attachments',
    (a) => a.runAttachments([1], 'save', '/d'),
    { ids: [1], action: 'save', destination: '/d', confirmed: true },
  ],
  [
    'plan_archive',
    (a) => a.planArchive('a1', 1700000000, ['INBOX'], 'export_only', '/d'),
    { account: 'a1', before: 1700000000, folders: ['INBOX'], mode: 'export_only', destination: '/d' },
  ],
  [
    'run_archive',
    (a) => a.runArchive('a1', 1700000000, [], 'server_folder'),
    { account: 'a1', before: 1700000000, folders: [], mode: 'server_folder', destination: null, confirmed: true },
  ],
  ['list_log', (a) => a.listLog(), {}],
  ['trash_summary', (a) => a.trashSummary(null), { account: null }],
  ['purge_trash', (a) => a.purgeTrash('a2'), { account: 'a2', confirmed: true }],
  ['list_rules', (a) => a.listRules(), {}],
  ['save_rule', (a) => a.saveRule(rule), { rule }],
  ['delete_rule', (a) => a.deleteRule('r1'), { id: 'r1' }],
  ['run_rule_now', (a) => a.runRuleNow('r1'), { id: 'r1', confirmed: true }],
  ['disk_scan', (a) => a.diskScan('/home'), { root: '/home' }],
  ['disk_children', (a) => a.diskChildren('/home'), { path: '/home' }],
  ['disk_node', (a) => a.diskNode('/home'), { path: '/home' }],
  ['disk_volumes', (a) => a.diskVolumes(), {}],
  ['disk_duplicates', (a) => a.diskDuplicates(1000), { minSize: 1000 }],
  ['write_text_file', (a) => a.writeTextFile('/t.csv', 'x'), { path: '/t.csv', content: 'x' }],
  ['disk_trash', (a) => a.diskTrash(['/a']), { paths: ['/a'], keep: null, confirmed: true }],
  ['disk_check', (a) => a.diskCheck(['/a']), { paths: ['/a'] }],
  [
    'disk_admin_delete',
    (a) => a.diskAdminDelete(['/b'], ['/a']),
    { paths: ['/b'], keep: ['/a'], confirmed: true },
  ],
  ['disk_empty_trash', (a) => a.diskEmptyTrash(), { confirmed: true }],
  ['relaunch_as_admin', (a) => a.relaunchAsAdmin(), {}],
  ['disk_scan_computer', (a) => a.diskScanComputer(false), { includeExternal: false }],
  ['check_update', (_, s) => s.checkUpdate(), {}],
  ['force_quit', (_, s) => s.forceQuit(), {}],
];

const post = vi.fn();

async function inWindow() {
  vi.resetModules();
  post.mockReset().mockResolvedValue('null');
  window.webkit = { messageHandlers: { molvara: { postMessage: post } } };
  return { api: (await import('./client')).backendApi, shell: await import('./shell') };
}

beforeEach(() => {
  delete window.webkit;
});
afterEach(() => {
  delete window.webkit;
});

describe('the command client', () => {
  it('covers the 41 commands of the command table, each once', async () => {
    expect(CALLS.map(([cmd]) => cmd)).toEqual(COMMAND_TABLE.map(([cmd]) => cmd));
    const { api } = await inWindow();
    expect(Object.keys(api)).toHaveLength(39);
  });

  it.each(CALLS.map(([cmd, run, args], i) => [cmd, run, args, COMMAND_TABLE[i][1]] as const))(
    '%s sends the keys of the command table',
    async (cmd, run, args, keys) => {
      const { api, shell } = await inWindow();
      await run(api, shell);
      expect(post).toHaveBeenCalledTimes(1);
      const sent = post.mock.calls[0][0];
      expect(sent.cmd).toBe(cmd);
      expect(sent.args).toEqual(args);
      expect(Object.keys(sent.args)).toEqual(keys);
    },
  );

  it('sends a single path to reveal as a list of one', async () => {
    const { shell } = await inWindow();
    await shell.revealInFinder('/home/ana/a.eml');
    expect(post.mock.calls[0][0]).toMatchObject({ cmd: 'shell:reveal_items', args: { paths: ['/home/ana/a.eml'] } });
  });
});

describe('outside the desktop window', () => {
  it('loads the preview back end once, and keeps the update check and progress silent', async () => {
    vi.resetModules();
    const { backendApi } = await import('./client');
    const shell = await import('./shell');
    const handler = vi.fn();
    await shell.onProgress(handler);
    await expect(shell.checkUpdate()).resolves.toBeNull();
    const first = backendApi.appPaths();
    const second = backendApi.scanAccount('a1');
    await expect(first).resolves.toMatchObject({ platform: 'demo navegador', version: '0.2.0' });
    await expect(second).rejects.toBe('demo: scan_account não disponível no navegador');
    await expect(shell.openUrl('https://example.com')).rejects.toBe('no desktop shell');
    expect(handler).not.toHaveBeenCalled();
  });
});
