// The preview's mail: the index's rows, the dashboard, the attachments, the log, the Trash and the rules.
import type { ArgsOf } from '../commands';
import type {
  ArchivePlan,
  AttachmentItem,
  AttachmentPage,
  AttachmentQuery,
  Dashboard,
  FolderOption,
  LogEntry,
  Plan,
  Rule,
  TrashSummary,
} from '../records';
import { BACKUP_DIR, G, series, type Answers } from './sample';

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

const LOG: LogEntry[] = [
  {
    id: 7,
    ts: 1794000000,
    accountId: 'a1',
    action: 'remover-anexos',
    ok: true,
    freed: 182_000_000,
    detail: 'Contabilidade · INBOX · Fotos obra · Fotos obra.zip · 182.0 MB',
  },
  // The history view's sample: one of each kind a user meets first, a failure among them.
  { id: 6, ts: 1793990000, accountId: 'a1', action: 'exportar-e-lixo', ok: true, freed: 2_410_000_000, detail: 'Contabilidade · 3.120 e-mails antes de 01/01/2023' },
  { id: 5, ts: 1793980000, accountId: 'a2', action: 'leitura', ok: false, freed: 0, detail: 'Direção: imap.zoho.eu: a ligação foi recusada' },
  { id: 4, ts: 1793970000, accountId: null, action: 'disco-admin', ok: true, freed: 640_000_000, detail: '/var/cache/velho (2 itens)' },
  { id: 3, ts: 1793960000, accountId: 'a1', action: 'libertar-lixo', ok: true, freed: 1_100_000_000, detail: 'Contabilidade · 212 e-mails apagados do Lixo' },
  { id: 2, ts: 1793950000, accountId: 'a1', action: 'leitura', ok: true, freed: 0, detail: 'Contabilidade: 48.213 e-mails em 14 pastas' },
  { id: 1, ts: 1793940000, accountId: 'a1', action: 'conta-adicionada', ok: true, freed: 0, detail: 'Contabilidade (imap.zoho.eu)' },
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

// The archive plan of the sample mailbox: what the chosen folders hold before the day.
function planArchive(a: ArgsOf<'plan_archive'>): ArchivePlan {
  const folders = a.folders.map((name, t) => ({ name: name === 'Sent' ? 'Enviados' : name, count: 1_400 - 300 * t, size: Math.round((3.2 - 0.6 * t) * G) }));
  const messages = folders.reduce((s, f) => s + f.count, 0);
  const size = folders.reduce((s, f) => s + f.size, 0);
  const years = Math.max(1, Math.min(7, new Date(a.before * 1000).getUTCFullYear() - 2018));
  return {
    mode: a.mode,
    messages,
    size,
    byFolder: folders,
    byYear: series(years, (t) => ({ name: String(2018 + t), count: Math.round(messages / years), size: Math.round(size / years) })),
    destination: a.destination ?? null,
    warnings: a.mode === 'server_folder' ? ['Mover para uma pasta do servidor arruma, mas não liberta cota.'] : [],
  };
}

export const MAIL: Answers = {
  plan_archive: planArchive,
  dashboard: () => DASHBOARD,
  list_folders: (): FolderOption[] =>
    FOLDERS.map((name, t) => ({ name, label: name === 'Sent' ? 'Enviados' : name, count: 9_000 - 1_500 * t, size: (12 - 2 * t) * G })),
  query_attachments: (a) => queryAttachments(a.query),
  plan_attachments: planAttachments,
  list_log: () => LOG,
  trash_summary: () => TRASH,
  list_rules: () => RULES,
};
