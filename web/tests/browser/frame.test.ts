// The frame against a fake bridge: the same object the desktop shell injects, answered by the
// test, which records every call and sends the back end's events.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { backend, TWO_ACCOUNTS } from './backends';
import { calls, emit, pagesOfThisFile, rawCalls } from './harness';

const { page, served } = pagesOfThisFile();

const twoAccounts = () => backend({ list_accounts: TWO_ACCOUNTS });
const title = (p: Page) => p.locator('.topbar h1').textContent();
// A progress event as the back end sends it; "scan:a1" stands for the scan of the account a1.
const progress = (job: string, done: number, total: number, detail = '', stage = 'a ler') => ({
  job: job.split(':')[0],
  account: job.split(':')[1] ?? null,
  stage,
  done,
  total,
  detail,
  last: stage === 'fim',
});

describe('the frame', () => {
  it('without accounts opens on the accounts view, with no account parts', async () => {
    const p = await page({ backend: backend() });
    expect(await title(p)).toBe('Contas de e-mail');
    expect(await p.locator('.nav[aria-current="page"]').textContent()).toBe('Contas');
    await expect.poll(() => p.locator('.footer').textContent()).toContain('Sistema: 40,0 GB livres');
    expect(await p.locator('.side-section').count()).toBe(0);
    await p.locator('.nav', { hasText: 'Painel' }).click();
    expect(await p.locator('select[aria-label="Conta"]').count()).toBe(0);
    expect(await p.getByRole('button', { name: 'Ler caixas' }).count()).toBe(0);
    const footer = await p.locator('.footer').textContent();
    expect(footer).toContain('0 contas');
    expect(footer).not.toContain('cota');
    expect(footer).toContain('Molvara Mail 0.2.4 · linux x86_64');
    expect(await p.locator('.side-foot button').textContent()).toBe('v0.2.4 · Sobre');
  });

  it('opened on the accounts view, reads the dashboard again when it is shown, not the answer asked at the start', async () => {
    const p = await page({ backend: backend({}, `if (cmd === 'dashboard') throw 'leitura ' + (state.n = (state.n ?? 0) + 1);`) });
    expect(await title(p)).toBe('Contas de e-mail');
    await p.locator('.nav', { hasText: 'Painel' }).click();
    await p.locator('.warn.row', { hasText: 'Não foi possível ler o índice: leitura 2' }).waitFor();
  });

  it('with two accounts shows their quotas, the selector and "Ler caixas"', async () => {
    const p = await page({ backend: twoAccounts() });
    expect(await title(p)).toBe('Painel');
    expect(await p.locator('.side-section').textContent()).toBe('Contas');
    const entries = p.locator('.acct');
    expect(await entries.allInnerTexts()).toEqual([
      'Comercial\n9,00 GB de 10,0 GB · 90%',
      'Financeiro\nlida hoje',
    ]);
    expect(await entries.nth(0).getAttribute('title')).toBe('a1@empresa.com.br · imap.empresa.com.br');
    expect(await entries.nth(0).locator('.mini i').getAttribute('class')).toBe('hot');
    expect(await entries.nth(1).locator('.mini').count()).toBe(0);
    expect(await p.locator('.acct .dot.on').count()).toBe(2);
    expect(await p.locator('select[aria-label="Conta"] option').allTextContents()).toEqual([
      'Todas as contas',
      'Comercial',
      'Financeiro',
    ]);
    const footer = await p.locator('.footer').textContent();
    expect(footer).toContain('2 contas· cota 9,00 GB de 10,0 GB');
    expect(footer).toContain('última leitura 06/11/2026, 17:20');
    expect(await p.locator('.footer .bar i.hot').count()).toBe(2); // quota 90 %, disk 92 %
  });

  it('navigates through every entry, each with its title and a screen of its own', async () => {
    const p = await page({ backend: twoAccounts() });
    const entries: [string, string][] = [
      ['Painel', 'Painel'],
      ['Anexos', 'Anexos'],
      ['Arquivo', 'Arquivo por período'],
      ['Automação', 'Regras de limpeza'],
      ['Disco', 'Espaço no computador'],
      ['Contas', 'Contas de e-mail'],
      ['Histórico', 'Histórico e cópias'],
      ['Ajuda', 'Ajuda: ligar o seu e-mail'],
      ['Sobre', 'Sobre o Molvara Mail'],
    ];
    expect(await p.locator('.nav').allTextContents()).toEqual(entries.map(([label]) => label));
    for (const [label, heading] of entries) {
      await p.locator('.nav', { hasText: label }).click();
      expect(await title(p)).toBe(heading);
      expect(await p.locator('.nav[aria-current="page"]').textContent()).toBe(label);
      await expect.poll(() => p.locator('.content').innerHTML(), { message: label }).not.toBe('');
      const filtered = label === 'Painel' || label === 'Anexos';
      expect(await p.getByRole('button', { name: 'Ler caixas' }).count()).toBe(filtered ? 1 : 0);
    }
    await p.locator('.footer button', { hasText: 'Histórico' }).click();
    expect(await title(p)).toBe('Histórico e cópias');
    await p.locator('.footer button', { hasText: 'Sistema' }).click();
    expect(await title(p)).toBe('Espaço no computador');
  });

  it('is drawn, without accounts, when the account list does not come', async () => {
    const p = await page({ backend: backend({}, `if (cmd === 'list_accounts') return new Promise(() => {});`), ready: false });
    expect(await title(p)).toBe('Painel');
    expect(await p.locator('.shell').getAttribute('data-ready')).toBe('false');
    expect(await p.locator('.acct').count()).toBe(0);
  });

  it('is first drawn with the faces of its three families loaded', async () => {
    // What the page holds when the frame is put in the document, before it is laid out.
    const init = `new MutationObserver((_, o) => {
      if (!document.querySelector('.shell')) return;
      o.disconnect();
      window.__faces = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, ''));
    }).observe(document, { childList: true, subtree: true });`;
    const p = await page({ backend: twoAccounts(), init });
    const faces = await p.evaluate(() => (window as unknown as { __faces: string[] }).__faces);
    expect([...new Set(faces)].sort()).toEqual(['JetBrains Mono Variable', 'Manrope Variable', 'Unbounded Variable']);
  });

  it('keeps the chosen theme across a reload; dark without one', async () => {
    const p = await page({ backend: backend() });
    const theme = () => p.evaluate(() => document.documentElement.dataset.theme);
    // The engine's own controls are drawn in the theme's scheme, whatever the system prefers.
    const scheme = () => p.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
    expect([await theme(), await scheme()]).toEqual(['dark', 'dark']);
    await p.getByRole('button', { name: 'Tema claro' }).click();
    expect([await theme(), await scheme()]).toEqual(['light', 'light']);
    expect(await p.evaluate(() => localStorage.getItem('molvara-theme'))).toBe('light');
    const surface = () => p.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(await surface()).toBe('rgb(246, 247, 251)');
    await p.reload();
    await p.locator('.shell[data-ready="true"]').waitFor();
    expect(await theme()).toBe('light');
    expect(await p.getByRole('button', { name: 'Tema escuro' }).count()).toBe(1);
    await p.getByRole('button', { name: 'Tema escuro' }).click();
    expect(await surface()).toBe('rgb(11, 17, 28)');
  });

  it('falls back to dark for a stored value it does not know', async () => {
    const p = await page({ backend: backend(), storage: { 'molvara-theme': 'sepia' } });
    expect(await p.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
  });
});

describe('the progress panel', () => {
  it('follows the events, compacts, and stops the job with "Parar"', async () => {
    const p = await page({ backend: twoAccounts() });
    const panel = p.locator('.progress');
    expect(await panel.count()).toBe(0);
    await emit(p, 'progress', progress('scan:a1', 50, 200, 'INBOX'));
    expect(await panel.locator('.drag b').textContent()).toBe('A ler a caixa de correio');
    expect(await panel.locator('.detail').textContent()).toBe('50 de 200 · INBOX');
    expect(await panel.locator('.bar i').evaluate((e) => (e as HTMLElement).style.width)).toBe('25%');
    expect(await p.getByRole('button', { name: 'Ler caixas' }).isDisabled()).toBe(true);
    expect(await p.locator('.footer .seg-item').first().textContent()).toBe('25% INBOX');

    await p.getByRole('button', { name: 'Minimizar' }).click();
    expect(await p.locator('.progress.mini .figure').textContent()).toBe('25%');
    expect(await p.getByRole('button', { name: 'Parar' }).count()).toBe(0);
    expect(await p.evaluate(() => JSON.parse(localStorage.getItem('molvara-progress')!))).toEqual({ mini: true });
    await emit(p, 'progress', progress('disk', 12345, 0, '2,1 GB · /home'));
    expect(await p.locator('.progress.mini .figure').textContent()).toBe('12.345 ficheiros');
    expect(await p.locator('.progress.mini .bar').getAttribute('class')).toBe('bar indet');
    await p.getByRole('button', { name: 'Expandir' }).click();
    expect(await panel.locator('.detail').textContent()).toBe('12.345 ficheiros · 2,1 GB · /home');

    await p.getByRole('button', { name: 'Parar' }).click();
    await expect.poll(async () => (await calls(p)).filter((c) => c.cmd === 'cancel_job')).toEqual([
      { cmd: 'cancel_job', args: {} },
    ]);
    await emit(p, 'progress', progress('disk', 12345, 0, 'Concluído', 'fim'));
    await expect.poll(() => panel.count()).toBe(0);
    await expect.poll(() => p.getByRole('button', { name: 'Ler caixas' }).isDisabled()).toBe(false);
    await expect.poll(() => p.locator('.footer .seg-item').first().textContent()).toBe('Pronto');
  });

  it('is dragged by its handle and stays 4 px inside the window', async () => {
    const p = await page({ backend: backend() });
    await emit(p, 'progress', progress('archive', 1, 3));
    const handle = p.locator('.progress .drag b');
    const box = (await handle.boundingBox())!;
    await p.mouse.move(box.x + 5, box.y + 5);
    await p.mouse.down();
    await p.mouse.move(5000, 300, { steps: 4 });
    await p.mouse.up();
    const r = (await p.locator('.progress').boundingBox())!;
    expect(r.x + r.width).toBe(1360 - 4);
    const stored = await p.evaluate(() => JSON.parse(localStorage.getItem('molvara-progress')!));
    expect(stored.x).toBe(r.x);
    expect(await p.locator('.progress').getAttribute('class')).toBe('progress');
  });

  it('after a burst of events shows the latest, and the last one at once', async () => {
    const p = await page({ backend: backend() });
    const burst = (events: unknown[]) =>
      p.evaluate((list) => list.forEach((e) => window.__molvaraEmit!('progress', e)), events);
    await burst(Array.from({ length: 200 }, (_, i) => progress('disk', (i + 1) * 5000, 0, `${i} MB · /d`)));
    await expect.poll(() => p.locator('.progress .detail').textContent()).toBe('1.000.000 ficheiros · 199 MB · /d');
    await burst([progress('disk', 5000, 0, '1 MB · /e'), progress('disk', 1, 1, '', 'fim')]);
    await expect.poll(() => p.locator('.progress').count()).toBe(0);
  });

  it('brings a stored place back inside the window when shown and when the window shrinks', async () => {
    const p = await page({ backend: backend(), storage: { 'molvara-progress': '{"x":5000,"y":5000}' } });
    await emit(p, 'progress', progress('purge', 0, 0, 'Contabilidade'));
    const inside = async (w: number, h: number) => {
      const r = (await p.locator('.progress').boundingBox())!;
      expect(r.x + r.width).toBeLessThanOrEqual(w - 4);
      expect(r.y + r.height).toBeLessThanOrEqual(h - 4);
      const stop = (await p.getByRole('button', { name: 'Parar' }).boundingBox())!;
      expect(stop.x + stop.width).toBeLessThanOrEqual(w);
      expect(stop.y + stop.height).toBeLessThanOrEqual(h);
      return r;
    };
    const first = await inside(1360, 860);
    expect([first.x + first.width, first.y + first.height]).toEqual([1356, 856]);
    await p.setViewportSize({ width: 1024, height: 680 });
    await expect.poll(async () => (await p.locator('.progress').boundingBox())!.x).toBe(1024 - 4 - first.width);
    await inside(1024, 680);
  });
});

describe('after a mail job', () => {
  it('reads the accounts again: the side bar and the status bar show the quota the job left', async () => {
    // The back end's list once the job has read the quota again: half of it freed.
    const freed = [{ ...TWO_ACCOUNTS[0], quotaUsed: 4_500_000_000 }, TWO_ACCOUNTS[1]];
    const code = `if (cmd === 'list_accounts' && state.ended) return ${JSON.stringify(freed)};`;
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS }, code) });
    const first = p.locator('.acct').first();
    expect(await first.innerText()).toBe('Comercial\n9,00 GB de 10,0 GB · 90%');
    await emit(p, 'progress', progress('archive', 1, 3));
    await p.evaluate(() => ((window as unknown as { __state: { ended?: boolean } }).__state.ended = true));
    await emit(p, 'progress', progress('archive', 3, 3, 'Concluído', 'fim'));
    await expect.poll(() => first.innerText()).toBe('Comercial\n4,50 GB de 10,0 GB · 45%');
    expect(await p.locator('.footer').textContent()).toContain('cota 4,50 GB de 10,0 GB');
  });
});

