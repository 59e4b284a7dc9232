// The preview back end: fixed sample data for showing the screens in an ordinary browser. It
// answers read commands only, remembers nothing and refuses everything else. Each answer is
// typed by the command contract.
import type { AnswerOf, ArgsOf, CommandName } from './commands';
import type {
  Account,
  AppPaths,
  AttachmentItem,
  AttachmentPage,
  AttachmentQuery,
  Dashboard,
  Detection,
  DiskNode,
  DiskReport,
  DupGroup,
  FolderOption,
  LocalAccount,
  LogEntry,
  Plan,
  Rule,
  TrashSummary,
  Volume,
} from './records';

const G = 1e9;
const SENDERS = [
  'contabilidade@fornecedor-alfa.com.br',
  'faturas@energia-sul.com.br',
  'rh@cliente-horizonte.com.br',
  'documentos@banco-atlas.com.br',
  'projetos@arquitetura-linha.com.br',
  'nao-responda@seguros-prisma.com.br',
];
const FILES = [
  'Balancete 2023.pdf',
  'Fotos obra.zip',
  'Contrato assinado.pdf',
  'IRS anexos.pdf',
  'Apresentação Q4.pptx',
  'Folha salarial.xlsx',
  'Digitalização.tif',
  'Reunião.mp4',
];
const FOLDERS = ['INBOX', 'Sent', 'Clientes/2023', 'Fornecedores'];
const BACKUP_DIR = '~/Documents/Molvara Mail/Cópias de segurança';
const HOME = '/home/demo';

const ROWS: AttachmentItem[] = Array.from({ length: 640 }, (_, i) => {
  const filename = FILES[i % 8];
  return {
    id: i + 1,
    accountId: 'a1',
    accountLabel: i % 3 === 0 ? 'Direção' : 'Contabilidade',
    folder: FOLDERS[i % 4],
    uid: 1000 + i,
    part: '2',
    filename,
    mime: 'application/pdf',
    size: Math.round(((i * 7919) % 1000 / 1000) ** 3 * 38_000_000 + 40_000),
    inline: i % 17 === 0,
    subject: `${filename.split('.')[0]} — envio ${i}`,
    fromName: null,
    fromAddr: SENDERS[i % 6],
    date: 1546300800 + ((i * 104729) % 220_000_000),
  };
});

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

const series = <T>(n: number, f: (t: number) => T) => Array.from({ length: n }, (_, t) => f(t));
const DASHBOARD: Dashboard = {
  accounts: 2,
  folders: 14,
  messages: 48_213,
  messagesSize: 47_410_000_000,
  attachments: 21_904,
  attachmentsSize: 39_820_000_000,
  messagesWithAtt: 15_377,
  oldest: 1388534400,
  newest: 1794000000,
  byYear: series(9, (t) => ({
    year: 2018 + t,
    messages: 2000 + 900 * t,
    size: Math.round((1.2 + 1.1 * t) * G),
    attSize: Math.round((0.9 + 0.95 * t) * G),
  })),
  topSenders: SENDERS.map((name, t) => ({ name, count: 900 - 120 * t, size: Math.round((9 - 1.3 * t) * G) })),
  topTypes: ['pdf', 'zip', 'jpg', 'mp4', 'xlsx', 'docx'].map((name, t) => ({
    name,
    count: 8000 - 1100 * t,
    size: Math.round((14 - 2.2 * t) * G),
  })),
  topFolders: ['INBOX', 'Enviados', 'Clientes/2023', 'Fornecedores', 'Arquivo'].map((name, t) => ({
    name,
    count: 20_000 - 3_500 * t,
    size: (21 - 4 * t) * G,
  })),
  freedTotal: 3_240_000_000,
  quotaUsed: 96_400_000_000,
  quotaLimit: 107_374_182_400,
  serverMessages: 114_212,
};

function node(name: string, size: number, isDir = true, parent = HOME): DiskNode {
  return {
    path: `${parent}/${name}`,
    name,
    isDir,
    size,
    alloc: Math.round(size * 1.02),
    files: isDir ? Math.round(size / 300_000) : 1,
    dirs: isDir ? Math.round(size / 9_000_000) : 0,
    modified: 1_790_000_000 - Math.round(size / 1_000_000) * 4_000,
    hasChildren: isDir,
  };
}
const HOME_CHILDREN: [string, number, boolean][] = [
  ['.local', 168 * G, true],
  ['Documents', 92 * G, true],
  ['projects', 71 * G, true],
  ['Downloads', 48 * G, true],
  ['Videos', 22 * G, true],
  ['Pictures', 9 * G, true],
  ['Desktop', 4 * G, true],
  ['Outlook-2019.pst', 21 * G, false],
  ['backup.zip', 3.2 * G, false],
];

