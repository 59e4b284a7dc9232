import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkValue, list } from './schema';
import * as R from './records';
import { mockInvoke } from './mock';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function answer(cmd: string, args: Record<string, unknown> = {}) {
  const p = mockInvoke(cmd, args);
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

const query = (q: Partial<R.AttachmentQuery>) => ({
  query: { includeInline: true, sort: 'size', desc: true, offset: 0, limit: 200, ...q },
});

describe('the preview back end', () => {
  it.each([
    ['app_paths', {}, R.AppPathsSchema],
    ['list_accounts', {}, list(R.AccountSchema)],
    ['dashboard', { account: null }, R.DashboardSchema],
    ['list_folders', {}, list(R.FolderOptionSchema)],
    ['query_attachments', query({}), R.AttachmentPageSchema],
    ['plan_attachments', { ids: [1], action: 'strip', destination: null }, R.PlanSchema],
    ['list_log', {}, list(R.LogEntrySchema)],
    ['disk_scan', { root: '/x' }, R.DiskReportSchema],
    ['disk_children', { path: '/home/demo' }, list(R.NodeSchema)],
    ['disk_node', { path: '/home/demo' }, R.NodeSchema],
    ['disk_volumes', {}, list(R.VolumeSchema)],
    ['disk_duplicates', { minSize: 1 }, list(R.DupGroupSchema)],
    ['detect_email', { email: 'ana@gmail.com' }, R.DetectionSchema],
    ['oauth_available', {}, R.OAuthAvailabilitySchema],
    ['local_mail_accounts', {}, list(R.LocalAccountSchema)],
    ['get_ms_settings', {}, R.MsSettingsSchema],
    ['trash_summary', { account: null }, R.TrashSummarySchema],
    ['list_rules', {}, list(R.RuleSchema)],
  ] as const)('%s answers a record of the real shape', async (cmd, args, schema) => {
    expect(checkValue(schema, await answer(cmd, args))).toEqual([]);
  });

  it.each(['scan_account', 'add_account', 'disk_trash', 'save_rule', 'write_text_file', 'check_update'])(
    '%s fails with the demo text',
    async (cmd) => {
      await expect(answer(cmd)).rejects.toBe(`demo: ${cmd} não disponível no navegador`);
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
    for (const cmd of ['app_paths', 'dashboard', 'disk_scan', 'disk_volumes', 'disk_duplicates', 'local_mail_accounts', 'trash_summary', 'list_rules'])
      everything.push(await answer(cmd, { root: '/home/demo', minSize: 1, account: null }));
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
