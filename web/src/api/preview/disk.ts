// The preview's disk: a scanned home folder, its volumes and one group of duplicates.
import type { DiskNode, DiskReport, DupGroup, FileEntry, PathCheck, Volume } from '../records';
import { G, HOME, series, type Answers } from './sample';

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
  ['relat\uFFFDrio antigo.pdf', 0.4 * G, false], // a name that is not valid UTF-8, as the back end sends it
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
    {
      kind: 'trash',
      label: 'Lixo',
      hint: 'O que já foi para o Lixo ainda ocupa espaço até o esvaziar.',
      size: 7.4 * G,
      count: 1_820,
      paths: [{ size: 7.4 * G, path: `${HOME}/.local/share/Trash`, modified: 1_793_000_000, isDir: true }],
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

const VOLUMES: Volume[] = [
  { path: '/', name: 'Disco do sistema', total: 994 * G, free: 61 * G, coveredBy: null },
  { path: '/media/demo/Arquivo', name: 'Arquivo', total: 2e12, free: 1.2e12, coveredBy: null },
  { path: HOME, name: 'Pasta pessoal', total: 994 * G, free: 61 * G, coveredBy: null },
];

const copy = (size: number, path: string, modified: number | null): FileEntry => ({ size, path, modified, isDir: false });
const DUPLICATES: DupGroup[] = [
  {
    size: 2.1 * G,
    wasted: 2.1 * G,
    files: [
      copy(2.1 * G, `${HOME}/Downloads/Reunião.mp4`, null),
      copy(2.1 * G, `${HOME}/Videos/Reunião.mp4`, null),
    ],
    wastedApprox: false,
  },
  {
    size: 640e6,
    wasted: 1.28 * G,
    files: [
      copy(640e6, `${HOME}/Downloads/ubuntu-24.04.iso`, 1_760_000_000),
      copy(640e6, `${HOME}/Documents/instaladores/ubuntu-24.04.iso`, 1_720_000_000),
      copy(640e6, `${HOME}/Desktop/ubuntu (1).iso`, 1_780_000_000),
    ],
    wastedApprox: false,
  },
  {
    size: 48e6,
    wasted: 15e6,
    files: [
      copy(48e6, `${HOME}/Documents/exportação 2023.csv`, 1_700_000_000),
      copy(48e6, `${HOME}/Downloads/exportação 2023.csv`, 1_705_000_000),
    ],
    wastedApprox: true, // a text file on a compressed disk: what the copy holds there is estimated
  },
];

// What the preview knows of a path: its size in the samples, a system folder protected, another
// user's file needing administrator rights.
const KNOWN = new Map<string, FileEntry>(
  [
    ...HOME_CHILDREN.map(([n, s, d]) => ({ size: s, path: `${HOME}/${n}`, modified: null, isDir: d })),
    ...DUPLICATES.flatMap((g) => g.files),
    ...DISK_REPORT.largestFiles,
    ...DISK_REPORT.offenders.flatMap((o) => o.paths),
  ].map((f) => [f.path, f]),
);
// A copy in a group whose wasted figure is an estimate gives back its share of that figure, also
// an estimate, as the real back end answers for it.
const ESTIMATED = new Map<string, number>(
  DUPLICATES.filter((g) => g.wastedApprox).flatMap((g) =>
    g.files.map((f): [string, number] => [f.path, g.wasted / (g.files.length - 1)]),
  ),
);
function check(path: string): PathCheck {
  const known = KNOWN.get(path);
  const estimated = ESTIMATED.get(path);
  return {
    path,
    size: estimated ?? known?.size ?? 1e6,
    isDir: known?.isDir ?? false,
    needsAdmin: !path.startsWith(`${HOME}/`),
    protected: path === HOME || path.startsWith('/usr') ? 'sistema operativo' : null,
    sizeApprox: estimated !== undefined,
    length: known?.size ?? 1e6,
  };
}

const lastPart = (path: string) => path.split('/').filter(Boolean).pop() ?? '';

export const DISK: Answers = {
  disk_scan: () => DISK_REPORT,
  disk_scan_computer: () => ({ ...DISK_REPORT, root: '/' }),
  disk_children: (a) => HOME_CHILDREN.slice(0, 6).map(([n, s, d]) => node(n, Math.round(s / 15), d, a.path)),
  disk_node: (a) => ({
    ...node(lastPart(a.path) || '/', a.path === HOME || a.path === '/' ? 412 * G : 30 * G),
    path: a.path,
  }),
  disk_volumes: () => VOLUMES,
  disk_duplicates: () => DUPLICATES,
  disk_check: (a) => a.paths.map(check),
};
