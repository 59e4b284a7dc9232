import { describe, expect, it } from 'vitest';
import type { DiskNode, DiskReport, DupGroup, FileEntry, PathCheck } from '../../api/records';
import { needsWord } from './DiskCleanModal';
import { isMacLike } from './DiskView';
import { extraCopies, planClean } from './keep';
import { csvRows, sortNodes, treeRows, visibleRows } from './model';
import type { SelectionRow as Row } from '../../widgets/selection';
import { rowClick, type Clicks, type Key } from '../../widgets/selection/model';

const file = (path: string, modified: number | null, size = 10): FileEntry => ({ path, modified, size, isDir: false });
const group = (...files: FileEntry[]): DupGroup => ({ size: 10, wasted: 10 * (files.length - 1), files, wastedApprox: false });
const node = (name: string, size: number, extra: Partial<DiskNode> = {}): DiskNode => ({
  path: `/r/${name}`,
  name,
  isDir: true,
  size,
  alloc: size,
  files: 1,
  dirs: 0,
  modified: null,
  hasChildren: true,
  ...extra,
});

describe('the copies of duplicate groups', () => {
  const g1 = group(file('/a', 300), file('/b', null), file('/c', 100));
  const g2 = group(file('/x', null), file('/y', null));
  const g3 = group(file('/f/k', 50), file('/m', 60), file('/n', 70));

  it('selects every copy but the oldest, a missing date counting as the oldest, ties in group order', () => {
    expect(extraCopies([g1, g2]).map((f) => f.path)).toEqual(['/c', '/a', '/y']);
  });

  it.each([
    ['extra copies: the oldest stays', ['/a', '/c'], { plain: [], copies: ['/a', '/c'], keep: ['/b'] }],
    ['the oldest picked by hand: the oldest copy not going stays', ['/b', '/a'], { plain: [], copies: ['/b', '/a'], keep: ['/c'] }],
    ['every copy of a group: the oldest is named and the back end refuses', ['/a', '/b', '/c'], { plain: [], copies: ['/a', '/b', '/c'], keep: ['/b'] }],
    ['two groups and another file', ['/q', '/y', '/a'], { plain: ['/q'], copies: ['/y', '/a'], keep: ['/x', '/b'] }],
    // A copy inside a folder that goes is going too, whichever call takes the folder.
    ['a copy inside a folder that goes: the oldest copy outside stays', ['/f', '/n'], { plain: ['/f'], copies: ['/n'], keep: ['/m'] }],
    ['every copy going, one inside a folder: a copy named itself is named, and the back end refuses', ['/f', '/n', '/m'], { plain: ['/f'], copies: ['/n', '/m'], keep: ['/m'] }],
    ['a folder whose name only begins like the copy’s folder', ['/f/k2', '/n'], { plain: ['/f/k2'], copies: ['/n'], keep: ['/f/k'] }],
  ])('%s', (_, paths, want) => {
    const plan = planClean(paths, [g1, g2, g3]);
    expect({ plain: plan.plain, copies: plan.copies, keep: plan.keep }).toEqual(want);
  });

  it('keeps no copy that an earlier step of the same clean took', () => {
    // The Trash took /c; /b is left for the administrator: /a stays, as the dialog said.
    expect(planClean(['/b'], [g1], ['/b', '/c'])).toMatchObject({ copies: ['/b'], keep: ['/a'] });
  });

  it('is a plain clean without a search', () => {
    expect(planClean(['/a', '/b'], null)).toMatchObject({ plain: ['/a', '/b'], copies: [], keep: [] });
  });
});

describe('the clean dialog asks for the word', () => {
  const check = (size: number, isDir = false, length = size): PathCheck => ({
    path: '/p', size, isDir, needsAdmin: false, protected: null, sizeApprox: false, length,
  });
  it.each([
    ['one reflinked file of 6 GB that gives nothing back', [check(0, false, 6e9)], true],
    ['9 files of 5 000 000 000 bytes in all', Array.from({ length: 9 }, (_, i) => check(i === 0 ? 5e9 - 8 : 1)), false],
    ['9 files of 5 000 000 001 bytes in all', Array.from({ length: 9 }, (_, i) => check(i === 0 ? 5e9 - 7 : 1)), true],
    ['10 small files', Array.from({ length: 10 }, () => check(1)), true],
    ['one empty folder', [check(0, true)], true],
    ['nothing', [], false],
  ])('%s: %s', (_, checks, want) => {
    expect(needsWord(checks)).toBe(want);
  });
});

describe('the platform flag', () => {
  it.each([
    ['linux x86_64', true],
    ['macos arm64', true],
    ['windows x86_64', false],
    [undefined, false],
  ])('%s → %s', (platform, want) => expect(isMacLike(platform)).toBe(want));
});

