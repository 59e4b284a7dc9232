// The screens that connect a mailbox and make the program work unattended (accounts, help,
// rules, about) against a fake bridge.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { backend, PATHS, TWO_ACCOUNTS } from './backends';
import { calls, emit, pagesOfThisFile, shot } from './harness';

const { page } = pagesOfThisFile();

const sent = async (p: Page, cmd: string) => (await calls(p)).filter((c) => c.cmd === cmd).map((c) => c.args);
const nav = (p: Page, label: string) => p.locator('.nav', { hasText: label }).click();

const GMAIL = { providerId: 'gmail', host: 'imap.gmail.com', port: 993, source: 'endereço conhecido', confident: true, mx: [] };
const NOT_FOUND = {
  providerId: 'custom',
  host: '',
  port: 993,
  source: 'não encontrado: peça o servidor IMAP a quem gere o e-mail',
  confident: false,
  mx: [],
};
const NEW_ACCOUNT = { ...TWO_ACCOUNTS[1], id: 'a9', label: 'Pessoal', username: 'ana@gmail.com' };
const OFF = { microsoft: false, google: false, zoho: false };

describe('the accounts view', () => {
  it('adds a Gmail account with an app password, then reads it', async () => {
    const p = await page({
      backend: backend({
        oauth_available: OFF,
        detect_email: GMAIL,
        local_mail_accounts: [{ email: 'ana@gmail.com', app: 'Contas do GNOME', host: null }],
        add_account: NEW_ACCOUNT,
        scan_account: { folders: 3, newMessages: 10, errors: [] },
      }),
    });
    expect(await p.locator('.content p.muted').first().textContent()).toBe('Nenhuma conta ainda.');
    expect(await p.getByRole('button', { name: 'Cadastrar conta' }).count()).toBe(0);
    expect(await p.getByRole('button', { name: 'Cancelar' }).count()).toBe(0);
    await p.getByRole('button', { name: /· Contas do GNOME/ }).waitFor();
    const address = p.getByLabel('1. Qual é o seu e-mail?');
    await address.fill('nome');
    expect(await p.getByRole('button', { name: 'Continuar' }).isDisabled()).toBe(true);
    await shot(p, 'accounts-first-step');
    await p.getByRole('button', { name: 'Prefiro escolher o serviço e o servidor à mão' }).click();
    await address.fill('ana@gmail.co');
    expect(await p.locator('.provider[aria-pressed="true"] b').textContent()).toBe('Zoho');
    await address.fill('ana@gmail.com');
    expect(await p.locator('.provider[aria-pressed="true"] b').textContent()).toBe('Gmail');
    await address.press('Enter');
    await p.locator('.ok-box').waitFor();
    expect(await p.locator('.ok-box').innerText()).toContain('✓ Gmail / Google Workspace · imap.gmail.com');
    expect(await p.locator('.ok-box .muted').textContent()).toBe('Descoberto por: endereço conhecido.');
    expect(await p.locator('.provider-grid').count()).toBe(0); // the discovery closed the manual choice
    expect(await p.getByRole('link', { name: /senha de aplicação/ }).count()).toBe(0);
    await p.getByLabel('2. Senha de app do Google (16 letras)').fill('abcd efgh ijkl mnop');
    await shot(p, 'accounts-gmail');
    await p.getByRole('button', { name: 'Testar e cadastrar' }).click();
    await p.getByRole('button', { name: 'Cadastrar conta' }).waitFor();
    expect(await sent(p, 'add_account')).toEqual([
      { input: { label: '', host: 'imap.gmail.com', port: 993, username: 'ana@gmail.com', password: 'abcd efgh ijkl mnop' } },
    ]);
    expect(await sent(p, 'scan_account')).toEqual([{ id: 'a9' }]);
    expect(await p.locator('.toast').first().textContent()).toMatch(/Conta Pessoal cadastrada. A ler a caixa…|Leitura/);
  });

  it('lands on the manual choice when the discovery finds no server', async () => {
    const p = await page({ backend: backend({ oauth_available: OFF, detect_email: NOT_FOUND, local_mail_accounts: [] }) });
    await p.getByLabel('1. Qual é o seu e-mail?').fill('ana@loja-da-ana.com.br');
    await p.getByRole('button', { name: 'Continuar' }).click();
    await p.locator('.warn b', { hasText: 'Não foi possível descobrir o servidor.' }).waitFor();
    expect(await p.locator('.content .warn div').first().textContent()).toBe(
      'Não encontrado: peça o servidor IMAP a quem gere o e-mail.',
    );
    expect(await p.locator('.provider[aria-pressed="true"] b').textContent()).toBe('Outro');
    expect(await p.getByLabel('Servidor IMAP').inputValue()).toBe('');
    expect(await p.getByLabel('Porta').inputValue()).toBe('993');
    expect(await p.locator('.card h3').last().textContent()).toBe('Outro servidor (cPanel, KingHost, servidor próprio…)');
    await shot(p, 'accounts-not-found');
  });

  it('with Microsoft not configured offers the guide for IT and no sign-in', async () => {
    const p = await page({ backend: backend({ oauth_available: OFF, detect_email: { ...GMAIL, providerId: 'microsoft', host: 'outlook.office365.com' }, local_mail_accounts: [] }) });
    await p.getByLabel('1. Qual é o seu e-mail?').fill('ana@hotmail.com');
    await p.getByRole('button', { name: 'Continuar' }).click();
    await p.locator('.warn b', { hasText: 'Entrada pela Microsoft ainda não ativada nesta versão.' }).waitFor();
    expect(await p.getByRole('button', { name: 'Entrar com Microsoft' }).isDisabled()).toBe(true);
    expect(await p.locator('.numbered > div').count()).toBe(3);
    await shot(p, 'accounts-microsoft-off');
    await p.getByRole('button', { name: 'Ver como fazer' }).click();
    expect(await p.locator('.topbar h1').textContent()).toBe('Ajuda: ligar o seu e-mail');
    expect(await p.locator('.seg [aria-pressed="true"]').textContent()).toBe('Para o TI');
  });

  it('keeps the form after a browser sign-in that fails, and sends it once', async () => {
    const p = await page({
      backend: backend(
        { list_accounts: TWO_ACCOUNTS, oauth_available: { microsoft: true, google: true, zoho: true }, local_mail_accounts: [] },
        `if (cmd === 'detect_email') return { providerId: 'zoho', host: 'imap.zoho.com', port: 993, source: 'servidor de correio do domínio (Zoho)', confident: true, mx: [] };
         if (cmd === 'add_oauth_account') return new Promise((_, no) => setTimeout(() => no('a entrada no navegador não terminou a tempo'), 300));`,
      ),
    });
    await nav(p, 'Contas');
    await p.getByRole('button', { name: 'Cadastrar conta' }).click();
    await p.getByLabel('1. Qual é o seu e-mail?').fill('ana@empresa.com');
    await p.getByRole('button', { name: 'Continuar' }).click();
    const signIn = p.getByRole('button', { name: 'Entrar com Zoho' });
    await signIn.click();
    expect(await p.getByRole('button', { name: 'À espera do navegador…' }).isDisabled()).toBe(true);
    await p.locator('.toast', { hasText: 'a entrada no navegador não terminou a tempo' }).waitFor();
    expect(await signIn.isEnabled()).toBe(true);
    expect(await p.getByLabel('1. Qual é o seu e-mail?').inputValue()).toBe('ana@empresa.com');
    expect(await sent(p, 'add_oauth_account')).toEqual([{ provider: 'zoho', label: '', hint: 'ana@empresa.com', host: 'imap.zoho.com' }]);
    await p.getByRole('button', { name: 'Prefiro usar uma senha de aplicação' }).click();
    expect(await p.getByLabel('2. Senha de aplicação do Zoho').count()).toBe(1);
    await shot(p, 'accounts-zoho-password');
  });

  it('offers only the addresses of this computer not added yet, asked again each time the form opens', async () => {
    const local = (email: string, app: string) => ({ email, app, host: null });
    const p = await page({
      backend: backend({
        list_accounts: TWO_ACCOUNTS,
        oauth_available: OFF,
        local_mail_accounts: [local('a1@empresa.com.br', 'Thunderbird'), local('ana@gmail.com', 'Contas do GNOME')],
      }),
    });
    await nav(p, 'Contas');
    const add = p.getByRole('button', { name: 'Cadastrar conta' });
    await add.click();
    const offers = p.locator('button', { hasText: /· (Thunderbird|Contas do GNOME)/ });
    await p.getByRole('button', { name: /ana@gmail\.com/ }).waitFor();
    expect(await offers.allTextContents()).toEqual(['ana@gmail.com · Contas do GNOME']);
    await p.getByRole('button', { name: 'Cancelar' }).click();
    await add.click();
    await expect.poll(async () => (await sent(p, 'local_mail_accounts')).length).toBe(2);
  });

  it('runs one test of an account at a time', async () => {
    const p = await page({
      backend: backend(
        { list_accounts: TWO_ACCOUNTS, oauth_available: OFF },
        `if (cmd === 'test_account') return new Promise((ok) => setTimeout(() => ok('12 pastas · cota 9,00 GB · UIDPLUS · MOVE'), 300));`,
      ),
    });
    await nav(p, 'Contas');
    const test = p.getByRole('button', { name: 'Testar' }).nth(1);
    await test.click();
    expect(await test.isDisabled()).toBe(true);
    await p.locator('.toast', { hasText: 'Financeiro: ligação ok · 12 pastas' }).waitFor();
    expect(await test.isEnabled()).toBe(true);
    expect(await sent(p, 'test_account')).toEqual([{ id: 'a2' }]);
    expect(await p.locator('tbody tr').first().locator('td.num').first().textContent()).toBe('9,00 GB de 10,0 GB · 90%');
    await shot(p, 'accounts-list');
  });
});

