import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMANDS, type ArgsOf, type CommandName } from './commands';
import { CommandError } from './errors';
import { EVERY_ATTACHMENT as query, type MsSettings, type NewAccount, type Rule } from './records';

const input: NewAccount = { label: 'L', host: 'h', port: 993, username: 'u', password: 'p' };
const settings: MsSettings = { clientId: '', tenant: 'common' };
const rule = { id: '' } as Rule;

// The arguments each command is called with here; optional ones are left out where the table
// has no need of them (they go out as null). Typed by the contract: a command it does not have,
// or a key it does not take, breaks the build.
const SAMPLE: { [N in CommandName]: ArgsOf<N> } = {
  app_paths: {},
  list_accounts: {},
  add_account: { input },
  detect_email: { email: 'ana@x.com' },
  local_mail_accounts: {},
  test_account: { id: 'a1' },
  add_oauth_account: { provider: 'zoho', label: '', hint: 'ana@x.com' },
  oauth_available: {},
  get_ms_settings: {},
  set_ms_settings: { settings },
  remove_account: { id: 'a1' },
  scan_account: { id: 'a1' },
  cancel_job: {},
  dashboard: {},
  list_folders: { account: 'a1' },
  query_attachments: { query },
  plan_attachments: { ids: [1, 2], action: 'strip' },
  run_attachments: { ids: [1], action: 'save', destination: '/d' },
  plan_archive: { account: 'a1', before: 1700000000, folders: ['INBOX'], mode: 'export_only', destination: '/d' },
  run_archive: { account: 'a1', before: 1700000000, folders: [], mode: 'server_folder' },
  list_log: {},
  trash_summary: { account: null },
  purge_trash: { account: 'a2' },
  list_rules: {},
  save_rule: { rule },
  delete_rule: { id: 'r1' },
  run_rule_now: { id: 'r1' },
  disk_scan: { root: '/home' },
  disk_children: { path: '/home' },
  disk_node: { path: '/home' },
  disk_volumes: {},
  disk_duplicates: { minSize: 1000 },
  write_text_file: { path: '/t.csv', content: 'x' },
  disk_trash: { paths: ['/a', '/b'], keep: ['/b'] },
  disk_check: { paths: ['/a'] },
  disk_admin_delete: { paths: ['/a'], keep: null },
  disk_empty_trash: {},
  relaunch_as_admin: {},
  disk_scan_computer: { includeExternal: false },
  check_update: {},
  force_quit: {},
};

// What goes out for two of them, written in full.
const SENT: [CommandName, Record<string, unknown>][] = [
  ['add_oauth_account', { provider: 'zoho', label: '', hint: 'ana@x.com', host: null }],
  [
    'run_archive',
    { account: 'a1', before: 1700000000, folders: [], mode: 'server_folder', destination: null, confirmed: true },
  ],
  ['disk_empty_trash', { confirmed: true }],
  ['dashboard', { account: null }],
];

const post = vi.fn();
type Shell = typeof import('./shell');

async function inWindow() {
  vi.resetModules();
  post.mockReset().mockResolvedValue('null');
  window.webkit = { messageHandlers: { molvara: { postMessage: post } } };
  return {
    client: await import('./client'),
    shell: await import('./shell'),
    errors: await import('./errors'),
    update: await import('../frame/updateCheck'),
  };
}

beforeEach(() => {
  delete window.webkit;
});
afterEach(() => {
  delete window.webkit;
});

