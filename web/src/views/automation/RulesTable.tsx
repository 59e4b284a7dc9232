// The rules, one row each, with their switch and actions.
import type { Account, Rule } from '../../api/records';
import { formatDateTime } from '../../format';
import { TableHead, type Column } from '../../widgets';
import { describeRule, isReady, scheduleLabel } from './rules';

const note = { fontSize: 11.5 };
const COLUMNS: Column[] = ['Ativa', 'Regra', 'Conta', 'Quando', ['Última vez', 'num'], ['Próxima', 'num'], ''];

export function RulesTable({
  rules,
  accounts,
  now,
  onToggle,
  onRun,
  onEdit,
  onDelete,
}: {
  rules: Rule[];
  accounts: Account[];
  now: number; // seconds
  onToggle: (r: Rule) => void;
  onRun: (r: Rule) => void;
  onEdit: (r: Rule) => void;
  onDelete: (r: Rule) => void;
}) {
  const label = (id: string) => accounts.find((a) => a.id === id)?.label ?? '—';
  return (
    <div className="table-wrap">
      <table>
        <TableHead columns={COLUMNS} />
        <tbody>
          {rules.map((r) => (
            <tr key={r.id}>
              <td>
                <input type="checkbox" aria-label={`Ativar ${r.name}`} checked={r.enabled} onChange={() => onToggle(r)} />
              </td>
              <td>
                <b>{r.name}</b>
                <div className="muted" style={note}>
                  {describeRule(r)}
                  {r.params.purge ? ' · liberta já' : ''}
                </div>
              </td>
              <td>{label(r.accountId)}</td>
              <td>
                {scheduleLabel(r.schedule)}
                <div className="muted" style={note}>
                  {r.auto ? 'automática' : 'pede confirmação'}
                </div>
              </td>
              <td className="num">
                {formatDateTime(r.lastRun)}
                <div className="muted" style={{ ...note, fontFamily: 'var(--font-sans)' }}>
                  {r.lastResult ?? ''}
                </div>
              </td>
              <td className="num">
                {isReady(r, now) ? (
                  <b style={{ color: 'var(--molvara)' }}>pronta</b>
                ) : (
                  <span style={{ whiteSpace: 'nowrap' }}>{formatDateTime(r.nextRun)}</span>
                )}
              </td>
              <td>
                <div className="row-actions">
                  <button className="btn small primary" onClick={() => onRun(r)}>
                    Executar agora
                  </button>
                  <button className="btn small" onClick={() => onEdit(r)}>
                    Editar
                  </button>
                  <button className="btn small danger" onClick={() => onDelete(r)}>
                    Apagar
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
