import { describe, expect, it } from 'vitest';
import type { DiskNode } from '../../api/records';
import { crumbsOf, parentOf } from './crumbs';
import { toCsv } from './csv';
import { FILE_COLOR, squarify, treemapColor } from './treemap';

const node = (size: number, i = 0, isDir = false): DiskNode => ({
  path: `/p/${i}`,
  name: `${i}`,
  isDir,
  size,
  alloc: size,
  files: 1,
  dirs: 0,
  modified: null,
  hasChildren: false,
});

describe('squarify', () => {
  const within = 1e-6;
  it.each([
    ['sizes in decreasing order', [500, 300, 120, 50, 20, 9, 1], 800, 400],
    ['equal sizes', [5, 5, 5, 5, 5], 300, 700],
    ['one entry', [42], 640, 420],
    ['many small after a big one', [1e9, ...Array.from({ length: 150 }, (_, i) => 1000 + i)], 1200, 420],
  ])('%s: areas follow the sizes, inside the box, without overlap', (_, sizes, w, h) => {
    const nodes = sizes.map((s, i) => node(s, i));
    const placed = squarify(nodes, w, h);
    expect(placed.map((p) => p.node)).toEqual(nodes);
    const total = sizes.reduce((a, b) => a + b, 0);
    let area = 0;
    for (const p of placed) {
      expect(p.w * p.h).toBeCloseTo((p.node.size / total) * w * h, 3);
      expect(p.x).toBeGreaterThanOrEqual(-within);
      expect(p.y).toBeGreaterThanOrEqual(-within);
      expect(p.x + p.w).toBeLessThanOrEqual(w + within);
      expect(p.y + p.h).toBeLessThanOrEqual(h + within);
      area += p.w * p.h;
    }
    expect(area).toBeCloseTo(w * h, 3);
    for (const a of placed)
      for (const b of placed) {
        if (a === b) continue;
        const overlapW = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
        const overlapH = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
        expect(overlapW <= within || overlapH <= within).toBe(true);
      }
  });

  it('places two equal entries as two squares, the first on the left', () => {
    const [a, b] = squarify([node(1, 0), node(1, 1)], 800, 400);
    expect([a.x, a.y, a.w, a.h]).toEqual([0, 0, 400, 400]);
    expect([b.x, b.y, b.w, b.h]).toEqual([400, 0, 400, 400]);
  });

  it.each([
    ['no entries', [], 800, 400],
    ['only empty entries', [0, 0], 800, 400],
    ['no width', [5], 0, 400],
    ['no height', [5], 800, -1],
  ])('draws nothing for %s', (_, sizes, w, h) => {
    expect(squarify(sizes.map((s, i) => node(s, i)), w, h)).toEqual([]);
  });

  it('skips entries of size 0 and still fills the box', () => {
    const placed = squarify([node(3, 0), node(0, 1), node(1, 2)], 400, 400);
    expect(placed.map((p) => p.node.name)).toEqual(['0', '2']);
    expect(placed.reduce((s, p) => s + p.w * p.h, 0)).toBeCloseTo(160_000, 6);
  });
});

describe('treemapColor', () => {
  it.each([
    [true, 0, 3, 'hsl(38 78% 44%)'],
    [true, 1, 3, 'hsl(38 78% 57%)'],
    [true, 2, 3, 'hsl(38 78% 70%)'],
    [true, 0, 1, 'hsl(38 78% 44%)'],
    [true, 1, 4, `hsl(38 78% ${44 + 26 / 3}%)`],
    [false, 0, 3, FILE_COLOR],
    [false, 5, 0, 'hsl(220 14% 62%)'],
  ])('isDir %s, rank %s of %s: %s', (isDir, rank, count, colour) => {
    expect(treemapColor({ isDir }, rank, count)).toBe(colour);
  });
});

describe('toCsv', () => {
  it.each([
    ['plain cells', [['abc', 12, null, undefined]], 'abc;12;;'],
    ['a semicolon', [['a;b']], '"a;b"'],
    ['a double quote', [['x"y']], '"x""y"'],
    ['a line feed', [['a\nb']], '"a\nb"'],
    ['a carriage return, quoted like a line feed', [['a\rb']], '"a\rb"'],
    ['two rows, no line feed at the end', [['a', 'b'], ['c', 'd']], 'a;b\nc;d'],
    ['a formula', [['=HYPERLINK("http://x","y")']], `"'=HYPERLINK(""http://x"",""y"")"`],
    ['a plus, a minus, an at', [['+1', '-2', '@SUM(A1)']], "'+1;'-2;'@SUM(A1)"],
    ['a tab or a CR in front', [['\tx', '\rx']], `'\tx;"'\rx"`],
    ['a negative number stays a number', [[-5]], '-5'],
    ['a formula sign inside the text', [['a=b', 'x-y']], 'a=b;x-y'],
  ])('%s', (_, rows, text) => {
    expect(toCsv(rows)).toBe(text);
  });

  it('adds no byte-order mark (the file writer does)', () => {
    expect(toCsv([['Nome']]).charCodeAt(0)).toBe('N'.charCodeAt(0));
  });
});

describe('crumbs', () => {
  it.each([
    [
      '::computador',
      '/Users/ana/Documents',
      [
        ['Este computador', '::computador'],
        ['Users', '/Users'],
        ['ana', '/Users/ana'],
        ['Documents', '/Users/ana/Documents'],
      ],
      '/Users/ana',
    ],
    [
      '::computador',
      'C:\\Users',
      [
        ['Este computador', '::computador'],
        ['C:', 'C:\\'],
        ['Users', 'C:\\Users'],
      ],
      'C:\\',
    ],
    [
      '/Users/ana',
      '/Users/ana/Documents/2024',
      [
        ['/Users/ana', '/Users/ana'],
        ['Documents', '/Users/ana/Documents'],
        ['2024', '/Users/ana/Documents/2024'],
      ],
      '/Users/ana/Documents',
    ],
    ['/', '/Users', [['/', '/'], ['Users', '/Users']], '/'],
    ['/home/ana/', '/home/ana/.cache', [['/home/ana/', '/home/ana/'], ['.cache', '/home/ana/.cache']], '/home/ana/'],
    ['/home/ana', '/home/ana', [['/home/ana', '/home/ana']], null],
    ['/home/ana', null, [['/home/ana', '/home/ana']], null],
  ])('root %s, folder %s', (root, current, want, parent) => {
    const crumbs = crumbsOf(root, current);
    expect(crumbs.map((c) => [c.label, c.path])).toEqual(want);
    expect(parentOf(crumbs, root, current)).toBe(parent);
  });
});
