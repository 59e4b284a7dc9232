import { describe, expect, it } from 'vitest';
import type { Dashboard } from '../../api/records';
import { axisLabel, niceCeil, roundedBarPath } from './chart';
import { beforeYearAfter, figuresOf, suggestionsOf } from './figures';

describe('year chart helpers', () => {
  it.each([
    [1, 1],
    [1.5e9, 2e9],
    [2.2e9, 2.5e9],
    [3.2e9, 5e9],
    [1e9, 1e9],
    [7.3e9, 1e10],
    [999, 1000],
  ])('niceCeil(%s) is %s', (v, top) => expect(niceCeil(v)).toBe(top));

  it.each([
    [0, '0'],
    [2.5e9, '2,5 GB'],
    [1e10, '10 GB'],
    [1_250_000_000_000, '1.250 GB'],
    [1.25e6, '1,3 MB'],
    [500, '0,5 KB'],
    [999_999, '1.000 KB'],
  ])('axisLabel(%s) is %s', (v, text) => expect(axisLabel(v)).toBe(text));

  it('rounds only the top corners, by at most half the width and the height', () => {
    expect(roundedBarPath(10, 20, 30, 40, 4)).toBe('M10,60 V24 Q10,20 14,20 H36 Q40,20 40,24 V60 Z');
    expect(roundedBarPath(0, 0, 6, 2, 4)).toBe('M0,2 V2 Q0,0 2,0 H4 Q6,0 6,2 V2 Z');
    expect(roundedBarPath(0, 0, 6, 10, 0)).toBe('M0,10 V0 Q0,0 0,0 H6 Q6,0 6,0 V10 Z');
  });
});

const base: Dashboard = {
  accounts: 1,
  folders: 3,
  messages: 100,
  messagesSize: 1000,
  attachments: 10,
  attachmentsSize: 400,
  messagesWithAtt: 8,
  oldest: null,
  newest: null,
  byYear: [
    { year: 2023, messages: 10, size: 300, attSize: 100 },
    { year: 2024, messages: 20, size: 200, attSize: 50 },
    { year: 2025, messages: 70, size: 500, attSize: 250 },
  ],
  topSenders: [],
  topTypes: [],
  topFolders: [
    { name: 'INBOX', count: 50, size: 600 },
    { name: 'Presentes', count: 5, size: 0 },
    { name: 'Itens Enviados', count: 9, size: 200 },
  ],
  freedTotal: 0,
  quotaUsed: null,
  quotaLimit: null,
  serverMessages: 0,
};
const page = (total: number, totalSize: number) => ({ total, totalSize, items: [] });

describe('dashboard figures', () => {
  it.each<[string, Partial<Dashboard>, object]>([
    ['no quota', {}, { hasQuota: false, quotaPct: 0, attShare: 40 }],
    ['a quota of 0', { quotaUsed: 5, quotaLimit: 0 }, { hasQuota: false, quotaPct: 0 }],
    ['89.5 % of the quota counts as 90', { quotaUsed: 895, quotaLimit: 1000 }, { hasQuota: true, quotaPct: 90 }],
    ['old mail is the years before 2025', {}, { oldBytes: 500, oldMessages: 30 }],
    ['no year before 2025', { byYear: [base.byYear[2]] }, { oldBytes: 0, oldMessages: 0 }],
    ['ten more on the server is complete', { serverMessages: 110 }, { incomplete: false }],
    ['eleven more is incomplete', { serverMessages: 111 }, { incomplete: true }],
  ])('%s', (_, change, expected) => expect(figuresOf({ ...base, ...change })).toMatchObject(expected));

  it('takes the first sent folder by name in any case, even one of size 0', () => {
    expect(figuresOf(base).sentFolder?.name).toBe('Presentes');
  });

  it('orders the suggestions by size, ties in the fixed order, the sent folder of size 0 left out', () => {
    const f = figuresOf(base);
    const s = suggestionsOf(f, page(2, 500), page(3, 500));
    expect(s.map((x) => x.action)).toEqual(['Ver anexos grandes', 'Arquivar por período', 'Ver anexos antigos']);
    const withSent = suggestionsOf(figuresOf({ ...base, topFolders: [base.topFolders[2]] }), undefined, page(0, 0));
    expect(withSent.map((x) => [x.title, x.size, x.go])).toEqual([
      ['30 e-mails antes de 2025', 500, { view: 'archive' }],
      ['Pasta "Itens Enviados"', 200, { view: 'attachments', preset: { folderLabel: 'Itens Enviados' } }],
    ]);
  });

  it('a year opens the attachments before the next 1 January, UTC', () => {
    expect(beforeYearAfter(2019)).toBe(1577836800);
  });
});
