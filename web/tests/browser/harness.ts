// The page in Debian's chromium (never a downloaded browser), served on 127.0.0.1 under the
// program's policy, with pt-BR, a fixed zone and clock, and reduced motion.
import { readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect, inject } from 'vitest';

export const CHROMIUM = '/usr/bin/chromium';
// The program's policy, with the page's own origin for the bridge.
export const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; connect-src 'self'";
// 2026-11-06 21:20 UTC: a fixed "now" that the sample accounts are measured against.
export const NOW_SECONDS = 1794000000;
export const TIME_ZONE = 'America/Sao_Paulo';
// How the shell replies, shared with every script that speaks to the window from outside.
export const BRIDGE_CLIENT = fileURLToPath(new URL('../../../tests/shell/bridge_client.js', import.meta.url));

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
};

export function serve(dist: string): Promise<{ url: string; server: Server; served: string[] }> {
  const served: string[] = [];
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent((req.url ?? '/').split('?')[0]));
    let file = join(dist, path);
    try {
      if (!file.startsWith(dist) || !statSync(file).isFile()) file = join(dist, 'index.html');
    } catch {
      file = join(dist, 'index.html');
    }
    served.push(path);
    const headers: Record<string, string> = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = POLICY;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`, server, served }),
    ),
  );
}

export function launch(): Promise<Browser> {
  // As root chromium needs --no-sandbox; a small /dev/shm (containers) must not crash it.
  return chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-dev-shm-usage'] });
}

export interface PageOptions {
  // The source of a function (cmd, args, state) => answer run for every command; it may throw
  // a text (the back end's error) or answer a promise. Without it the page has no bridge.
  backend?: string;
  viewport?: { width: number; height: number };
  storage?: Record<string, string>;
  // Waits for the frame to be ready (its accounts and folders loaded) before answering.
  ready?: boolean;
  // A script of the test's own, run before the page's.
  init?: string;
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  errors: string[];
}

// The bridge object the desktop shell injects, answered by the test's back end; every call is
// recorded in window.__calls.
function fakeBridge(backend: string) {
  return `
    window.__calls = [];
    window.__state = {};
    const backend = (${backend});
    Object.defineProperty(window, '__molvaraDoc', { value: 'doc-test' });
    const { answer, refuse } = molvaraBridge;
    window.webkit = { messageHandlers: { molvara: { postMessage(msg) {
      window.__calls.push({ cmd: msg.cmd, args: msg.args, doc: msg.doc });
      return Promise.resolve()
        .then(() => backend(msg.cmd, msg.args, window.__state))
        .then(answer, (e) => refuse(typeof e === 'string' ? e : e.message));
    } } } };`;
}

export async function open(browser: Browser, url: string, o: PageOptions = {}): Promise<Opened> {
  const context = await browser.newContext({
    locale: 'pt-BR',
    timezoneId: TIME_ZONE,
    reducedMotion: 'reduce',
    viewport: o.viewport ?? { width: 1360, height: 860 },
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.clock.install({ time: NOW_SECONDS * 1000 });
  if (o.storage)
    await page.addInitScript((s) => {
      for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
    }, o.storage);
  if (o.backend !== undefined) {
    await page.addInitScript({ path: BRIDGE_CLIENT });
    await page.addInitScript({ content: fakeBridge(o.backend) });
  }
  if (o.init) await page.addInitScript({ content: o.init });
  await page.goto(url);
  await page.locator(o.ready === false ? '.shell' : '.shell[data-ready="true"]').waitFor();
  return { context, page, errors };
}

interface Call {
  cmd: string;
  args: unknown;
  doc: string;
}
export const rawCalls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: Call[] }).__calls);
export const calls = async (page: Page) => (await rawCalls(page)).map(({ cmd, args }) => ({ cmd, args }));

export const emit = (page: Page, event: string, payload: unknown = null) =>
  page.evaluate(([e, p]) => window.__molvaraEmit!(e as string, p), [event, payload] as const);

// Screenshots for looking at the screens, when asked for (SHOTS=folder).
export async function shot(p: Page, name: string) {
  const dir = process.env.SHOTS;
  if (!dir) return;
  for (const theme of ['dark', 'light']) {
    await p.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await p.screenshot({ path: `${dir}/${name}-${theme}.png`, fullPage: true });
  }
  await p.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
}

// The pages of one test file: the browser and the built page served for the whole file, each
// page's context closed at the end, and no script error allowed on any page a test opened.
export function pagesOfThisFile() {
  let browser: Browser;
  let site: Awaited<ReturnType<typeof serve>>;
  const opened: BrowserContext[] = [];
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
  const page = async (o: PageOptions = {}): Promise<Page> => {
    const { context, page, errors } = await open(browser, site.url, o);
    opened.push(context);
    pageErrors.push(errors);
    return page;
  };
  return { page, served: () => site.served };
}