const bucket = (name: string, count: number, size: number) => ({ name, count, size });
const DISK_REPORT: DiskReport = {
  root: HOME,
  totalSize: 412 * G,
  totalAlloc: 418 * G,
  totalFiles: 1_284_551,
  totalDirs: 211_040,
  skipped: 312,
  volumeTotal: 994 * G,
  volumeFree: 61 * G,
  children: HOME_CHILDREN.map(([n, s, d]) => node(n, s, d)),
  largestFiles: series(40, (t) => ({
    size: Math.round((9 * G) / (t + 1)),
    path: `${HOME}/Documents/Outlook/arquivo-${2015 + (t % 10)}-${t}.pst`,
    modified: 1_700_000_000 - 3_000_000 * t,
    isDir: false,
  })),
  offenders: [
    {
      kind: 'outlook',
      label: 'Ficheiros de dados do Outlook (PST/OST/OLM)',
      hint: 'OST é cache da caixa no servidor e reconstrói-se; PST é arquivo local: mova para um disco de arquivo em vez de apagar.',
      size: 38 * G,
      count: 6,
      paths: [
        { size: 21 * G, path: `${HOME}/Outlook-2019.pst`, modified: 1_600_000_000, isDir: false },
        { size: 11 * G, path: `${HOME}/Documents/Outlook/caixa.ost`, modified: 1_790_000_000, isDir: false },
      ],
    },
    {
      kind: 'devcache',
      label: 'Dependências de desenvolvimento',
      hint: 'node_modules, target, .gradle, Pods: recriam-se com um build.',
      size: 26 * G,
      count: 412_000,
      paths: [],
    },
  ],
  extensions: [
    bucket('pst', 3, 38 * G),
    bucket('mp4', 54, 22 * G),
    bucket('zip', 120, 14 * G),
    bucket('iso', 18, 9 * G),
    bucket('pdf', 9_120, 6 * G),
    bucket('jpg', 40_210, 5 * G),
    bucket('js', 300_120, 3 * G),
  ],
  ages: [
    bucket('Último mês', 20_000, 40 * G),
    bucket('1 a 6 meses', 60_000, 70 * G),
    bucket('6 a 12 meses', 90_000, 60 * G),
    bucket('1 a 2 anos', 200_000, 90 * G),
    bucket('2 a 5 anos', 400_000, 110 * G),
    bucket('Mais de 5 anos', 500_000, 42 * G),
  ],
  elapsedMs: 18_400,
};

const RULES: Rule[] = [
  {
    id: 'r1',
    name: 'Arquivo mensal',
    accountId: 'a1',
    kind: 'archive',
    params: {
      olderThanDays: 730,
      minSize: null,
      folders: [],
      mode: 'export_and_trash',
      destination: '/media/demo/NAS/Arquivo',
      purge: true,
    },
    schedule: 'monthly',
    auto: true,
    enabled: true,
    lastRun: 1793000000,
    lastResult: '3 120 e-mails · 4,2 GB libertados',
    nextRun: 1795600000,
  },
  {
    id: 'r2',
    name: 'Anexos grandes',
    accountId: 'a2',
    kind: 'strip',
    params: {
      olderThanDays: 365,
      minSize: 10_000_000,
      folders: [],
      mode: null,
      destination: '~/Documents/Molvara Mail/Anexos',
      purge: false,
    },
    schedule: 'weekly',
    auto: false,
    enabled: true,
    lastRun: null,
    lastResult: null,
    nextRun: 1700000000,
  },
];

const SORT_KEYS: Record<string, keyof AttachmentItem> = {
  size: 'size',
  date: 'date',
  filename: 'filename',
  sender: 'fromAddr',
  email: 'accountLabel',
  path: 'folder',
  subject: 'subject',
  type: 'mime',
};

function queryAttachments(q: AttachmentQuery): AttachmentPage {
  const search = (q.search ?? '').toLowerCase();
  const kept = ROWS.filter(
    (r) =>
      (!q.minSize || r.size >= q.minSize) &&
      (!q.before || (r.date ?? 0) < q.before) &&
      (q.includeInline || !r.inline) &&
      (!search || `${r.filename} ${r.subject} ${r.fromAddr}`.toLowerCase().includes(search)) &&
      (!q.folder || q.folder === r.folder),
  );
  const key = SORT_KEYS[q.sort ?? ''];
  if (key) {
    const dir = q.desc ? -1 : 1;
    kept.sort((a, b) => {
      const x = a[key] ?? '';
      const y = b[key] ?? '';
      return (x < y ? -1 : x > y ? 1 : 0) * dir;
    });
  }
  const offset = q.offset ?? 0;
  return {
    total: kept.length,
    totalSize: kept.reduce((s, r) => s + r.size, 0),
    items: kept.slice(offset, offset + (q.limit ?? kept.length)),
  };
}

