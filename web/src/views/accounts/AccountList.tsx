// The accounts on record, with their quota and last reading, and the actions of each.
import { Fragment } from 'react';
import type { Account } from '../../api/records';
import { formatBytes, formatDateTime, percentOf } from '../../format';
import { Icon, TableHead, type Column } from '../../widgets';
import { ACCOUNT_KIND_LABELS } from './addFlow';

const COLUMNS: Column[] = ['Conta', 'Tipo', 'Servidor', ['Cota', 'num'], ['Última leitura', 'num'], ''];

export function quotaText(a: Account): string {
  if (!a.quotaLimit) return '—';
  const used = a.quotaUsed ?? 0;
  return `${formatBytes(used)} de ${formatBytes(a.quotaLimit)} · ${percentOf(used, a.quotaLimit)}%`;
}

export function AccountList({
  accounts,
  testing,
  onScan,
  onTest,
  onRemove,
}: {
  accounts: Account[];
  testing: ReadonlySet<string>;
  onScan: (a: Account) => void;
  onTest: (a: Account) => void;
  onRemove: (a: Account) => void;
}) {
  if (!accounts.length) return <p className="muted">Nenhuma conta ainda.</p>;
  return (
    <div className="table-wrap">
      <table>
        <TableHead columns={COLUMNS} />
        <tbody>
          {accounts.map((a) => (
            <tr key={a.id}>
              <td>
                <b>{a.label}</b>
                <div className="mono muted">{a.username}</div>
              </td>
              <td>
                <span className="chip">{ACCOUNT_KIND_LABELS[a.kind] ?? a.kind}</span>
              </td>
              <td className="mono muted">{a.host}</td>
              <td className="num">
                {quotaText(a)
                  .split(' · ')
                  .map((piece, i) => (
                    <Fragment key={i}>
                      {i > 0 && ' · '}
                      <span className="nowrap">{piece}</span>
                    </Fragment>
                  ))}
              </td>
              <td className="num">{a.lastScan ? formatDateTime(a.lastScan) : '—'}</td>
              <td>
                <div className="row-actions">
                  <button className="btn small" onClick={() => onScan(a)}>
                    <Icon name="refresh" />
                    Ler agora
                  </button>
                  <button className="btn small" disabled={testing.has(a.id)} onClick={() => onTest(a)}>
                    Testar
                  </button>
                  <button className="btn small danger" onClick={() => onRemove(a)}>
                    Remover
                  </button>
                </div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
