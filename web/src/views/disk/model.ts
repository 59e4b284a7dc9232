// The disk view's lists: the tree's order and rows, the rows each tab lets the user select, and
// the rows of each tab's CSV.
import type { DiskNode, DiskReport, DupGroup, FileEntry } from '../../api/records';
import { formatDate } from '../../format';
import type { Cell } from './csv';
import type { SelectionRow as Row, useSelection } from '../../widgets/selection';

export type Selection = ReturnType<typeof useSelection>;

export const DISK_TABS = [
  { id: 'tree', label: 'Árvore' },
  { id: 'map', label: 'Mapa' },
  { id: 'types', label: 'Tipos' },
  { id: 'age', label: 'Idade' },
  { id: 'files', label: 'Maiores ficheiros' },
  { id: 'dups', label: 'Duplicados' },
  { id: 'offenders', label: 'Ofensores' },
] as const;
export type DiskTab = (typeof DISK_TABS)[number]['id'];

export const SORT_KEYS = [
  { key: 'size', label: 'Tamanho' },
  { key: 'alloc', label: 'Em disco' },
  { key: 'files', label: 'Ficheiros' },
  { key: 'dirs', label: 'Pastas' },
  { key: 'modified', label: 'Modificado' },
  { key: 'name', label: 'Nome' },
] as const;
export type SortKey = (typeof SORT_KEYS)[number]['key'];

export const DUP_TABLES = 200;
const collator = new Intl.Collator('pt');

// A stable sort: by name ascending, any other key descending with null as 0.
export function sortNodes(nodes: readonly DiskNode[], key: SortKey): DiskNode[] {
  if (key === 'name') return [...nodes].sort((a, b) => collator.compare(a.name, b.name));
  return [...nodes].sort((a, b) => (b[key] ?? 0) - (a[key] ?? 0));
}

export interface TreeRow {
  node: DiskNode;
  depth: number;
  parentSize: number;
}

// The tree as drawn: each entry followed by the rows opened under it, depth first.
export function treeRows(
  entries: readonly DiskNode[],
  open: ReadonlyMap<string, readonly DiskNode[]>,
  key: SortKey,
  shownSize: number,
): TreeRow[] {
  const out: TreeRow[] = [];
  const walk = (nodes: readonly DiskNode[], depth: number, parentSize: number) => {
    for (const node of sortNodes(nodes, key)) {
      out.push({ node, depth, parentSize });
      const inner = open.get(node.path);
      if (inner) walk(inner, depth + 1, node.size);
    }
  };
  walk(entries, 0, shownSize);
  return out;
}

export const matchesFilter = (path: string, filter: string) => path.toLowerCase().includes(filter.trim().toLowerCase());

const rowOf = (f: { path: string; size: number }): Row => ({ key: f.path, size: f.size });

export interface Lists {
  report: DiskReport;
  tree: readonly TreeRow[];
  dups: readonly DupGroup[] | null;
  filter: string;
}

export function visibleRows(tab: DiskTab, { report, tree, dups, filter }: Lists): Row[] {
  switch (tab) {
    case 'tree':
      return tree.map((r) => rowOf(r.node));
    case 'files':
      return report.largestFiles.filter((f) => matchesFilter(f.path, filter)).map(rowOf);
    case 'dups':
      return (dups ?? []).slice(0, DUP_TABLES).flatMap((g) => g.files.map(rowOf));
    case 'offenders':
      return report.offenders.flatMap((o) => o.paths.map(rowOf));
    default:
      return [];
  }
}

const fileRows = (files: readonly FileEntry[]): Cell[][] => files.map((f) => [f.path, f.size, formatDate(f.modified)]);

export function csvRows(tab: DiskTab, report: DiskReport, entries: readonly DiskNode[], dups: readonly DupGroup[] | null): Cell[][] {
  if (tab === 'types' || tab === 'age') {
    const buckets = tab === 'types' ? report.extensions : report.ages;
    return [[tab === 'types' ? 'Extensão' : 'Idade', 'Ficheiros', 'Bytes'], ...buckets.map((b) => [b.name, b.count, b.size])];
  }
  if (tab === 'files') return [['Caminho', 'Bytes', 'Modificado'], ...fileRows(report.largestFiles)];
  if (tab === 'dups' && dups)
    return [['Grupo', 'Caminho', 'Bytes'], ...dups.flatMap((g, i) => g.files.map((f) => [i + 1, f.path, f.size]))];
  return [
    ['Nome', 'Caminho', 'Tipo', 'Bytes', 'Em disco', 'Ficheiros', 'Pastas', 'Modificado'],
    ...entries.map((n) => [
      n.name,
      n.path,
      n.isDir ? 'pasta' : 'ficheiro',
      n.size,
      n.alloc,
      n.files,
      n.dirs,
      formatDate(n.modified),
    ]),
  ];
}

// The biggest `n` of the rows, for the "join the largest" entries.
export const largest = (rows: readonly Row[], n: number) => [...rows].sort((a, b) => b.size - a.size).slice(0, n);
