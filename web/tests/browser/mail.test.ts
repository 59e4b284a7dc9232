// The mail screens against a fake bridge: the records the back end answers, every call recorded,
// so a test sees what the screens draw and exactly what they send.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { backend, TWO_ACCOUNTS } from './backends';
import { calls, pagesOfThisFile, shot } from './harness';

const { page } = pagesOfThisFile();

const G = 1e9;
const DASHBOARD = {
  accounts: 2,
  folders: 6,
  messages: 1200,
  messagesSize: 10 * G,
  attachments: 450,
  attachmentsSize: 6 * G,
  messagesWithAtt: 300,
  oldest: 1420070400,
  newest: 1790000000,
  byYear: [
    { year: 2019, messages: 300, size: 2 * G, attSize: 1.5 * G },
    { year: 2023, messages: 400, size: 3 * G, attSize: 2 * G },
    { year: 2026, messages: 500, size: 5 * G, attSize: 2.5 * G },
  ],
  topSenders: [{ name: '(sem remetente)', count: 4, size: G }],
  topTypes: [{ name: 'pdf', count: 200, size: 3 * G }],
  topFolders: [{ name: 'INBOX', count: 900, size: 7 * G }],
  freedTotal: 0,
  quotaUsed: 8.95 * G,
  quotaLimit: 10 * G,
  serverMessages: 1211,
};
const RUN_RESULT = { ok: 3, failed: 1, freed: 4_200_000, inTrash: 1_500_000, savedFiles: [], errors: ['Relatório.pdf: a mensagem já não está no servidor'] };
const FOLDERS = [
  { name: 'INBOX', label: 'INBOX', count: 900, size: 7 * G },
  { name: 'Sent', label: 'Enviados', count: 200, size: 2 * G },
  { name: 'Drafts', label: 'Rascunhos', count: 5, size: 1e6 },
];

// 450 attachments, ids 1–450, sizes falling with the id, dated one day apart.
const MAIL_CODE = `
  const items = Array.from({ length: 450 }, (_, i) => ({
    id: i + 1, accountId: 'a1', accountLabel: 'Comercial', folder: 'INBOX', uid: i + 1, part: '2',
    filename: 'Anexo ' + (i + 1) + '.pdf', mime: 'application/pdf', size: (451 - i) * 100000, inline: false,
    subject: 'Envio ' + (i + 1), fromName: null, fromAddr: 'ana@empresa.com.br', date: 1600000000 + i * 86400 }));
  if (cmd === 'query_attachments') {
    const q = args.query;
    let kept = items.filter((r) => (!q.minSize || r.size >= q.minSize) && (!q.before || r.date < q.before));
    const key = q.sort === 'date' ? 'date' : 'size';
    kept.sort((a, b) => (a[key] - b[key]) * (q.desc ? -1 : 1) || a.id - b.id);
    return { total: kept.length, totalSize: kept.reduce((s, r) => s + r.size, 0), items: kept.slice(q.offset, q.offset + q.limit) };
  }
  if (cmd === 'plan_attachments') {
    const rows = items.filter((r) => args.ids.includes(r.id));
    return { action: args.action, attachments: rows.length, messages: rows.length, size: rows.reduce((s, r) => s + r.size, 0),
      freesServer: args.action !== 'save', accounts: ['Comercial'], backupDir: '/home/ana/Cópias', destination: args.destination,
      warnings: [], sample: rows.slice(0, 12) };
  }
  if (cmd === 'plan_archive')
    return { mode: args.mode, messages: 40, size: 2 * ${G}, byFolder: [{ name: 'INBOX', count: 40, size: 2 * ${G} }],
      byYear: [{ name: '2019', count: 40, size: 2 * ${G} }], destination: args.destination, warnings: [] };
  if (cmd === 'trash_summary')
    return state.purged ? { messages: 0, size: 0, accounts: [], sample: [] }
      : { messages: 12, size: 240000000, accounts: ['Comercial', 'Financeiro'], sample: [
          { id: 1, accountId: 'a1', messageId: 'm1', size: 200000000, backupPath: '/home/ana/Cópias/1.eml', subject: null, ts: 0 }] };
  if (cmd === 'purge_trash') { state.purged = true; return ${JSON.stringify({ ...RUN_RESULT, inTrash: 0 })}; }
`;
const mailBackend = (answers: Record<string, unknown> = {}, code = '') =>
  backend(
    {
      list_accounts: TWO_ACCOUNTS,
      dashboard: DASHBOARD,
      list_folders: FOLDERS,
      list_log: [],
      run_attachments: RUN_RESULT,
      run_archive: RUN_RESULT,
      ...answers,
    },
    code + MAIL_CODE,
  );
