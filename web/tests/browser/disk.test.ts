// The disk screens: every tab on the preview's report, and against a fake bridge the volume
// list, the clean dialog's stages, the clean of extra copies with the copy each group keeps (and
// what stands when that half of a clean fails), and the CSV export through the save dialog.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { backend, VOLUME } from './backends';
import { calls, pagesOfThisFile, type PageOptions } from './harness';

const pages = pagesOfThisFile();
async function page(o: PageOptions = {}): Promise<Page> {
  const p = await pages.page(o);
  await p.locator('.nav', { hasText: 'Disco' }).click();
  return p;
}
const tab = (p: Page, name: string) => p.getByRole('group', { name: 'Vista' }).getByRole('button', { name, exact: true }).click();

const ROOT = '/home/ana/t';
const entry = (name: string, size: number, isDir = false) => ({
  path: `${ROOT}/${name}`,
  name,
  isDir,
  size,
  alloc: size,
  files: isDir ? 3 : 1,
  dirs: 0,
  modified: 1_790_000_000,
  hasChildren: isDir,
});
const file = (path: string, size: number, modified: number | null) => ({ path, size, modified, isDir: false });
const REPORT = {
  root: ROOT,
  totalSize: 9_000_000,
  totalAlloc: 9_100_000,
  totalFiles: 4,
  totalDirs: 1,
  skipped: 0,
  volumeTotal: null,
  volumeFree: null,
  children: [entry('docs', 6_000_000, true), entry('=cmd|calc.bin', 2_000_000), entry('b.pst', 1_000_000)],
  largestFiles: [file(`${ROOT}/=cmd|calc.bin`, 2_000_000, 1_790_000_000)],
  offenders: [],
  extensions: [{ name: 'bin', count: 1, size: 2_000_000 }],
  ages: [],
  elapsedMs: 1234,
};
const GROUP = {
  size: 1_000_000,
  wasted: 2_000_000,
  files: [file(`${ROOT}/c1`, 1_000_000, 300), file(`${ROOT}/c2`, 1_000_000, 100), file(`${ROOT}/c3`, 1_000_000, 200)],
  wastedApprox: true, // compressed storage: what the copies hold on the disk is estimated
};
// Checks as the back end gives them: the folder protected when its name says so, a file of
// another user when its name begins with "root-".
const CHECKS = `
  if (cmd === 'disk_check') return args.paths.map((path) => ({
    path, size: 1000000, isDir: path.endsWith('docs'),
    needsAdmin: path.includes('root-') || path.endsWith('.pst'),
    protected: path.endsWith('/sys') ? 'sistema operativo' : null, sizeApprox: false, length: 1000000 }));
  if (cmd === 'disk_node') return { ...${JSON.stringify(entry('t', 9_000_000, true))}, path: args.path };
  if (cmd === 'disk_children') return [];`;

