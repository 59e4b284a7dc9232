import { formatBytes, formatCount } from '../format';

// A named total (a sender, a file type, a folder): any record with these three fits.
interface Row {
  name: string;
  count: number;
  size: number;
}

export function BarList({ rows, empty, onPick }: { rows: Row[]; empty: string; onPick?: (name: string) => void }) {
  if (!rows.length) return <p className="muted">{empty}</p>;
  const scale = Math.max(1, ...rows.map((r) => r.size));
  return (
    <div className="bars">
      {rows.map((r, i) => (
        <div
          key={`${r.name}-${i}`}
          className="bar-row"
          title={`${r.name} · ${formatCount(r.count)} · ${formatBytes(r.size)}`}
          style={onPick ? { cursor: 'pointer' } : undefined}
          onClick={onPick ? () => onPick(r.name) : undefined}
        >
          <div className="bar-line">
            <span className="name selectable">{r.name || '—'}</span>
            <span className="num muted">
              {formatBytes(r.size)} · {formatCount(r.count)}
            </span>
          </div>
          <div className="track">
            <i style={{ width: `${(r.size / scale) * 100}%` }} />
          </div>
        </div>
      ))}
    </div>
  );
}
