// Back ends for the fake-bridge pages: fixed answers, plus code of the test's own for the
// commands it follows (given the command, its arguments and a state object kept in the page).
import { NOW_SECONDS } from './harness';

export const PATHS = {
  dataDir: '/home/ana/.local/share/Pentrove Molvara Mail',
  backupDir: '/home/ana/Documentos/Molvara Mail/Cópias de segurança',
  attachmentsDir: '/home/ana/Documentos/Molvara Mail/Anexos',
  archiveDir: '/home/ana/Documentos/Molvara Mail/Arquivo',
  homeDir: '/home/ana',
  platform: 'linux x86_64',
  version: '0.2.4',
  buildTs: 1790000000,
};

const account = (id: string, label: string, extra: object) => ({
  id,
  label,
  kind: 'imap',
  host: 'imap.empresa.com.br',
  port: 993,
  username: `${id}@empresa.com.br`,
  createdAt: 0,
  lastScan: null,
  quotaUsed: null,
  quotaLimit: null,
  ...extra,
});

export const TWO_ACCOUNTS = [
  // 90 % of its quota, read an hour ago
  account('a1', 'Comercial', { lastScan: NOW_SECONDS - 3600, quotaUsed: 9_000_000_000, quotaLimit: 10_000_000_000 }),
  // no quota known, read ten hours ago
  account('a2', 'Financeiro', { lastScan: NOW_SECONDS - 36_000 }),
];

export const VOLUME = { path: '/', name: 'Sistema', total: 500_000_000_000, free: 40_000_000_000, coveredBy: null };

export function backend(answers: Record<string, unknown> = {}, code = '') {
  const data = { app_paths: PATHS, list_accounts: [], disk_volumes: [VOLUME], check_update: null, 'shell:notification_granted': true, ...answers };
  return `(cmd, args, state) => {
    const data = ${JSON.stringify(data)};
    ${code}
    if (cmd in data) return data[cmd];
    if (cmd === 'cancel_job' || cmd === 'force_quit' || cmd.startsWith('shell:')) return null;
    throw 'Command ' + cmd + ' not found';
  }`;
}