const sent = async (p: Page, cmd: string) => (await calls(p)).filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);
const nav = (p: Page, label: string) => p.locator('.nav', { hasText: label }).click();

describe('the dashboard', () => {
  it('draws the preview data', async () => {
    const p = await page();
    await expect.poll(() => p.locator('.kpi .value').first().textContent()).toBe('48.213');
    expect(await p.locator('.hero2 .big').textContent()).toBe('39,8 GB');
    expect(await p.locator('.warn.row').textContent()).toContain('Leitura incompleta: 48.213 de 114.212');
    expect(await p.locator('svg[aria-label="Espaço ocupado por ano de envio"] g.year').count()).toBe(9);
  });

  it('shows only the empty state for an empty index', async () => {
    const p = await page({ backend: mailBackend({ dashboard: { ...DASHBOARD, messages: 0, byYear: [] } }) });
    await p.locator('.card.empty h2').waitFor();
    expect(await p.locator('.card.empty h2').textContent()).toBe('Ainda não há e-mails lidos');
    expect(await p.locator('.hero2, .warn.row').count()).toBe(0);
    await p.getByRole('button', { name: 'Cadastrar conta' }).click();
    expect(await p.locator('.topbar h1').textContent()).toBe('Contas de e-mail');
  });

  it('says a failed read and reads again when asked', async () => {
    const fails = `if (cmd === 'dashboard' && !state.asked) { state.asked = true; throw 'o índice está ocupado'; }`;
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS, dashboard: DASHBOARD }, fails) });
    const failed = p.locator('.warn.row', { hasText: 'Não foi possível ler o índice: o índice está ocupado' });
    await failed.waitFor();
    await failed.getByRole('button', { name: 'Tentar de novo' }).click();
    await p.locator('.hero2').waitFor();
    expect(await failed.count()).toBe(0);
  });

  it('counts 89.5 % of the quota as 90, shows the incomplete scan, and a year opens its attachments', async () => {
    const p = await page({ backend: mailBackend() });
    await p.locator('.hero2').waitFor();
    expect(await p.locator('.ring-legend').textContent()).toContain('Cota quase cheia');
    expect(await p.locator('.ring .arc').getAttribute('class')).toBe('arc hot');
    expect(await p.locator('.warn.row').textContent()).toBe(
      'Leitura incompleta: 1.200 de 1.211 e-mails nas pastas já abertas (99%). Os números ainda não são finais. Use "Ler caixas" para continuar de onde parou.',
    );
    // The two totals asked for the stats and the suggestions, one item each.
    const totals = (await sent(p, 'query_attachments')).map((a) => a.query as Record<string, unknown>);
    expect(totals.map((q) => [q.minSize, q.before, q.limit])).toEqual([
      [10_000_000, null, 1],
      [null, 1735689600, 1],
    ]);
    await p.locator('g.year[data-year="2019"]').click();
    expect(await p.locator('.topbar h1').textContent()).toBe('Anexos');
    await expect.poll(async () => (await sent(p, 'query_attachments')).length).toBe(3);
    const q = (await sent(p, 'query_attachments'))[2].query as Record<string, unknown>;
    expect([q.before, q.minSize, q.search, q.offset, q.limit]).toEqual([1577836800, null, null, 0, 200]);
    expect(await p.locator('input[type="date"]').inputValue()).toBe('2020-01-01');
  });
});