describe('the command client', () => {
  it.each(Object.keys(COMMANDS) as CommandName[])('%s sends the keys of the contract, in order', async (cmd) => {
    const { client } = await inWindow();
    await (client.call as (n: CommandName, a: object) => Promise<unknown>)(cmd, SAMPLE[cmd]);
    expect(post).toHaveBeenCalledTimes(1);
    const sent = post.mock.calls[0][0];
    expect(sent.cmd).toBe(cmd);
    const keys = Object.keys(COMMANDS[cmd].args);
    expect(Object.keys(sent.args)).toEqual(COMMANDS[cmd].confirmed ? [...keys, 'confirmed'] : keys);
    for (const [k, v] of Object.entries(SAMPLE[cmd])) expect(sent.args[k]).toEqual(v);
    if (COMMANDS[cmd].confirmed) expect(sent.args.confirmed).toBe(true);
  });

  it.each(SENT)('%s sends exactly %o', async (cmd, args) => {
    const { client } = await inWindow();
    await (client.call as (n: CommandName, a: object) => Promise<unknown>)(cmd, SAMPLE[cmd]);
    expect(post.mock.calls[0][0].args).toEqual(args);
  });

  it('answers the parsed answer; check_update goes through the read of the state, force_quit through the shell module', async () => {
    const { client, shell, update } = await inWindow();
    post.mockResolvedValueOnce('[{"id":"a1"}]');
    await expect(client.call('list_accounts')).resolves.toEqual([{ id: 'a1' }]);
    const info = { version: '0.3.0', current: '0.2.0', url: 'https://example.com/0.3.0', notes: '' };
    post.mockResolvedValueOnce(JSON.stringify(info));
    await expect(update.checkUpdate()).resolves.toEqual(info);
    post.mockRejectedValueOnce(new Error('{"code":null,"text":"sem rede"}'));
    await expect(update.checkUpdate()).resolves.toBeNull();
    await shell.forceQuit();
    expect(post.mock.calls.map((c) => [c[0].cmd, c[0].args])).toEqual([
      ['list_accounts', {}],
      ['check_update', {}],
      ['check_update', {}],
      ['force_quit', {}],
    ]);
  });

  it.each([
    ['a coded failure', '{"code":"slot_taken","text":"já há uma operação em curso; aguarde ou cancele"}', 'slot_taken', 'já há uma operação em curso; aguarde ou cancele'],
    ['a failure of no kind', '{"code":null,"text":"servidor recusou: login"}', null, 'servidor recusou: login'],
    ['a code this client does not know', '{"code":"new_kind","text":"x"}', null, 'x'],
    ['a plain text from the shell', 'refused: the document that sent this is gone', null, 'refused: the document that sent this is gone'],
  ])('rejects %s with a CommandError of its code and text', async (_, message, code, text) => {
    const { client, errors } = await inWindow();
    post.mockRejectedValueOnce(new Error(message));
    const e = await client.call('scan_account', { id: 'a1' }).catch((x: unknown) => x);
    expect(e).toBeInstanceOf(errors.CommandError);
    expect([(e as CommandError).code, (e as CommandError).text, String(e)]).toEqual([code, text, text]);
  });

  it('sends a single path to reveal as a list of one', async () => {
    const { shell } = await inWindow();
    await shell.revealInFinder('/home/ana/a.eml');
    expect(post.mock.calls[0][0]).toMatchObject({ cmd: 'shell:reveal_items', args: { paths: ['/home/ana/a.eml'] } });
  });

  it.each([
    ['a folder dialog', (s: Shell) => s.openDialog({ directory: true, title: 'T' }), 'open_dialog', { title: 'T', defaultPath: null, directory: true, filters: null }],
    ['a notification', (s: Shell) => s.showNotification('x'), 'show_notification', { title: 'x', body: null }],
    ['launch at login', (s: Shell) => s.enableLaunchAtLogin(), 'enable_launch_at_login', {}],
  ])('sends %s as a shell operation with the keys of the contract, in order', async (_, run, op, args) => {
    const { shell } = await inWindow();
    await run(shell);
    expect(post.mock.calls.map((c) => [c[0].cmd, c[0].args])).toEqual([[`shell:${op}`, args]]);
  });

  it('hands each progress event on with its job, account and last flag', async () => {
    const { shell } = await inWindow();
    const seen: unknown[] = [];
    await shell.onProgress((p) => seen.push([p.job, p.account, p.last]));
    const event = { job: 'scan', account: 'a1', stage: 'fim', done: 3, total: 3, detail: '', last: true };
    window.__molvaraEmit!('progress', event);
    window.__molvaraEmit!('progress', { ...event, job: 'disk', account: null, last: false });
    expect(seen).toEqual([
      ['scan', 'a1', true],
      ['disk', null, false],
    ]);
  });
});

describe('outside the desktop window', () => {
  it('loads the preview back end once, and keeps the update check and progress silent', async () => {
    vi.resetModules();
    const { call } = await import('./client');
    const shell = await import('./shell');
    const update = await import('../frame/updateCheck');
    const handler = vi.fn();
    await shell.onProgress(handler);
    await expect(update.checkUpdate()).resolves.toBeNull();
    const first = call('app_paths');
    const second = call('scan_account', { id: 'a1' });
    await expect(first).resolves.toMatchObject({ platform: 'demo navegador', version: '0.2.0' });
    await expect(second).rejects.toEqual(new CommandError('demo: scan_account não disponível no navegador'));
    await expect(shell.openUrl('https://example.com')).rejects.toEqual(new CommandError('no desktop shell'));
    expect(handler).not.toHaveBeenCalled();
  });
});