function planAttachments(a: ArgsOf<'plan_attachments'>): Plan {
  const ids = new Set(a.ids);
  const rows = ROWS.filter((r) => ids.has(r.id));
  const action = a.action;
  return {
    action,
    attachments: rows.length,
    messages: rows.length,
    size: rows.reduce((s, r) => s + r.size, 0),
    freesServer: action !== 'save',
    accounts: ['Contabilidade'],
    backupDir: BACKUP_DIR,
    destination: a.destination ?? null,
    warnings: [
      'Cada e-mail é regravado sem os anexos escolhidos e com uma nota no lugar. O original fica guardado em .eml nas cópias de segurança.',
    ],
    sample: rows.slice(0, 8),
  };
}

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

const LOG: LogEntry[] = [
  {
    id: 1,
    ts: 1794000000,
    accountId: 'a1',
    action: 'remover-anexos',
    ok: true,
    freed: 182_000_000,
    detail: 'Contabilidade · INBOX · Fotos obra · Fotos obra.zip · 182.0 MB',
  },
];

const VOLUMES: Volume[] = [
  { path: '/', name: 'Disco do sistema', total: 994 * G, free: 61 * G },
  { path: '/media/demo/Arquivo', name: 'Arquivo', total: 2e12, free: 1.2e12 },
  { path: HOME, name: 'Pasta pessoal', total: 994 * G, free: 61 * G },
];

const DUPLICATES: DupGroup[] = [
  {
    size: 2.1 * G,
    wasted: 2.1 * G,
    files: [
      { size: 2.1 * G, path: `${HOME}/Downloads/Reunião.mp4`, modified: null, isDir: false },
      { size: 2.1 * G, path: `${HOME}/Videos/Reunião.mp4`, modified: null, isDir: false },
    ],
  },
];

const TRASH: TrashSummary = {
  messages: 1_240,
  size: 6.8 * G,
  accounts: ['Contabilidade'],
  sample: [
    {
      id: 1,
      accountId: 'a1',
      messageId: 'x',
      size: 48_000_000,
      backupPath: '~/Documents/Molvara Mail/Arquivo/Contabilidade/INBOX/2019/123 - Fotos.eml',
      subject: 'Fotos da obra',
      ts: 0,
    },
  ],
};

const LOCAL: LocalAccount[] = [
  { email: 'ana@empresa-exemplo.com.br', app: 'Contas do GNOME', host: 'imappro.zoho.eu' },
  { email: 'ana@empresa-exemplo.com.br', app: 'Thunderbird', host: 'imappro.zoho.eu' },
];

const lastPart = (path: string) => path.split('/').filter(Boolean).pop() ?? '';

type Answers = { [N in CommandName]?: (a: ArgsOf<N>) => AnswerOf<N> };

const ANSWERS: Answers = {
  app_paths: () => PATHS,
  list_accounts: () => ACCOUNTS,
  dashboard: () => DASHBOARD,
  list_folders: (): FolderOption[] =>
    FOLDERS.map((name, t) => ({ name, label: name === 'Sent' ? 'Enviados' : name, count: 9_000 - 1_500 * t, size: (12 - 2 * t) * G })),
  query_attachments: (a) => queryAttachments(a.query),
  plan_attachments: planAttachments,
  list_log: () => LOG,
  disk_scan: () => DISK_REPORT,
  disk_children: (a) => HOME_CHILDREN.slice(0, 6).map(([n, s, d]) => node(n, s / 5, d, a.path)),
  disk_node: (a) => ({ ...node(lastPart(a.path) || 'demo', a.path === HOME ? 412 * G : 30 * G), path: a.path }),
  disk_volumes: () => VOLUMES,
  disk_duplicates: () => DUPLICATES,
  detect_email: (a) => detectEmail(a.email),
  oauth_available: () => ({ microsoft: true, google: true, zoho: true }),
  local_mail_accounts: () => LOCAL,
  get_ms_settings: () => ({ clientId: '', tenant: 'common' }),
  trash_summary: () => TRASH,
  list_rules: () => RULES,
};

// Given the arguments as the client sends them (every key of the command, in its order).
export function mockInvoke(cmd: CommandName, args: Record<string, unknown> = {}): Promise<unknown> {
  return new Promise((resolve, reject) => {
    setTimeout(() => {
      const answer = ANSWERS[cmd] as ((a: Record<string, unknown>) => unknown) | undefined;
      if (!answer) return reject(`demo: ${cmd} não disponível no navegador`);
      try {
        resolve(answer(args));
      } catch (e) {
        reject(e);
      }
    }, 120);
  });
}
