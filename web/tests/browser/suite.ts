// One browser and one server for a test file, and its pages: each test's pages may raise no
// script error.
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect, inject } from 'vitest';
import { launch, open, serve, type PageOptions } from './harness';

export function pageSuite() {
  let browser: Browser;
  let site: Awaited<ReturnType<typeof serve>>;
  const opened: { close(): Promise<void> }[] = [];
  let pageErrors: string[][] = [];

  beforeAll(async () => {
    browser = await launch();
    site = await serve(inject('dist'));
  });
  afterAll(async () => {
    for (const c of opened) await c.close();
    await browser?.close();
    site?.server.close();
  });
  afterEach(() => {
    expect(pageErrors.flat()).toEqual([]);
    pageErrors = [];
  });

  return {
    async page(o: PageOptions): Promise<Page> {
      const { context, page, errors } = await open(browser, site.url, o);
      opened.push(context);
      pageErrors.push(errors);
      return page;
    },
    served: () => site.served,
  };
}
