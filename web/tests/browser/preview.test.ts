// The page in an ordinary browser: the preview back end answers from its sample data.
import type { Browser } from 'playwright-core';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launch, open, serve } from './harness';

let browser: Browser;
let site: Awaited<ReturnType<typeof serve>>;

beforeAll(async () => {
  browser = await launch();
  site = await serve(inject('dist'));
});
afterAll(async () => {
  await browser?.close();
  site?.server.close();
});

describe('the preview', () => {
  it('shows the sample accounts and refuses what would change something', async () => {
    const { context, page, errors } = await open(browser, site.url);
    expect(await page.locator('.acct b').allTextContents()).toEqual(['Contabilidade', 'Direção']);
    expect(await page.locator('.acct .muted').allTextContents()).toEqual([
      '49,0 GB de 53,7 GB · 91%',
      '47,4 GB de 107 GB · 44%',
    ]);
    const footer = page.locator('.footer');
    await expect.poll(() => footer.textContent()).toContain('Disco do sistema: 61,0 GB livres');
    expect(await footer.textContent()).toContain('Molvara Mail 0.2.0 · demo navegador');
    await page.getByRole('button', { name: 'Ler caixas' }).click();
    await expect.poll(() => page.locator('.toast.err').textContent()).toBe('demo: scan_account não disponível no navegador');
    await page.clock.runFor(16_000); // the update check: nothing outside the window
    expect(await page.locator('.update-banner').count()).toBe(0);
    expect(site.served.filter((path) => path.startsWith('/assets/mock-'))).toHaveLength(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('is a file of its own: none of its sample data is in the main script', () => {
    const assets = readdirSync(join(inject('dist'), 'assets'));
    const main = assets.filter((f) => /^index-.*\.js$/.test(f));
    expect(main).toHaveLength(1);
    expect(assets.filter((f) => f.startsWith('mock-'))).toHaveLength(1);
    const text = readFileSync(join(inject('dist'), 'assets', main[0]), 'utf8');
    expect(text).not.toContain('Balancete 2023.pdf');
    expect(text).not.toContain('demo navegador');
  });
});