describe('the tree', () => {
  const a = node('b', 5, { modified: 10 });
  const b = node('á', 9, { modified: null });
  const c = node('c', 5, { modified: 20 });
  it.each([
    ['size', ['á', 'b', 'c']],
    ['modified', ['c', 'b', 'á']],
    ['name', ['á', 'b', 'c']],
  ] as const)('by %s', (key, names) => {
    expect(sortNodes([a, b, c], key).map((n) => n.name)).toEqual(names);
  });

  it('puts the open rows right under their folder, depth first, with their parent size', () => {
    const inner = [node('x', 1, { path: '/r/b/x' }), node('y', 3, { path: '/r/b/y' })];
    const rows = treeRows([a, b], new Map([['/r/b', inner]]), 'size', 100);
    expect(rows.map((r) => [r.node.name, r.depth, r.parentSize])).toEqual([
      ['á', 0, 100],
      ['b', 0, 100],
      ['y', 1, 5],
      ['x', 1, 5],
    ]);
  });
});

const report = (over: Partial<DiskReport> = {}): DiskReport => ({
  root: '/r',
  totalSize: 100,
  totalAlloc: 100,
  totalFiles: 1,
  totalDirs: 1,
  skipped: 0,
  volumeTotal: null,
  volumeFree: null,
  children: [],
  largestFiles: [file('/r/Outlook.pst', 0, 50), file('/r/b.zip', 0, 20), file('/r/OUTLOOK/c.ost', 0, 10)],
  offenders: [],
  extensions: [{ name: 'pst', count: 1, size: 50 }],
  ages: [],
  elapsedMs: 1,
  ...over,
});

describe('the visible rows and the CSV', () => {
  it('filters the largest files in any letter case for the selection, not for the CSV', () => {
    const r = report();
    const rows = visibleRows('files', { report: r, tree: [], dups: null, filter: ' outlook ' });
    expect(rows.map((x: Row) => x.key)).toEqual(['/r/Outlook.pst', '/r/OUTLOOK/c.ost']);
    expect(csvRows('files', r, [], null)).toHaveLength(4);
  });

  it('lists the first 200 duplicate groups and exports them all, numbered from 1', () => {
    const groups = Array.from({ length: 350 }, (_, i) => group(file(`/d/${i}a`, 1), file(`/d/${i}b`, 2)));
    expect(visibleRows('dups', { report: report(), tree: [], dups: groups, filter: '' })).toHaveLength(400);
    expect(extraCopies(groups)).toHaveLength(350);
    const csv = csvRows('dups', report(), [], groups);
    expect(csv[0]).toEqual(['Grupo', 'Caminho', 'Bytes']);
    expect(csv.at(-1)).toEqual([350, '/d/349b', 10]);
  });

  it.each(['offenders', 'map', 'dups', 'tree'] as const)('the %s tab without a search exports the folder', (tab) => {
    const entries = [node('b', 5, { isDir: false, alloc: 8, files: 1, modified: null })];
    expect(csvRows(tab, report(), entries, null)).toEqual([
      ['Nome', 'Caminho', 'Tipo', 'Bytes', 'Em disco', 'Ficheiros', 'Pastas', 'Modificado'],
      ['b', '/r/b', 'ficheiro', 5, 8, 1, 0, '—'],
    ]);
  });
});

describe('selection clicks', () => {
  const clicked = (sel: ReadonlyMap<Key, number>, anchor: number | null, rows: Row[], index: number, e: Clicks) =>
    rowClick({ sel, anchor }, rows, e, index);
  const rows: Row[] = Array.from({ length: 12 }, (_, i) => ({ key: `k${i}`, size: i }));
  const none = { shiftKey: false, metaKey: false, ctrlKey: false };
  const shift = { ...none, shiftKey: true };
  const ctrl = { ...none, ctrlKey: true };
  it('adds a Shift range from the anchor and keeps the anchor', () => {
    let s = clicked(new Map(), null, rows, 7, none);
    s = clicked(s.sel, s.anchor, rows, 3, shift);
    expect([...s.sel.keys()].sort()).toEqual(['k3', 'k4', 'k5', 'k6', 'k7']);
    s = clicked(s.sel, s.anchor, rows, 10, shift);
    expect(s.sel.size).toBe(8);
    expect(s.anchor).toBe(7);
  });
  it('a Shift click with no anchor adds only that row', () => {
    const s = clicked(new Map(), null, rows, 4, shift);
    expect([...s.sel.keys()]).toEqual(['k4']);
    expect(s.anchor).toBeNull();
  });
  it('a Ctrl click on the only selected row empties the selection', () => {
    const s = clicked(new Map([['k2', 2]]), 2, rows, 2, ctrl);
    expect(s.sel.size).toBe(0);
    expect(clicked(new Map([['k2', 2]]), 2, rows, 2, none).sel.size).toBe(1);
  });
});