describe('the help view', () => {
  it('opens on Zoho and shows the known servers under "Outro"', async () => {
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS }) });
    await nav(p, 'Ajuda');
    expect(await p.locator('.seg [aria-pressed="true"]').textContent()).toBe('Zoho');
    expect(await p.locator('.seg button').allTextContents()).toEqual([
      'Zoho', 'Gmail', 'Outlook / 365', 'iCloud', 'Yahoo', 'Outro', 'Para o TI',
    ]);
    expect(await p.locator('.content .warn').count()).toBe(3); // two notes and "Login recusado?"
    await shot(p, 'help-zoho');
    await p.getByRole('tab', { name: 'Outro' }).click();
    expect(await p.locator('.facts-table').first().locator('td').nth(1).textContent()).toBe('o do seu fornecedor');
    const known = await p.locator('.facts-table.known tr td:first-child').allTextContents();
    expect(known).toHaveLength(9);
    expect(known.slice(0, 2)).toEqual(['Zoho Mail (domínio próprio, Europa)', 'Zoho Mail (global)']);
    expect(known[8]).toBe('cPanel / HostGator / KingHost');
    await p.getByRole('tab', { name: 'Outlook / 365' }).click();
    expect(await p.locator('.facts-table td').nth(7).textContent()).toBe('nenhuma: entra pelo navegador');
  });

  it('stores the Microsoft client id, and shows a refusal', async () => {
    const p = await page({
      backend: backend(
        { list_accounts: TWO_ACCOUNTS, get_ms_settings: { clientId: '', tenant: 'common' } },
        `if (cmd === 'set_ms_settings') {
           const id = args.settings.clientId.trim();
           if (id && !/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(id))
             throw 'o ID da aplicação tem o formato 00000000-0000-0000-0000-000000000000';
           return null;
         }`,
      ),
    });
    await nav(p, 'Ajuda');
    await p.getByRole('tab', { name: 'Para o TI' }).click();
    expect(await p.getByLabel('Diretório (tenant)').inputValue()).toBe('common');
    const id = p.getByLabel('ID da aplicação Microsoft (cliente)');
    await id.fill('0'.repeat(35));
    await p.getByRole('button', { name: 'Guardar' }).click();
    await p.locator('.toast', { hasText: 'o ID da aplicação tem o formato 00000000-0000-0000-0000-000000000000' }).waitFor();
    await shot(p, 'help-it');
    await id.fill('');
    await p.getByRole('button', { name: 'Guardar' }).click();
    await p.locator('.toast', { hasText: 'Configuração Microsoft guardada.' }).waitFor();
    expect((await sent(p, 'set_ms_settings')).at(-1)).toEqual({ settings: { clientId: '', tenant: 'common' } });
  });

  it('reads the stored settings once, and keeps what was typed when the tab is left and shown again', async () => {
    const stored = { clientId: '11111111-2222-3333-4444-555555555555', tenant: 'contoso.onmicrosoft.com' };
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS, get_ms_settings: stored }) });
    await nav(p, 'Ajuda');
    await p.getByRole('tab', { name: 'Para o TI' }).click();
    const id = p.getByLabel('ID da aplicação Microsoft (cliente)');
    await expect.poll(() => id.inputValue()).toBe(stored.clientId);
    expect(await p.getByLabel('Diretório (tenant)').inputValue()).toBe(stored.tenant);
    await id.fill('99999999-8888-7777-6666-555555555555');
    await p.getByRole('tab', { name: 'Gmail' }).click();
    await p.getByRole('tab', { name: 'Para o TI' }).click();
    expect(await id.inputValue()).toBe('99999999-8888-7777-6666-555555555555');
    expect(await p.getByLabel('Diretório (tenant)').inputValue()).toBe(stored.tenant);
    expect(await sent(p, 'get_ms_settings')).toHaveLength(1);
    await shot(p, 'help-it-typed');
  });

  it('keeps the defaults, without a word, when the stored settings cannot be read', async () => {
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS }, `if (cmd === 'get_ms_settings') throw 'o índice está ocupado';`) });
    await nav(p, 'Ajuda');
    await p.getByRole('tab', { name: 'Para o TI' }).click();
    expect(await p.getByLabel('ID da aplicação Microsoft (cliente)').inputValue()).toBe('');
    expect(await p.getByLabel('Diretório (tenant)').inputValue()).toBe('common');
    await expect.poll(async () => (await sent(p, 'get_ms_settings')).length).toBe(1);
    expect(await p.locator('.toast').count()).toBe(0);
  });
});