describe('the disk view', () => {
  it('shows every tab of the preview report', async () => {
    const p = await page();
    await expect.poll(() => p.locator('.vol').count()).toBe(3);
    await p.getByRole('button', { name: 'Analisar todo o computador' }).click();
    await p.locator('.tree-row').first().waitFor();
    expect(await p.locator('.kpi .label').allTextContents()).toEqual(['Tamanho', 'Ficheiros', 'Disco ocupado', 'Análise']);
    expect(await p.locator('.kpi').last().locator('.value').textContent()).toBe('18.4 s');
    expect(await p.locator('.tree-row').count()).toBe(10);
    await expect.poll(() => p.locator('.tree-row').allTextContents()).toContainEqual(expect.stringContaining('relat\uFFFDrio antigo.pdf'));
    await p.getByRole('button', { name: 'Abrir' }).first().click();
    await expect.poll(() => p.locator('.tree-row').count()).toBe(16);
    await tab(p, 'Mapa');
    expect(await p.locator('.treemap > div').count()).toBe(10);
    await p.locator('.treemap > div', { hasText: 'Documents' }).click();
    await expect.poll(() => p.locator('.crumbs button').allTextContents()).toEqual(['/', 'home', 'demo', 'Documents']);
    await tab(p, 'Tipos');
    expect(await p.locator('tbody tr td:first-child').first().textContent()).toBe('.pst');
    await tab(p, 'Idade');
    expect(await p.locator('.warn').last().textContent()).toContain('mais de 2 anos');
    await tab(p, 'Maiores ficheiros');
    await p.getByPlaceholder('Filtrar por nome ou caminho…').fill('2015');
    expect(await p.locator('tbody tr').count()).toBe(4);
    await tab(p, 'Duplicados');
    await p.getByRole('button', { name: 'Procurar duplicados' }).click();
    await p.getByRole('button', { name: 'Selecionar cópias a mais (manter a mais antiga)' }).click();
    expect(await p.locator('.actionbar b').textContent()).toBe('4 selecionados');
    await tab(p, 'Ofensores');
    expect(await p.locator('details[open] summary b').allTextContents()).toEqual(['Ficheiros de dados do Outlook (PST/OST/OLM)']);
    await p.locator('summary', { hasText: 'Lixo' }).click();
    await p.getByRole('button', { name: 'Esvaziar o Lixo do sistema' }).click();
    const empty = p.getByRole('button', { name: 'Esvaziar', exact: true });
    expect(await empty.isDisabled()).toBe(true);
    await p.getByRole('dialog').locator('input').fill(' esvaziar ');
    expect(await empty.isDisabled()).toBe(false);
    await p.keyboard.press('Escape');
    expect(await p.getByRole('dialog').count()).toBe(0);
  });

  it('cleans through the dialog: protected left out, the word, the administrator step, the summary', async () => {
    const code = `${CHECKS}
      if (cmd === 'disk_trash') return { freed: 2000000, done: 2, needsAdmin: args.paths.filter((x) => x.endsWith('.pst')), errors: [], freedApprox: false };
      if (cmd === 'disk_admin_delete') {
        state.admin = (state.admin ?? 0) + 1;
        if (state.admin === 1) throw 'cancelado: a senha de administrador não foi dada';
        return { freed: 1000000, done: 1, needsAdmin: [], errors: [], freedApprox: true };
      }`;
    const p = await page({ backend: backend({ disk_scan: { ...REPORT, children: [...REPORT.children, entry('sys', 5, true)] }, 'shell:open_dialog': ROOT }, code) });
    await p.getByRole('button', { name: 'Escolher pasta…' }).click();
    await p.locator('.tree-row').first().waitFor();
    await p.getByRole('checkbox', { name: 'Selecionar todos deste nível' }).check();
    await p.getByRole('button', { name: 'Enviar para o Lixo…' }).click();
    const dialog = p.getByRole('dialog');
    await expect.poll(() => dialog.locator('.facts').textContent()).toContain('3itens');
    expect(await dialog.locator('.warn').first().textContent()).toContain('1 protegidos ficam de fora');
    expect(await dialog.textContent()).toContain('(janela do sistema)');
    expect(await dialog.textContent()).toContain('Ficheiros do Outlook:');
    const send = dialog.getByRole('button', { name: 'Enviar para o Lixo' });
    expect(await send.isDisabled()).toBe(true); // a folder: the word is asked
    await p.keyboard.press('Escape'); // closes the dialog, keeps the selection
    expect(await dialog.count()).toBe(0);
    expect(await p.locator('.actionbar b').textContent()).toBe('4 selecionados');
    await p.getByRole('button', { name: 'Enviar para o Lixo…' }).click();
    await expect.poll(() => dialog.locator('.facts').textContent()).toContain('3itens');
    await dialog.locator('input').fill('lixo');
    await send.click();
    await dialog.getByRole('button', { name: 'Apagar como administrador…' }).waitFor();
    expect(await dialog.textContent()).toContain('Pastas protegidas pelo sistema continuam intocáveis.');
    await dialog.getByRole('button', { name: 'Apagar como administrador…' }).click();
    await expect.poll(() => dialog.locator('.warn').first().textContent()).toBe('cancelado: a senha de administrador não foi dada');
    await dialog.getByRole('button', { name: 'Apagar como administrador…' }).click();
    await expect.poll(() => dialog.locator('h2').textContent()).toBe('Limpeza concluída');
    // One step's figure an estimate: so is the sum.
    expect(await dialog.locator('.facts').textContent()).toBe('3itens limposcerca de 3,0 MBlibertados0não tratados');
    await expect.poll(() => p.locator('.toast').textContent()).toBe('Limpeza concluída · cerca de 3,0 MB');
    const sent = (await calls(p)).filter((c) => c.cmd === 'disk_trash' || c.cmd === 'disk_admin_delete');
    expect(sent).toEqual([
      { cmd: 'disk_trash', args: { paths: [`${ROOT}/docs`, `${ROOT}/=cmd|calc.bin`, `${ROOT}/b.pst`], keep: null, confirmed: true } },
      { cmd: 'disk_admin_delete', args: { paths: [`${ROOT}/b.pst`], keep: null, confirmed: true } },
      { cmd: 'disk_admin_delete', args: { paths: [`${ROOT}/b.pst`], keep: null, confirmed: true } },
    ]);
    await dialog.getByRole('button', { name: 'Fechar' }).click();
    expect(await p.locator('.actionbar').count()).toBe(0);
  });

  it('cleans extra copies with the copy each group keeps, shown beside them', async () => {
    const code = `${CHECKS}
      if (cmd === 'disk_trash') return { freed: 2000000, done: 2, needsAdmin: [], errors: [], freedApprox: false };`;
    const p = await page({ backend: backend({ disk_scan: REPORT, disk_duplicates: [GROUP], 'shell:open_dialog': ROOT }, code) });
    await p.getByRole('button', { name: 'Só uma pasta…' }).click();
    await tab(p, 'Duplicados');
    await p.getByRole('button', { name: 'Procurar duplicados' }).click();
    // The size a file manager shows, and beside it what the copies hold on the disk, an estimate.
    expect(await p.locator('.dup-group thead').textContent()).toBe('3 cópias · 1,0 MB cadacerca de 2,0 MB a mais');
    await p.getByRole('button', { name: 'Selecionar cópias a mais (manter a mais antiga)' }).click();
    await p.getByRole('button', { name: 'Enviar para o Lixo…' }).click();
    const dialog = p.getByRole('dialog');
    await expect.poll(() => dialog.locator('.keeps').allTextContents()).toEqual([`fica: ${ROOT}/c2`, `fica: ${ROOT}/c2`]);
    await dialog.getByRole('button', { name: 'Enviar para o Lixo' }).click();
    await expect.poll(() => dialog.locator('h2').textContent()).toBe('Limpeza concluída');
    expect((await calls(p)).find((c) => c.cmd === 'disk_trash')?.args).toEqual({
      paths: [`${ROOT}/c3`, `${ROOT}/c1`],
      keep: [`${ROOT}/c2`],
      confirmed: true,
    });
  });

  it('a clean whose copies are refused after its other items went shows what went, and counts it', async () => {
    const refusal = 'a cópia que fica mudou desde a procura; nada foi apagado';
    const code = `${CHECKS}
      if (cmd === 'disk_trash') {
        if (args.keep) throw ${JSON.stringify(refusal)};
        return { freed: 3000000, done: 3, needsAdmin: [], errors: [], freedApprox: false };
      }`;
    const p = await page({ backend: backend({ disk_scan: REPORT, disk_duplicates: [GROUP], 'shell:open_dialog': ROOT }, code) });
    await p.getByRole('button', { name: 'Só uma pasta…' }).click();
    await p.locator('.tree-row').first().waitFor();
    await p.getByRole('checkbox', { name: 'Selecionar todos deste nível' }).check();
    await tab(p, 'Duplicados');
    await p.getByRole('button', { name: 'Procurar duplicados' }).click();
    await p.getByRole('button', { name: 'Selecionar cópias a mais (manter a mais antiga)' }).click();
    expect(await p.locator('.actionbar b').textContent()).toBe('5 selecionados');
    await p.getByRole('button', { name: 'Enviar para o Lixo…' }).click();
    const dialog = p.getByRole('dialog');
    await dialog.locator('input').fill('lixo');
    await dialog.getByRole('button', { name: 'Enviar para o Lixo' }).click();
    await expect.poll(() => dialog.locator('h2').textContent()).toBe('Limpeza concluída');
    expect(await dialog.locator('.facts').textContent()).toBe('3itens limpos3,0 MBlibertados2não tratados');
    expect(await dialog.locator('.warn').textContent()).toBe(refusal);
    expect(await dialog.locator('.mono.muted').allTextContents()).toEqual([`${ROOT}/c3: ${refusal}`, `${ROOT}/c1: ${refusal}`]);
    expect(await dialog.getByRole('button', { name: 'Enviar para o Lixo' }).count()).toBe(0); // nothing offered again
    await expect.poll(() => p.locator('.toast').textContent()).toBe('Limpeza concluída · 3,0 MB');
    expect((await calls(p)).filter((c) => c.cmd === 'disk_trash').map((c) => c.args)).toEqual([
      { paths: [`${ROOT}/docs`, `${ROOT}/=cmd|calc.bin`, `${ROOT}/b.pst`], keep: null, confirmed: true },
      { paths: [`${ROOT}/c3`, `${ROOT}/c1`], keep: [`${ROOT}/c2`], confirmed: true },
    ]);
  });

  it('says which volume shows a folder of another', async () => {
    const view = { path: '/media/ana/vista', name: 'vista', total: 1e9, free: 5e8, coveredBy: '/' };
    const p = await page({ backend: backend({ disk_volumes: [VOLUME, view] }) });
    await expect.poll(() => p.locator('.vol .covered').allTextContents()).toEqual([
      'Mostra uma pasta que já está em Sistema: fica fora de "Analisar todo o computador".',
    ]);
  });

  it('writes the CSV through the save dialog, formulas as text', async () => {
    const code = `${CHECKS}
      if (cmd === 'shell:save_dialog') { state.save = args; return '/home/ana/out.csv'; }`;
    const p = await page({ backend: backend({ disk_scan: REPORT, 'shell:open_dialog': ROOT, write_text_file: null }, code) });
    await p.getByRole('button', { name: 'Só uma pasta…' }).click();
    await tab(p, 'Maiores ficheiros');
    await p.getByRole('button', { name: 'Exportar CSV' }).click();
    await expect.poll(() => p.locator('.toast').textContent()).toBe('Exportado.');
    const all = await calls(p);
    expect(all.find((c) => c.cmd === 'shell:save_dialog')?.args).toEqual({
      title: 'Exportar para CSV (abre no Excel)',
      defaultPath: 'molvara-disco-files.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    expect(all.find((c) => c.cmd === 'write_text_file')?.args).toEqual({
      path: '/home/ana/out.csv',
      content: `Caminho;Bytes;Modificado\n${ROOT}/=cmd|calc.bin;2000000;21/09/2026`,
    });
    await tab(p, 'Árvore');
    await p.getByRole('button', { name: 'Exportar CSV' }).click();
    await expect.poll(async () => (await calls(p)).filter((c) => c.cmd === 'write_text_file').length).toBe(2);
    const tree = (await calls(p)).filter((c) => c.cmd === 'write_text_file')[1].args as { content: string };
    expect(tree.content.split('\n')[2]).toBe(`'=cmd|calc.bin;${ROOT}/=cmd|calc.bin;ficheiro;2000000;2000000;1;0;21/09/2026`);
  });
});