describe('the attachments view', () => {
  it('pages, sorts and keeps a selection across pages', async () => {
    const p = await page({ backend: mailBackend() });
    await nav(p, 'Anexos');
    const range = p.locator('.pager .num');
    await expect.poll(() => range.textContent()).toBe('1–200');
    await p.locator('tbody tr').nth(0).click();
    await p.locator('tbody tr').nth(3).click({ modifiers: ['Shift'] });
    await p.getByRole('button', { name: 'Seguinte' }).click();
    await expect.poll(() => p.locator('tbody tr').first().textContent()).toContain('Anexo 201.pdf');
    await p.locator('tbody tr').nth(0).click({ modifiers: ['Control'] });
    await p.getByRole('button', { name: 'Seguinte' }).click();
    await expect.poll(() => range.textContent()).toBe('401–450');
    await expect.poll(() => p.locator('tbody tr').first().textContent()).toContain('Anexo 401.pdf');
    expect(await p.getByRole('button', { name: 'Seguinte' }).isDisabled()).toBe(true);
    expect(await p.locator('.actionbar b').textContent()).toBe('5 selecionados');
    await p.getByRole('button', { name: 'Data' }).click();
    await expect.poll(() => range.textContent()).toBe('1–200');
    expect(await p.locator('th[aria-sort]').textContent()).toBe('Data ↓');
    await expect.poll(() => p.locator('tbody tr').first().textContent()).toContain('Anexo 450.pdf');
    await p.getByRole('button', { name: 'Data' }).click();
    await expect.poll(() => p.locator('tbody tr').first().textContent()).toContain('Anexo 1.pdf');
    expect(await p.locator('tbody tr.sel').count()).toBe(4); // ids 1–4 are on this page again
    // One page query per change (after the dashboard's two totals): opening, two pages, two sorts.
    const pages = (await sent(p, 'query_attachments')).map((a) => a.query as { limit: number }).filter((q) => q.limit === 200);
    expect(pages).toMatchObject([{ offset: 0 }, { offset: 200 }, { offset: 400 }, { sort: 'date', desc: true }, { sort: 'date', desc: false }]);
  });

  it('adds every result of the query, and joins results over a size, from the menu', async () => {
    const p = await page({ backend: mailBackend() });
    await nav(p, 'Anexos');
    await p.locator('tbody tr').nth(1).waitFor();
    await p.getByRole('button', { name: 'Seleção ▾' }).click();
    await p.getByRole('menuitem', { name: 'Todos os 450 resultados' }).click();
    await expect.poll(() => p.locator('.actionbar b').textContent()).toBe('450 selecionados');
    const collected = (await sent(p, 'query_attachments')).map((a) => a.query as { limit: number }).filter((q) => q.limit === 1000);
    expect(collected).toMatchObject([{ offset: 0, minSize: null }]);
    await p.getByRole('button', { name: 'Limpar' }).click();
    await p.getByRole('button', { name: 'Seleção ▾' }).click();
    await p.getByRole('menuitem', { name: 'Juntar: resultados ≥ 25 MB' }).click();
    // sizes (451 − i) × 100 kB: 25 MB and more are ids 1 to 202
    await expect.poll(() => p.locator('.actionbar b').textContent()).toBe('202 selecionados');
  });

  it('runs exactly the ids its plan was made for, whatever the selection becomes under the dialog', async () => {
    const p = await page({ backend: mailBackend() });
    await nav(p, 'Anexos');
    await p.locator('tbody tr').nth(1).waitFor();
    await p.locator('tbody tr').nth(0).click();
    await p.locator('tbody tr').nth(2).click({ modifiers: ['Control'] });
    await p.getByRole('button', { name: 'E-mail inteiro para o Lixo…' }).click();
    const dialog = p.locator('.modal');
    expect(await dialog.locator('h2').textContent()).toBe('Mover e-mails para o Lixo');
    await p.keyboard.press('Control+A'); // outside the dialog's field: selects nothing now
    await p.getByRole('button', { name: 'Mover para o Lixo' }).click();
    await p.locator('.modal h2', { hasText: 'Concluído com falhas' }).waitFor();
    const plan = await sent(p, 'plan_attachments');
    const runs = await sent(p, 'run_attachments');
    expect(plan).toEqual([{ ids: [1, 3], action: 'trash_message', destination: null }]);
    expect(runs).toEqual([{ ids: [1, 3], action: 'trash_message', destination: null, confirmed: true }]);
    // The result: its figures, the Trash notice and the error; the selection is empty after it.
    expect(await p.locator('.modal .facts').innerText()).toBe('3\ntratados\n1\nfalharam (nada mudou neles)\n4,2 MB\nlibertados já');
    expect(await p.locator('.modal .warn').textContent()).toContain('1,5 MB foram para o Lixo do servidor');
    expect(await p.locator('.modal .errors').textContent()).toBe('Relatório.pdf: a mensagem já não está no servidor');
    await p.getByRole('button', { name: 'Fechar' }).click();
    expect(await p.locator('.actionbar').count()).toBe(0);
  });

  it('asks for RETIRAR from 20 messages, and a strip without a folder keeps only the .eml copy', async () => {
    const p = await page({ backend: mailBackend() });
    await nav(p, 'Anexos');
    await p.locator('tbody tr').nth(1).waitFor();
    await p.locator('tbody tr').nth(0).click();
    await p.locator('tbody tr').nth(19).click({ modifiers: ['Shift'] });
    await p.getByRole('button', { name: 'Retirar dos e-mails…' }).click(); // the folder dialog answers none
    const run = p.getByRole('button', { name: 'Retirar anexos' });
    expect(await run.isDisabled()).toBe(true);
    expect(await p.locator('.modal').textContent()).not.toContain('Anexos vão para:');
    await p.locator('.modal input').fill(' retirar ');
    expect(await run.isDisabled()).toBe(false);
    expect((await sent(p, 'plan_attachments'))[0]).toMatchObject({ action: 'strip', destination: null });
  });
});

