// The disk view's interface time in Chromium: opening a folder of 10,000 children (its tree,
// then its map) and switching tabs, on the real back end's answers for the disk benchmark's tree
// (recorded from the real window by scan_window.py), minus the fake bridge's own time for them,
// measured in the same run. Prints "name: value unit" lines.
import { createServer } from 'node:http';
import { readFileSync, statSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

// playwright-core is the interface's own test dependency: run from web/.
const { chromium } = createRequire(join(process.cwd(), 'package.json'))('playwright-core');

const dist = process.argv[2];
const recorded = readFileSync(process.argv[3], 'utf8');
const WIDE = JSON.parse(recorded).disk_scan.root + '/wide';
const RUNS = Number(process.env.MOLVARA_BENCH_RUNS ?? 7);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const server = createServer((req, res) => {
  let file = join(dist, normalize(decodeURIComponent(req.url.split('?')[0])));
  try {
    if (!file.startsWith(dist) || !statSync(file).isFile()) file = join(dist, 'index.html');
  } catch {
    file = join(dist, 'index.html');
  }
  res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

// The bridge answers with the recorded answers (as text each time, as the shell does); each
// answer's own time is recorded so that the interface time is what is left.
const bridge = `
  const recorded = ${recorded};
  const report = recorded.disk_scan;
  const ROOT = report.root;
  const answers = { app_paths: { dataDir: '/d', backupDir: '/d', attachmentsDir: '/d', archiveDir: '/d',
      homeDir: ROOT, platform: 'linux x86_64', version: '0', buildTs: 0 },
    list_accounts: [], disk_volumes: [], check_update: null, 'shell:open_dialog': ROOT, disk_scan: report };
  window.__commandMs = 0;
  const q = (css) => document.querySelector(css);
  window.__bench = {
    click: (css) => q(css).click(),
    tab: (label) => [...document.querySelectorAll('[aria-label="Vista"] button')].find((b) => b.textContent === label).click(),
    checks: {
      tree: () => q('.tree-row'),
      atRoot: () => document.querySelectorAll('.crumbs button').length === 1 && q('.tree-row'),
      inBig: () => document.querySelectorAll('.crumbs button').length === 2 && q('.tree-row'),
      fullMap: () => document.querySelectorAll('.treemap > div').length === 160,
      files: () => q('.table-wrap tbody tr'),
      bars: () => q('.pbar'),
    },
  };
  Object.defineProperty(window, '__molvaraDoc', { value: 'bench' });
  window.webkit = { messageHandlers: { molvara: { postMessage(msg) {
    const t0 = performance.now();
    let v = answers[msg.cmd];
    if (msg.cmd === 'disk_node' || msg.cmd === 'disk_children') v = recorded[msg.cmd][msg.args.path] ?? null;
    if (msg.cmd === 'disk_children' && v === null) v = [];
    const reply = molvaraBridge.answer(v);
    window.__commandMs += performance.now() - t0;
    return reply;
  } } } };`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-dev-shm-usage'] });
const page = await (await browser.newContext({ viewport: { width: 1360, height: 860 } })).newPage();
await page.addInitScript({ path: fileURLToPath(new URL('../../tests/shell/bridge_client.js', import.meta.url)) });
await page.addInitScript({ content: bridge });
await page.goto(url);
await page.locator('.shell[data-ready="true"]').waitFor();
await page.locator('.nav', { hasText: 'Disco' }).click();
await page.getByRole('button', { name: 'Só uma pasta…' }).click();
await page.locator('.tree-row').first().waitFor();

// From the action to the next painted frame after the check holds, and the commands' own time
// in between. Actions and checks are named: the page's policy runs no text as code.
const timed = (action, arg, ready) =>
  page.evaluate(
    ([action, arg, ready]) =>
      new Promise((resolve) => {
        const b = window.__bench;
        window.__commandMs = 0;
        const t0 = performance.now();
        b[action](arg);
        const poll = () => {
          if (!b.checks[ready]()) return requestAnimationFrame(poll);
          requestAnimationFrame(() => setTimeout(() => resolve([performance.now() - t0, window.__commandMs])));
        };
        poll();
      }),
    [action, arg, ready],
  );
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const open = [];
const command = [];
const switching = [];
for (let run = 0; run < RUNS; run++) {
  await timed('tab', 'Árvore', 'tree');
  await timed('click', '.crumbs button', 'atRoot');
  const [treeMs, treeCmd] = await timed('click', 'a[title="Entrar em ' + WIDE + '"]', 'inBig');
  const [mapMs, mapCmd] = await timed('tab', 'Mapa', 'fullMap');
  open.push(treeMs - treeCmd + mapMs - mapCmd);
  command.push(treeCmd + mapCmd);
  let worst = 0;
  for (const [label, ready] of [
    ['Árvore', 'tree'],
    ['Maiores ficheiros', 'files'],
    ['Tipos', 'bars'],
    ['Mapa', 'fullMap'],
  ]) {
    const [ms, cmd] = await timed('tab', label, ready);
    worst = Math.max(worst, ms - cmd);
  }
  switching.push(worst);
}
console.log(`disk_folder_open_command_ms: ${median(command).toFixed(1)} ms`);
console.log(`disk_folder_open_ui_ms: ${median(open).toFixed(1)} ms`);
console.log(`disk_tab_switch_ui_ms: ${median(switching).toFixed(1)} ms`);
await browser.close();
server.close();
