// The attachments view's query: its columns, its sort rules, the day fields in UTC and the
// collecting of every result of a query across pages.
import type { AttachmentQuery } from '../../api/records';
import { readCommand } from '../../state';

export const PAGE_SIZE = 200;
export const QUERY_DELAY_MS = 180;
export const COLLECT_PAGE = 1_000;
export const COLLECT_MAX = 20_000;

export type SortKey = 'filename' | 'size' | 'sender' | 'email' | 'path' | 'subject' | 'date';
export const ATTACHMENT_COLUMNS: { key: SortKey; label: string; right: boolean }[] = [
  { key: 'filename', label: 'Anexo', right: false },
  { key: 'size', label: 'Tamanho', right: true },
  { key: 'sender', label: 'Remetente', right: false },
  { key: 'email', label: 'Conta', right: false },
  { key: 'path', label: 'Pasta', right: false },
  { key: 'subject', label: 'Assunto', right: false },
  { key: 'date', label: 'Data', right: false },
];

// A click on a header: the same column flips; another starts descending for size and date.
export function nextSort(current: { sort: SortKey; desc: boolean }, key: SortKey) {
  if (current.sort === key) return { sort: key, desc: !current.desc };
  return { sort: key, desc: key === 'size' || key === 'date' };
}

export const MIN_SIZES = [
  { label: 'Qualquer tamanho', value: null },
  { label: '≥ 1 MB', value: 1_000_000 },
  { label: '≥ 5 MB', value: 5_000_000 },
  { label: '≥ 10 MB', value: 10_000_000 },
  { label: '≥ 25 MB', value: 25_000_000 },
] as const;

export const BEFORE_2024 = 1704067200;
export const BEFORE_2025 = 1735689600;

// Every result of a query (at most COLLECT_MAX, the first in its order) as selection rows;
// null when a page fails (nothing is then added).
export async function collectResults(query: AttachmentQuery): Promise<{ key: number; size: number }[] | null> {
  const out: { key: number; size: number }[] = [];
  try {
    for (let offset = 0; offset < COLLECT_MAX; offset += COLLECT_PAGE) {
      const page = await readCommand('query_attachments', { query: { ...query, offset, limit: COLLECT_PAGE } });
      for (const item of page.items) out.push({ key: item.id, size: item.size });
      if (offset + COLLECT_PAGE >= page.total) break;
    }
  } catch {
    return null;
  }
  return out;
}
