// The preview's program and accounts: its folders, two accounts, detection and local mail apps.
import type {
  Account,
  AppPaths,
  Detection,
  LocalAccount,
} from '../records';
import { BACKUP_DIR, HOME, type Answers } from './sample';

const PATHS: AppPaths = {
  dataDir: '~/.local/share/Pentrove Molvara Mail',
  backupDir: BACKUP_DIR,
  attachmentsDir: '~/Documents/Molvara Mail/Anexos',
  archiveDir: '~/Documents/Molvara Mail/Arquivo',
  homeDir: HOME,
  platform: 'demo navegador',
  version: '0.2.0',
  buildTs: 1794330000,
};

const account = (id: string, label: string, lastScan: number, quotaUsed: number, quotaLimit: number): Account => ({
  id,
  label,
  kind: 'imap',
  host: 'imappro.zoho.eu',
  port: 993,
  username: `${label === 'Direção' ? 'direcao' : 'contabilidade'}@empresa-exemplo.com.br`,
  createdAt: 0,
  lastScan,
  quotaUsed,
  quotaLimit,
});
const ACCOUNTS: Account[] = [
  account('a1', 'Contabilidade', 1794000000, 49_000_000_000, 53_687_091_200),
  account('a2', 'Direção', 1793900000, 47_400_000_000, 107_374_182_400),
];


function detectEmail(email: string): Detection {
  const domain = email.includes('@') ? email.split('@')[1] : '';
  if (!domain.includes('.')) throw 'Escreva o e-mail completo, por exemplo ana@empresa.com.br';
  if (domain === 'gmail.com')
    return { providerId: 'gmail', host: 'imap.gmail.com', port: 993, source: 'endereço conhecido', confident: true, mx: [] };
  return {
    providerId: 'zoho-eu',
    host: 'imappro.zoho.eu',
    port: 993,
    source: 'servidor de correio do domínio (Zoho)',
    confident: true,
    mx: ['mx.zoho.eu'],
  };
}

const LOCAL: LocalAccount[] = [
  { email: 'ana@empresa-exemplo.com.br', app: 'Contas do GNOME', host: 'imappro.zoho.eu' },
  { email: 'ana@empresa-exemplo.com.br', app: 'Thunderbird', host: 'imappro.zoho.eu' },
];


export const ACCOUNTS_AND_PATHS: Answers = {
  app_paths: () => PATHS,
  list_accounts: () => ACCOUNTS,
  detect_email: (a) => detectEmail(a.email),
  oauth_available: () => ({ microsoft: true, google: true, zoho: true }),
  local_mail_accounts: () => LOCAL,
  get_ms_settings: () => ({ clientId: '', tenant: 'common' }),
};