describe('toasts and "Ler caixas"', () => {
  const scans = `
    if (cmd === 'scan_account') {
      state.scans = (state.scans || 0) + 1;
      if (args.id === 'a1') return { folders: 12, newMessages: 1234, removedMessages: 0, partial: 0, skipped: 0, errors: [] };
      throw 'já há uma operação em curso; aguarde ou cancele';
    }`;

  it('scans the accounts in order, each with its toast for its time', async () => {
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS }, scans) });
    await p.clock.pauseAt((1794000000 + 5) * 1000);
    await p.getByRole('button', { name: 'Ler caixas' }).click();
    const toast = p.locator('.toast');
    await expect.poll(() => toast.textContent()).toBe('já há uma operação em curso; aguarde ou cancele');
    expect(await toast.getAttribute('class')).toBe('toast err');
    const scanned = (await calls(p)).filter((c) => c.cmd === 'scan_account').map((c) => c.args);
    expect(scanned).toEqual([{ id: 'a1' }, { id: 'a2' }]);
    await p.clock.runFor(8_900);
    expect(await toast.count()).toBe(1);
    await p.clock.runFor(200);
    expect(await toast.count()).toBe(0);

    // Only the filtered account; a normal toast lasts 4.5 s.
    await p.locator('select[aria-label="Conta"]').selectOption('a1');
    await p.getByRole('button', { name: 'Ler caixas' }).click();
    await expect.poll(() => toast.textContent()).toBe('Leitura concluída: 1.234 e-mails novos em 12 pastas.');
    expect(await toast.getAttribute('class')).toBe('toast');
    await p.clock.runFor(4_400);
    expect(await toast.count()).toBe(1);
    await p.clock.runFor(200);
    expect(await toast.count()).toBe(0);
    expect((await calls(p)).filter((c) => c.cmd === 'scan_account')).toHaveLength(3);
    // The filter stays across views.
    await p.locator('.nav', { hasText: 'Arquivo' }).click();
    await p.locator('.nav', { hasText: 'Painel' }).click();
    expect(await p.locator('select[aria-label="Conta"]').inputValue()).toBe('a1');
  });

  it('shows the warnings of a reading that ends with errors', async () => {
    const warn = `if (cmd === 'scan_account') return { folders: 3, newMessages: 0, removedMessages: 0, partial: 1,
      skipped: 0, errors: ['Sent: pasta ilegível', 'Junk: tempo esgotado'] };`;
    const p = await page({ backend: backend({ list_accounts: TWO_ACCOUNTS.slice(0, 1) }, warn) });
    expect(await p.locator('select[aria-label="Conta"]').count()).toBe(0);
    await p.getByRole('button', { name: 'Ler caixas' }).click();
    await expect.poll(() => p.locator('.toast.err').textContent()).toBe('Leitura com 2 aviso(s): Sent: pasta ilegível');
    const reads = (await calls(p)).map((c) => c.cmd).filter((c) => c === 'list_accounts');
    expect(reads).toHaveLength(2); // the list is read again after the scan
  });
});