const RULE = {
  id: 'r1',
  name: 'Arquivo mensal',
  accountId: 'a1',
  kind: 'archive',
  params: { olderThanDays: 730, minSize: 10_000_000, folders: [], mode: 'export_and_trash', destination: '/arq', purge: true },
  schedule: 'monthly',
  auto: false,
  enabled: true,
  lastRun: null,
  lastResult: null,
  nextRun: 1793990000, // before the pages' "now"
};
const FOLDERS = [
  { name: 'INBOX', label: 'Entrada', count: 10, size: 1000 },
  { name: 'Sent', label: 'Enviados', count: 5, size: 500 },
];
// Rules kept in the page: saved, deleted and listed as the back end would.
const RULES_BACKEND = `
  state.rules ??= data.rules0;
  if (cmd === 'list_rules') return state.rules;
  if (cmd === 'save_rule') {
    if (!args.rule.name.trim()) throw 'dê um nome à regra';
    const r = { ...args.rule, id: args.rule.id || 'r' + (state.rules.length + 1) };
    state.rules = [...state.rules.filter((x) => x.id !== r.id), r];
    return r;
  }
  if (cmd === 'delete_rule') { if (state.refuseDelete) throw 'o índice está ocupado'; state.rules = state.rules.filter((x) => x.id !== args.id); return null; }
  if (cmd === 'shell:launch_at_login_enabled') return !!state.login;
  if (cmd === 'shell:enable_launch_at_login') { state.login = true; return null; }
  if (cmd === 'shell:disable_launch_at_login') { state.login = false; return null; }
  if (cmd === 'run_rule_now') return { ok: 12, failed: 0, freed: 3_000_000, inTrash: 0, savedFiles: [], errors: [] };`;
