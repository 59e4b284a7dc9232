// The dashboard's figures derived from one Dashboard record, and its suggestions.
import type { AttachmentPage, AttachmentQuery, Dashboard } from '../../api/records';
import { formatCount, percentOf, splitBytes } from '../../format';
import type { Preset } from '../../state';

// Old mail is mail dated before this fixed moment (2025-01-01 00:00:00 UTC), never a span back
// from today.
export const OLD_MAIL_CUTOFF = 1735689600;
export const OLD_YEAR = 2025;
export const LARGE_ATTACHMENT = 10_000_000;

export interface Figures {
  used: number;
  limit: number;
  hasQuota: boolean;
  quotaPct: number;
  attShare: number;
  oldBytes: number;
  oldMessages: number;
  sentFolder: Dashboard['topFolders'][number] | undefined;
  incomplete: boolean;
  attUnit: string;
}

export function figuresOf(d: Dashboard): Figures {
  const used = d.quotaUsed ?? 0;
  const limit = d.quotaLimit ?? 0;
  const hasQuota = limit > 0;
  const oldYears = d.byYear.filter((b) => b.year < OLD_YEAR);
  return {
    used,
    limit,
    hasQuota,
    quotaPct: hasQuota ? percentOf(used, limit) : 0,
    attShare: percentOf(d.attachmentsSize, d.messagesSize),
    oldBytes: oldYears.reduce((s, b) => s + b.size, 0),
    oldMessages: oldYears.reduce((s, b) => s + b.messages, 0),
    sentFolder: d.topFolders.find((f) => /sent|enviad/i.test(f.name)),
    incomplete: d.serverMessages > d.messages + 10,
    attUnit: splitBytes(d.attachmentsSize)[1],
  };
}

// The two pages whose totals the dashboard shows: one item each, only the totals are read.
export function totalsQuery(account: string | null, which: 'large' | 'old'): AttachmentQuery {
  return {
    account,
    search: null,
    folder: null,
    includeInline: false,
    sort: 'size',
    desc: true,
    offset: 0,
    limit: 1,
    minSize: which === 'large' ? LARGE_ATTACHMENT : null,
    before: which === 'old' ? OLD_MAIL_CUTOFF : null,
  };
}

export type Target = { view: 'attachments'; preset: Preset } | { view: 'archive' };

export interface Suggestion {
  title: string;
  body: string;
  size: number;
  action: string;
  go: Target;
}

// In a fixed order, then the largest first; the sort is stable, so equal sizes keep that order.
export function suggestionsOf(
  f: Figures,
  large: AttachmentPage | undefined,
  old: AttachmentPage | undefined,
): Suggestion[] {
  const list: Suggestion[] = [];
  if (large && large.total > 0)
    list.push({
      title: `${formatCount(large.total)} anexos com mais de 10 MB`,
      body: 'Os maiores primeiro. Guarde-os numa pasta do computador e retire-os dos e-mails: o texto fica.',
      size: large.totalSize,
      action: 'Ver anexos grandes',
      go: { view: 'attachments', preset: { minSize: LARGE_ATTACHMENT } },
    });
  if (f.oldBytes > 0)
    list.push({
      title: `${formatCount(f.oldMessages)} e-mails antes de 2025`,
      body: 'Exporte para .eml no computador (ou NAS) e liberte a cota do servidor.',
      size: f.oldBytes,
      action: 'Arquivar por período',
      go: { view: 'archive' },
    });
  if (old && old.total > 0)
    list.push({
      title: `${formatCount(old.total)} anexos antigos (antes de 2025)`,
      body: 'Anexos que provavelmente já estão guardados noutro lado.',
      size: old.totalSize,
      action: 'Ver anexos antigos',
      go: { view: 'attachments', preset: { before: OLD_MAIL_CUTOFF } },
    });
  if (f.sentFolder && f.sentFolder.size > 0)
    list.push({
      title: `Pasta "${f.sentFolder.name}"`,
      body: 'Os anexos que envia também ocupam a cota, uma vez por cada envio.',
      size: f.sentFolder.size,
      action: 'Ver anexos enviados',
      go: { view: 'attachments', preset: { folderLabel: f.sentFolder.name } },
    });
  return list.sort((a, b) => b.size - a.size);
}

// A year of the chart opens the attachments up to the end of that year (UTC).
export const beforeYearAfter = (year: number) => Date.UTC(year + 1, 0, 1) / 1000;