describe('the close guard', () => {
  it('explains why the window stayed open; "Fechar mesmo assim" quits', async () => {
    const p = await page({ backend: backend() });
    const dialog = p.getByRole('dialog');
    await emit(p, 'close-blocked');
    expect(await dialog.locator('h3').textContent()).toBe('Há uma operação em curso');
    await p.getByRole('button', { name: 'Continuar a trabalhar' }).click();
    expect(await dialog.count()).toBe(0);
    await emit(p, 'close-blocked');
    await dialog.waitFor();
    await p.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    await emit(p, 'close-blocked');
    await dialog.waitFor();
    await p.mouse.click(10, 10); // on the backdrop
    expect(await dialog.count()).toBe(0);
    await emit(p, 'close-blocked');
    await dialog.locator('p').click(); // inside: stays
    expect(await dialog.count()).toBe(1);
    await p.getByRole('button', { name: 'Fechar mesmo assim' }).click();
    await expect.poll(async () => (await calls(p)).filter((c) => c.cmd === 'force_quit')).toHaveLength(1);
    expect(await dialog.count()).toBe(1); // the program ends; nothing to close here
  });
});

describe('the update notice', () => {
  const update = { version: '0.3.0', current: '0.2.4', url: 'https://example.com/molvara/0.3.0', notes: '' };

  it('shows the banner at every run that finds it, and notifies once per version', async () => {
    const p = await page({
      backend: backend({ check_update: update }, `if (cmd === 'shell:open_url') throw 'refused to open ' + args.url;`),
    });
    await p.clock.pauseAt((1794000000 + 1) * 1000);
    const banner = p.locator('.update-banner');
    await p.clock.runFor(14_000);
    expect(await banner.count()).toBe(0);
    await p.clock.runFor(1_100);
    await expect.poll(() => banner.textContent()).toBe('Molvara Mail 0.3.0 já está disponível (tem a 0.2.4).BaixarMais tarde');
    expect(await banner.getAttribute('role')).toBe('status');
    const notifications = async () => (await calls(p)).filter((c) => c.cmd === 'shell:show_notification');
    await expect.poll(notifications).toEqual([
      {
        cmd: 'shell:show_notification',
        args: { title: 'Molvara Mail 0.3.0 disponível', body: 'Abra o Molvara Mail para baixar a versão nova.' },
      },
    ]);
    expect(await p.evaluate(() => localStorage.getItem('molvara-mail-update'))).toBe('0.3.0');

    // A refused link is not opened anywhere: no window, no navigation.
    let popups = 0;
    p.on('popup', () => popups++);
    await p.getByRole('button', { name: 'Baixar' }).click();
    await expect.poll(async () => (await calls(p)).filter((c) => c.cmd === 'shell:open_url')).toHaveLength(1);
    expect(popups).toBe(0);
    expect(new URL(p.url()).pathname).toBe('/');

    await p.getByRole('button', { name: 'Mais tarde' }).click();
    expect(await banner.count()).toBe(0);
    await p.clock.runFor(21_600_000);
    await expect.poll(() => banner.count()).toBe(1);
    expect((await calls(p)).filter((c) => c.cmd === 'check_update')).toHaveLength(2);
    expect(await notifications()).toHaveLength(1);
  });

  it('tries the notification again at the next run when it failed', async () => {
    const code = `if (cmd === 'shell:show_notification' && !state.failed) { state.failed = true; throw 'no service'; }`;
    const p = await page({ backend: backend({ check_update: update }, code) });
    await p.clock.pauseAt((1794000000 + 1) * 1000);
    await p.clock.runFor(15_100);
    await expect.poll(() => p.locator('.update-banner').count()).toBe(1);
    expect(await p.evaluate(() => localStorage.getItem('molvara-mail-update'))).toBeNull();
    await p.clock.runFor(21_600_000);
    await expect.poll(() => p.evaluate(() => localStorage.getItem('molvara-mail-update'))).toBe('0.3.0');
  });
});

