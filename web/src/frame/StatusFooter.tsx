import { useEffect, useState } from 'react';
import type { Account, AppPaths, Progress } from '../api/records';
import { isRunning } from '../feedback/progressLabel';
import { formatBytes, formatCount, formatDateTime, percentOf } from '../format';
import { useCommand, useDrawn } from '../state';
import { SELECTION_EVENT } from '../widgets/selection';
import type { ViewId } from './nav';

export const VOLUME_REFRESH_MS = 60_000;

function Bar({ pct }: { pct: number }) {
  return (
    <span className="bar">
      <i className={pct >= 90 ? 'hot' : undefined} style={{ width: `${Math.min(100, pct)}%` }} />
    </span>
  );
}

export function StatusFooter({
  accounts,
  progress,
  paths,
  onOpen,
}: {
  accounts: Account[];
  progress: Progress | null;
  paths: AppPaths | null;
  onOpen: (view: ViewId) => void;
}) {
  const [selection, setSelection] = useState({ count: 0, size: 0 });
  // The disk's figure waits for the frame's first drawing; a failed read keeps the last one.
  const volumes = useCommand('disk_volumes', undefined, { enabled: useDrawn(), every: VOLUME_REFRESH_MS });
  const volume = volumes.data?.[0] ?? null;

  useEffect(() => {
    const pick = (e: Event) => {
      const d = (e as CustomEvent<{ count: number; size: number }>).detail;
      if (d) setSelection({ count: d.count, size: d.size });
    };
    window.addEventListener(SELECTION_EVENT, pick);
    return () => window.removeEventListener(SELECTION_EVENT, pick);
  }, []);

  const working = isRunning(progress);
  const used = accounts.reduce((s, a) => s + (a.quotaUsed ?? 0), 0);
  const limit = accounts.reduce((s, a) => s + (a.quotaLimit ?? 0), 0);
  const last = accounts.reduce((m, a) => Math.max(m, a.lastScan ?? 0), 0);
  const quotaPct = limit !== 0 ? percentOf(used, limit) : null;
  const diskPct = volume ? percentOf(volume.total - volume.free, volume.total) : null;
  const n = accounts.length;

  return (
    <footer className="footer" aria-label="Estado">
      <span className="seg-item">
        {working ? (
          <>
            <span className="live-dot" />
            <b>{progress.total !== 0 ? `${percentOf(progress.done, progress.total)}%` : 'a trabalhar'}</b>{' '}
            {progress.detail.slice(0, 48)}
          </>
        ) : (
          <>
            <span className="ok-dot" />
            Pronto
          </>
        )}
      </span>
      <span className="seg-item">
        <button type="button" onClick={() => onOpen('accounts')}>
          {formatCount(n)} {n === 1 ? 'conta' : 'contas'}
        </button>
        {quotaPct !== null && (
          <>
            · cota <b>{formatBytes(used)}</b> de {formatBytes(limit)} <Bar pct={quotaPct} />
          </>
        )}
      </span>
      {last > 0 && <span className="seg-item">última leitura {formatDateTime(last)}</span>}
      {selection.count > 0 && (
        <span className="seg-item">
          seleção <b>{formatCount(selection.count)}</b> · {formatBytes(selection.size)}
        </span>
      )}
      <span className="grow" />
      {volume && diskPct !== null && (
        <span className="seg-item">
          <button type="button" onClick={() => onOpen('disk')}>
            {volume.name}: <b>{formatBytes(volume.free)}</b> livres
          </button>
          <Bar pct={diskPct} />
        </span>
      )}
      <span className="seg-item">
        <button type="button" onClick={() => onOpen('history')}>
          Histórico
        </button>
      </span>
      <span className="seg-item">
        Molvara Mail {paths?.version ?? ''} · {paths?.platform ?? ''}
      </span>
    </footer>
  );
}