const rulesPage = (rules: unknown[] = []) =>
  page({ backend: backend({ list_accounts: TWO_ACCOUNTS, list_folders: FOLDERS, rules0: rules }, RULES_BACKEND) });

describe('the rules view', () => {
  it('creates a rule through the editor, with each choice mapped to the rule', async () => {
    const p = await rulesPage();
    await nav(p, 'Automação');
    await p.locator('.card.empty h3', { hasText: 'Ainda sem regras' }).waitFor();
    await p.getByRole('button', { name: 'Nova regra' }).click();
    const dialog = p.getByRole('dialog');
    await dialog.getByLabel('Nome').fill('Anexos');
    await dialog.getByLabel('O que fazer').selectOption('server_folder');
    expect(await dialog.getByText('Guardar o arquivo .eml em').count()).toBe(0);
    await dialog.getByLabel('O que fazer').selectOption('export_only');
    expect(await dialog.locator('.mono.selectable').textContent()).toBe('/home/ana/Documentos/Molvara Mail/Arquivo');
    await dialog.getByLabel('O que fazer').selectOption('strip');
    expect(await dialog.getByLabel('Anexos a partir de').inputValue()).toBe('10000000');
    await dialog.getByLabel('Anexos a partir de').selectOption('25000000');
    await dialog.getByLabel('Mais antigos que').selectOption('365');
    await dialog.getByLabel('Enviados').check();
    await dialog.getByLabel('Entrada').check();
    expect(await dialog.getByLabel('Todas (menos Lixo, Spam, Rascunhos)').isChecked()).toBe(false);
    await dialog.getByLabel('Frequência').selectOption('weekly');
    await dialog.getByLabel('Execução').selectOption('auto');
    expect(await dialog.locator('.warn').textContent()).toContain('Automática: corre sem perguntar.');
    await shot(p, 'rules-editor');
    await dialog.getByRole('button', { name: 'Guardar regra' }).click();
    await p.locator('.toast', { hasText: 'Regra guardada.' }).waitFor();
    expect((await sent(p, 'save_rule'))[0]).toEqual({
      rule: {
        id: '',
        name: 'Anexos',
        accountId: 'a1',
        kind: 'strip',
        params: {
          olderThanDays: 365,
          minSize: 25_000_000,
          folders: ['Sent', 'INBOX'],
          mode: 'export_only',
          destination: '/home/ana/Documentos/Molvara Mail/Anexos',
          purge: false,
        },
        schedule: 'weekly',
        auto: true,
        enabled: true,
        lastRun: null,
        lastResult: null,
        nextRun: 0,
      },
    });
    expect(await p.locator('tbody tr td').nth(1).innerText()).toBe('Anexos\nRetirar anexos ≥ 25,0 MB de e-mails com mais de 1 ano');
  });

  it('shows "pronta", runs a rule after the word, reloads on "rules-changed" and shows a refused delete', async () => {
    const p = await rulesPage([RULE]);
    await nav(p, 'Automação');
    const row = p.locator('tbody tr').first();
    await row.waitFor();
    expect(await row.locator('td.num').nth(1).textContent()).toBe('pronta');
    expect(await row.locator('td').nth(3).innerText()).toBe('Todos os meses\npede confirmação');
    await shot(p, 'rules-list');
    await row.getByRole('button', { name: 'Executar agora' }).click();
    const dialog = p.getByRole('dialog');
    expect(await dialog.locator('p').textContent()).toBe(
      'E-mails com mais de 2 anos: exportar e mover para o Lixo, e libertar já do Lixo. Conta: Comercial.',
    );
    const go = dialog.getByRole('button', { name: 'Executar', exact: true });
    expect(await go.isDisabled()).toBe(true);
    await dialog.getByRole('textbox').fill('executar');
    await shot(p, 'rules-run');
    await go.click();
    const report = p.getByRole('dialog', { name: 'Concluído' });
    await report.waitFor();
    expect(await report.locator('.facts b').first().textContent()).toBe('12');
    await report.getByRole('button', { name: 'Fechar' }).click();
    expect(await sent(p, 'run_rule_now')).toEqual([{ id: 'r1', confirmed: true }]);

    await p.evaluate(() => {
      const s = (window as unknown as { __state: { rules: { name: string }[]; refuseDelete: boolean } }).__state;
      s.rules = [{ ...s.rules[0], name: 'Arquivo de 2 anos' }];
      s.refuseDelete = true;
    });
    await emit(p, 'rules-changed');
    await p.locator('tbody b', { hasText: 'Arquivo de 2 anos' }).waitFor();
    await row.getByRole('button', { name: 'Apagar' }).click();
    await p.locator('.toast.err', { hasText: 'o índice está ocupado' }).waitFor();
    expect(await p.locator('tbody tr').count()).toBe(1);
    await row.getByLabel('Ativar Arquivo de 2 anos').click();
    await expect.poll(() => row.locator('td.num').nth(1).textContent()).not.toBe('pronta');
  });

  it('switches launch at login through the shell and shows what it then says', async () => {
    const p = await rulesPage();
    await nav(p, 'Automação');
    const box = p.getByLabel('Abrir o Molvara ao iniciar sessão');
    expect(await box.isChecked()).toBe(false);
    await box.click();
    await expect.poll(() => box.isChecked()).toBe(true);
    await box.click();
    await expect.poll(() => box.isChecked()).toBe(false);
    expect((await calls(p)).map((c) => c.cmd).filter((c) => c.includes('launch'))).toEqual([
      'shell:launch_at_login_enabled',
      'shell:enable_launch_at_login',
      'shell:launch_at_login_enabled',
      'shell:disable_launch_at_login',
      'shell:launch_at_login_enabled',
    ]);
  });
});