describe('inside the window', () => {
  it('never loads the preview back end', async () => {
    const p = await page({ backend: twoAccounts() });
    await p.locator('.nav', { hasText: 'Disco' }).click();
    expect(served().filter((path) => path.startsWith('/assets/mock-'))).toEqual([]);
    expect((await rawCalls(p)).every((c) => c.doc === 'doc-test')).toBe(true);
  });
});

describe('a desktop window, not a browser', () => {
  it('opens no menu on a right click outside text fields', async () => {
    const p = await page({ backend: twoAccounts() });
    await p.evaluate(() => {
      const field = document.createElement('input');
      field.type = 'text';
      field.id = 'field';
      document.querySelector('.content')!.append(field);
      const seen: boolean[] = [];
      (window as unknown as { __menus: boolean[] }).__menus = seen;
      window.addEventListener('contextmenu', (e) => seen.push(e.defaultPrevented));
    });
    await p.locator('.nav', { hasText: 'Anexos' }).click({ button: 'right' });
    await p.locator('.topbar h1').click({ button: 'right' });
    await p.locator('.footer').click({ button: 'right' });
    await p.locator('#field').click({ button: 'right' });
    const menus = await p.evaluate(() => (window as unknown as { __menus: boolean[] }).__menus);
    expect(menus).toEqual([true, true, true, false]); // refused, refused, refused, the field's own
  });

  it.each([
    ['dark', 'rgb(157, 176, 255)'],
    ['light', 'rgb(43, 75, 255)'],
  ])('shows keyboard focus on a button in the %s theme as its own ring', async (theme, colour) => {
    const p = await page({ backend: twoAccounts(), storage: { 'molvara-theme': theme } });
    await p.keyboard.press('Tab');
    const ring = await p.evaluate(() => {
      const s = getComputedStyle(document.activeElement!);
      return [document.activeElement!.tagName, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
    });
    expect(ring).toEqual(['BUTTON', 'solid', '2px', colour, '2px']);
  });
});

describe('the theme button', () => {
  it('names the theme a press gives, in the theme on show, while the pointer stays on it', async () => {
    const p = await page({ backend: backend() });
    const button = p.locator('.topbar .icon-btn');
    await button.hover();
    const tip = () =>
      button.evaluate((b) => {
        const s = getComputedStyle(b, '::after');
        return [s.content, s.visibility, s.backgroundColor, s.color];
      });
    await expect.poll(tip).toEqual(['"Tema claro"', 'visible', 'rgb(17, 25, 39)', 'rgb(232, 237, 247)']);
    await button.click();
    await expect.poll(tip).toEqual(['"Tema escuro"', 'visible', 'rgb(255, 255, 255)', 'rgb(14, 23, 38)']);
  });
});