describe('the archive view', () => {
  it('runs the arguments of the plan the user confirmed, not the form changed behind it', async () => {
    const p = await page({ backend: mailBackend() });
    await nav(p, 'Arquivo');
    await p.getByRole('button', { name: 'Ver plano' }).click();
    await p.locator('.modal h2', { hasText: 'Plano de arquivo' }).waitFor();
    // Behind the dialog: another day and mode.
    await p.locator('input[type="date"]').fill('2020-01-01');
    await p.locator('input[name="mode"]').nth(2).dispatchEvent('click');
    await p.locator('.modal input').fill('ARQUIVAR');
    await p.getByRole('button', { name: 'Arquivar', exact: true }).click();
    await p.locator('.modal h2', { hasText: 'Concluído' }).waitFor();
    const planned = {
      account: 'a1',
      before: 1735689600,
      folders: ['INBOX', 'Sent'], // Rascunhos is left out by default
      mode: 'export_and_trash',
      destination: '/home/ana/Documentos/Molvara Mail/Arquivo',
    };
    expect(await sent(p, 'plan_archive')).toEqual([planned]);
    expect(await sent(p, 'run_archive')).toEqual([{ ...planned, confirmed: true }]);
  });
});

describe('the pending-trash card', () => {
  it('purges after APAGAR, shows the result, and leaves when nothing waits', async () => {
    const p = await page({ backend: mailBackend() });
    const card = p.locator('.trash-card');
    await card.waitFor();
    expect(await card.locator('h2').textContent()).toBe('240 MB à espera no Lixo do servidor');
    expect(await card.locator('.sub').textContent()).toContain('12 e-mails que o Molvara moveu para o Lixo (Comercial, Financeiro).');
    await p.getByRole('button', { name: 'Libertar agora' }).click();
    expect(await p.locator('.modal td.ellip').first().textContent()).toBe('(sem assunto)');
    const purge = p.getByRole('button', { name: 'Apagar de vez e libertar' });
    expect(await purge.isDisabled()).toBe(true);
    await p.locator('.modal input').fill('apagar');
    await purge.click();
    await p.locator('.modal h2', { hasText: 'Concluído com falhas' }).waitFor();
    expect(await sent(p, 'purge_trash')).toEqual([{ account: null, confirmed: true }]);
    await expect.poll(() => card.count()).toBe(0);
  });

  it('tells a failed read of what is left after the purge, and hides', async () => {
    const fails = `if (cmd === 'trash_summary' && state.purged) throw 'o índice está ocupado';`;
    const p = await page({ backend: mailBackend({}, fails) });
    await p.getByRole('button', { name: 'Libertar agora' }).click();
    await p.locator('.modal input').fill('APAGAR');
    await p.getByRole('button', { name: 'Apagar de vez e libertar' }).click();
    await p.locator('.toast.err', { hasText: 'o índice está ocupado' }).waitFor();
    await p.getByRole('button', { name: 'Fechar' }).click();
    await shot(p, 'trash-card-read-failed');
    expect(await p.locator('.trash-card').count()).toBe(0);
  });
});
