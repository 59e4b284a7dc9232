import type { Progress } from '../api/records';
import { formatCount, percentOf } from '../format';

export function progressLabel(p: Pick<Progress, 'job'>): string {
  switch (p.job) {
    case 'scan':
      return 'A ler a caixa de correio';
    case 'disk':
      return 'A analisar o disco';
    case 'dups':
      return 'A procurar duplicados';
    case 'archive':
      return 'A arquivar';
    case 'purge':
      return 'A libertar o Lixo';
    default:
      return 'A tratar anexos';
  }
}

// "{done} de {total}", or "{done} ficheiros" for a disk scan that counts no total, else empty.
export function progressCounts(p: Progress): string {
  if (p.total !== 0) return `${formatCount(p.done)} de ${formatCount(p.total)}`;
  if (p.job === 'disk') return `${formatCount(p.done)} ficheiros`;
  return '';
}

export const progressPct = (p: Progress) => (p.total > 0 ? percentOf(p.done, p.total) : 0);

export const isRunning = (p: Progress | null | undefined): p is Progress => !!p && !p.last;