describe('the about view', () => {
  it('fills the build and the folders once the paths arrive', async () => {
    const p = await page({
      backend: backend(
        { list_accounts: TWO_ACCOUNTS },
        `if (cmd === 'app_paths') return new Promise((ok) => { window.__givePaths = () => ok(data.app_paths); });`,
      ),
      ready: false,
    });
    await p.locator('.side-foot button').click();
    expect(await p.locator('.topbar h1').textContent()).toBe('Sobre o Molvara Mail');
    expect(await p.locator('.stats b').allTextContents()).toEqual(['—', '—', '—']);
    expect(await p.getByRole('button', { name: 'Cópias de segurança' }).count()).toBe(0);
    expect(await p.locator('.facts-table .mono.selectable').allTextContents()).toEqual(['', '', '', '']);
    await p.evaluate(() => (window as unknown as { __givePaths: () => void }).__givePaths());
    await p.getByRole('button', { name: 'Cópias de segurança' }).waitFor();
    expect(await p.locator('.stats b').allTextContents()).toEqual(['0.2.4', '21 de setembro de 2026', 'linux x86_64']);
    expect(await p.locator('.facts-table .mono.selectable').first().textContent()).toBe('/home/ana/.local/share/Pentrove Molvara Mail');
    expect(await p.locator('.facts-table .mono.selectable').first().evaluate((e) => getComputedStyle(e).userSelect)).toBe('text');
    await shot(p, 'about');
    await p.getByRole('button', { name: 'Cópias de segurança' }).click();
    expect(await sent(p, 'shell:reveal_items')).toEqual([{ paths: [PATHS.backupDir] }]);
  });
});
