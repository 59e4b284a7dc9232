// The size of mail per year as stacked bars (attachments below, the rest above), or as a table.
import { useState } from 'react';
import type { YearBucket } from '../../api/records';
import { formatBytes, formatCount } from '../../format';
import { axisLabel, CHART, niceCeil, roundedBarPath } from './chart';

const { width, height, left, base, top, plot } = CHART;
const MAX_LABELS = 12;

function Swatch({ color, margin }: { color: string; margin?: boolean }) {
  return (
    <i
      style={{
        display: 'inline-block',
        width: 8,
        height: 8,
        borderRadius: 2,
        background: color,
        marginRight: margin ? 6 : undefined,
      }}
    />
  );
}

export function YearChart({ data, onPick }: { data: YearBucket[]; onPick?: (year: number) => void }) {
  const [hovered, setHovered] = useState<number | null>(null);
  const [table, setTable] = useState(false);
  if (!data.length) return <p className="muted">Sem e-mails lidos ainda.</p>;

  const T = niceCeil(Math.max(1, ...data.map((b) => b.size)));
  const y = (v: number) => base - (v / T) * plot;
  const n = data.length;
  const s = (width - left) / n;
  const w = Math.max(6, Math.min(36, 0.6 * s));
  const cx = (k: number) => left + s * k + s / 2;
  const every = Math.ceil(n / MAX_LABELS);
  const shown = hovered !== null && hovered < n ? data[hovered] : null;

  return (
    <div className="chart" style={{ position: 'relative' }}>
      <div className="row" style={{ justifyContent: 'space-between' }}>
        <div className="legend">
          <span>
            <i style={{ background: 'var(--series-1)' }} />
            Anexos
          </span>
          <span>
            <i style={{ background: 'var(--series-2)' }} />
            Texto e resto do e-mail
          </span>
        </div>
        <button type="button" className="btn small" onClick={() => setTable((t) => !t)}>
          {table ? 'Ver gráfico' : 'Ver tabela'}
        </button>
      </div>
      {table ? (
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                <th>Ano</th>
                <th className="right">E-mails</th>
                <th className="right">Anexos</th>
                <th className="right">Total</th>
              </tr>
            </thead>
            <tbody>
              {data.map((b) => (
                <tr key={b.year}>
                  <td className="num">{b.year}</td>
                  <td className="right num">{formatCount(b.messages)}</td>
                  <td className="right num">{formatBytes(b.attSize)}</td>
                  <td className="right num">{formatBytes(b.size)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : (
        <>
          <svg viewBox={`0 0 ${width} ${height}`} role="img" aria-label="Espaço ocupado por ano de envio">
            <g className="grid">
              {[0, T / 4, T / 2, (3 * T) / 4, T].map((v) => (
                <g key={v}>
                  <line x1={left} x2={width} y1={y(v)} y2={y(v)} />
                  <text className="axis" x={48} y={y(v) + 4} textAnchor="end">
                    {axisLabel(v)}
                  </text>
                </g>
              ))}
            </g>
            {data.map((b, k) => {
              const hA = (b.attSize / T) * plot;
              const hR = (Math.max(0, b.size - b.attSize) / T) * plot;
              const gap = hA > 0 && hR > 0 ? 2 : 0;
              const x = cx(k) - w / 2;
              return (
                <g
                  key={b.year}
                  className="year"
                  data-year={b.year}
                  opacity={hovered !== null && hovered !== k ? 0.45 : 1}
                  style={onPick ? { cursor: 'pointer' } : undefined}
                  onPointerEnter={() => setHovered(k)}
                  onPointerLeave={() => setHovered(null)}
                  onClick={onPick ? () => onPick(b.year) : undefined}
                >
                  <rect x={cx(k) - s / 2} y={top} width={s} height={plot} fill="transparent" />
                  {hA > 0 && (
                    <path d={roundedBarPath(x, base - hA, w, hA, hR > 0 ? 0 : 4)} fill="var(--series-1)" />
                  )}
                  {hR > 0 && (
                    <path d={roundedBarPath(x, base - hA - gap - hR, w, Math.max(1, hR), 4)} fill="var(--series-2)" />
                  )}
                  {(n <= MAX_LABELS || k % every === 0 || k === n - 1) && (
                    <text className="axis" x={cx(k)} y={214} textAnchor="middle">
                      {b.year}
                    </text>
                  )}
                </g>
              );
            })}
          </svg>
          {shown && hovered !== null && (
            <div
              className="tooltip"
              style={{ left: `${(cx(hovered) / width) * 100}%`, top: `${(y(shown.size) / height) * 100}%` }}
            >
              <b className="num">{shown.year}</b> · {formatCount(shown.messages)} e-mails
              <br />
              <Swatch color="var(--series-1)" margin />
              Anexos {formatBytes(shown.attSize)}
              <br />
              <Swatch color="var(--series-2)" margin />
              Resto {formatBytes(shown.size - shown.attSize)}
            </div>
          )}
        </>
      )}
    </div>
  );
}
