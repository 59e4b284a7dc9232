import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMANDS, wireArgs, type ArgsOf, type CommandName } from './commands';
import { checkValue, list } from './schema';
import * as R from './records';
import { mockInvoke } from './mock';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// The preview is handed the arguments as the client sends them.
async function answer<N extends CommandName>(cmd: N, args?: ArgsOf<N>) {
  const p = mockInvoke(cmd, wireArgs(cmd, args));
  p.catch(() => {});
  await vi.advanceTimersByTimeAsync(119);
  let settled = false;
  p.then(
    () => (settled = true),
    () => (settled = true),
  );
  await Promise.resolve();
  expect(settled).toBe(false); // every answer waits 120 ms
  await vi.advanceTimersByTimeAsync(1);
  return p;
}

const query = (q: Partial<R.AttachmentQuery>): ArgsOf<'query_attachments'> => ({
  query: { ...R.EVERY_ATTACHMENT, ...q },
});

describe('the preview back end', () => {
  const READS: { [N in CommandName]?: ArgsOf<N> } = {
    app_paths: {},
    list_accounts: {},
    dashboard: { account: null },
    list_folders: {},
    query_attachments: query({}),
    plan_attachments: { ids: [1], action: 'strip', destination: null },
    list_log: {},
    disk_scan: { root: '/x' },
    disk_children: { path: '/home/demo' },
    disk_node: { path: '/home/demo' },
    disk_volumes: {},
    disk_duplicates: { minSize: 1 },
    detect_email: { email: 'ana@gmail.com' },
    oauth_available: {},
    local_mail_accounts: {},
    get_ms_settings: {},
    trash_summary: { account: null },
    list_rules: {},
  };
  it.each(Object.entries(READS) as [CommandName, never][])('%s answers the contract\'s answer', async (cmd, args) => {
    expect(checkValue(COMMANDS[cmd].answer, await answer(cmd, args))).toEqual([]);
  });

  it.each(['scan_account', 'add_account', 'disk_trash', 'save_rule', 'write_text_file', 'check_update'] as const)(
    '%s fails with the demo text',
    async (cmd) => {
      await expect(answer(cmd as CommandName)).rejects.toBe(`demo: ${cmd} não disponível no navegador`);
    },
  );

  it('filters, sorts and pages the attachment rows', async () => {
    const all = (await answer('query_attachments', query({}))) as R.AttachmentPage;
    expect([all.total, all.items.length]).toEqual([640, 200]);
    expect(all.items[0].size).toBeGreaterThanOrEqual(all.items[199].size);
    const noInline = (await answer('query_attachments', query({ includeInline: false }))) as R.AttachmentPage;
    expect(noInline.total).toBe(640 - 38);
    const search = (await answer('query_attachments', query({ search: 'FOTOS', limit: 1000 }))) as R.AttachmentPage;
    expect(search.total).toBe(80);
    expect(search.items.every((r) => r.filename === 'Fotos obra.zip')).toBe(true);
    const byName = (await answer('query_attachments', query({ sort: 'filename', desc: false, offset: 600, limit: 50 }))) as R.AttachmentPage;
    expect(byName.items).toHaveLength(40);
  });

  it('checks a copy of an estimated duplicate group at its estimated share, as such', async () => {
    const groups = (await answer('disk_duplicates', { minSize: 1 })) as R.DupGroup[];
    const estimated = groups.find((g) => g.wastedApprox)!;
    const exact = groups.find((g) => !g.wastedApprox)!;
    const paths = [estimated.files[1].path, exact.files[1].path];
    const [a, b] = (await answer('disk_check', { paths })) as R.PathCheck[];
    expect([a.size, a.sizeApprox]).toEqual([estimated.wasted, true]);
    expect([b.size, b.sizeApprox]).toEqual([exact.size, false]);
  });

  it('plans the chosen rows and detects addresses', async () => {
    const plan = (await answer('plan_attachments', { ids: [1, 2, 3], action: 'save' })) as R.Plan;
    expect([plan.attachments, plan.sample.length, plan.freesServer, plan.destination]).toEqual([3, 3, false, null]);
    await expect(answer('detect_email', { email: 'ana@empresa' })).rejects.toMatch(/^Escreva o e-mail completo, por exemplo /);
    expect(await answer('detect_email', { email: 'ana@acme.com.br' })).toMatchObject({ providerId: 'zoho-eu' });
  });

  it('speaks the Linux build: its home, its system disk and its local mail applications', async () => {
    const paths = (await answer('app_paths')) as R.AppPaths;
    expect([paths.homeDir, paths.dataDir]).toEqual(['/home/demo', '~/.local/share/Pentrove Molvara Mail']);
    const volumes = (await answer('disk_volumes')) as R.Volume[];
    expect(volumes.find((v) => v.path === '/')?.name).toBe('Disco do sistema');
    const local = (await answer('local_mail_accounts')) as R.LocalAccount[];
    expect(local.map((a) => a.app)).toEqual(['Contas do GNOME', 'Thunderbird']);
    const everything: unknown[] = [];
    everything.push(await answer('disk_scan', { root: '/home/demo' }), await answer('disk_duplicates', { minSize: 1 }));
    for (const cmd of ['app_paths', 'dashboard', 'disk_volumes', 'local_mail_accounts', 'trash_summary', 'list_rules'] as const)
      everything.push(await answer(cmd));
    expect(JSON.stringify(everything)).not.toMatch(/\/Users\/|\/Volumes\/|Library\/|Macintosh|Mail do Mac|\bdmg\b/);
  });
});

describe('the run-time record check', () => {
  const account = { id: 'a', label: 'A', kind: 'imap', host: 'h', port: 993, username: 'u', createdAt: 0, lastScan: null, quotaUsed: null, quotaLimit: null };
  it.each([
    ['a fitting record', account, 0],
    ['a missing key', { ...account, quotaLimit: undefined }, 2],
    ['an extra key', { ...account, extra: 1 }, 1],
    ['keys out of order', Object.fromEntries(Object.entries(account).reverse()), 1],
    ['a wrong kind word', { ...account, kind: 'pop3' }, 1],
    ['a text for a number', { ...account, port: '993' }, 1],
    ['a null where none is allowed', { ...account, label: null }, 1],
  ])('%s gives %s problems', (_, value, problems) => {
    const found = checkValue(R.AccountSchema, JSON.parse(JSON.stringify(value)));
    expect(found).toHaveLength(problems);
  });

  it('reports where the problem lies', () => {
    expect(checkValue(list(R.AccountSchema), [account, { ...account, port: -1 }])).toEqual([
      '$[1].port: expected unsigned integer, got -1',
    ]);
  });
});
