// The duplicates and the clutter categories.
import type { DupGroup, Offender } from '../../api/records';
import { formatBytes, formatBytesAbout, formatCount } from '../../format';
import { DUP_TABLES, type Selection } from './model';
import { PathTable, RevealButton, RowBox } from './Tables';

export function DupsTab({
  dups,
  busy,
  sel,
  onSearch,
  onExtra,
  onReveal,
}: {
  dups: readonly DupGroup[] | null;
  busy: boolean;
  sel: Selection;
  onSearch: () => void;
  onExtra: () => void;
  onReveal: (path: string) => void;
}) {
  let offset = 0;
  return (
    <>
      <div className="card">
        <div className="card-head">
          <div>
            <h2>Ficheiros duplicados</h2>
            <div className="sub">
              Compara ficheiros ≥ 1 MB: mesmo tamanho, depois mesmo conteúdo (BLAKE3). Mantenha um de cada grupo.
            </div>
          </div>
          <button className="btn primary" disabled={busy} onClick={onSearch}>
            {dups ? 'Procurar de novo' : 'Procurar duplicados'}
          </button>
        </div>
        {dups && (
          <div className="row">
            <span className="muted grow">
              {formatCount(dups.length)} grupos ·{' '}
              <b style={{ color: 'var(--molvara)' }}>
                {formatBytesAbout(
                  dups.reduce((s, g) => s + g.wasted, 0),
                  dups.some((g) => g.wastedApprox),
                )}
              </b>{' '}
              em cópias a mais
            </span>
            <button className="btn small" onClick={onExtra}>
              Selecionar cópias a mais (manter a mais antiga)
            </button>
          </div>
        )}
      </div>
      {(dups ?? []).slice(0, DUP_TABLES).map((g, gi) => {
        const start = offset;
        offset += g.files.length;
        return (
          <div key={gi} className="table-wrap dup-group">
            <table>
              <thead>
                <tr>
                  <th style={{ width: 30 }} />
                  <th colSpan={2}>
                    {g.files.length} cópias · {formatBytes(g.size)} cada
                  </th>
                  <th className="right" title="o que as cópias a mais ocupam no disco">
                    {formatBytesAbout(g.wasted, g.wastedApprox)} a mais
                  </th>
                </tr>
              </thead>
              <tbody>
                {g.files.map((f, i) => {
                  const on = sel.sel.has(f.path);
                  return (
                    <tr key={f.path} className={on ? 'sel' : undefined} onClick={(e) => sel.rowClick(e, start + i)}>
                      <td>
                        <RowBox path={f.path} on={on} index={start + i} sel={sel} />
                      </td>
                      <td colSpan={2} className="mono ellip selectable" style={{ maxWidth: 820 }} title={f.path}>
                        {f.path}
                      </td>
                      <td className="right">
                        <RevealButton path={f.path} onReveal={onReveal} />
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        );
      })}
    </>
  );
}

export function OffendersTab({
  offenders,
  sel,
  onEmptyTrash,
  onReveal,
}: {
  offenders: readonly Offender[];
  sel: Selection;
  onEmptyTrash: () => void;
  onReveal: (path: string) => void;
}) {
  if (offenders.length === 0) return <p className="muted">Nenhum ofensor conhecido nesta pasta.</p>;
  let offset = 0;
  return (
    <>
      {offenders.map((o) => {
        const start = offset;
        offset += o.paths.length;
        const rows = o.paths.map((p) => ({ key: p.path, size: p.size }));
        const all = rows.length > 0 && rows.every((r) => sel.sel.has(r.key));
        return (
          <details key={o.kind} className="card offender" open={o.kind === 'outlook'}>
            <summary className="row">
              <b className="grow">{o.label}</b>
              <span style={{ color: 'var(--molvara)' }}>
                {formatBytes(o.size)} · {formatCount(o.count)}
              </span>
            </summary>
            <div className="muted" style={{ fontSize: 12, paddingLeft: 16 }}>
              {o.hint}
            </div>
            <div className="row" style={{ margin: '8px 0' }}>
              <button className="btn small" onClick={() => sel.setMany(rows, !all)}>
                {all ? 'Desmarcar todos' : `Selecionar todos (${formatCount(rows.length)})`}
              </button>
              {o.kind === 'trash' && (
                <button className="btn small primary" onClick={onEmptyTrash}>
                  Esvaziar o Lixo do sistema
                </button>
              )}
            </div>
            <PathTable files={o.paths} offset={start} sel={sel} onReveal={onReveal} />
          </details>
        );
      })}
    </>
  );
}
