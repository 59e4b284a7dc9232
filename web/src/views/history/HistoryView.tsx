// The operations log, newest first, under the folder of the backup copies.
import type { LogEntry } from '../../api/records';
import { revealInFinder } from '../../api/shell';
import { formatBytes, formatDateTime } from '../../format';
import { useCommand, useSession } from '../../state';
import { Icon } from '../../widgets';

export const LOG_ACTION_LABELS: Partial<Record<LogEntry['action'], string>> = {
  leitura: 'Leitura da caixa',
  'salvar-anexos': 'Anexos guardados',
  'remover-anexos': 'Anexos retirados',
  'e-mail-para-lixo': 'E-mail para o Lixo',
  'arquivar-no-servidor': 'Arquivado no servidor',
  'exportar-e-lixo': 'Exportado e movido para o Lixo',
  exportar: 'Exportado',
  'disco-para-lixo': 'Disco: para o Lixo',
  'conta-adicionada': 'Conta cadastrada',
  'conta-removida': 'Conta removida',
  'libertar-lixo': 'Libertado do Lixo',
  'regra-criada': 'Regra criada',
};

const KEYS = ['log', 'rules', 'accounts'] as const;

export function HistoryView() {
  const { paths } = useSession();
  // A failed read keeps what was shown (the hook keeps its last answer).
  const log = useCommand('list_log', {}, { keys: KEYS }).data ?? [];
  return (
    <>
      {paths && (
        <div className="card row" style={{ justifyContent: 'space-between' }}>
          <div>
            <h2>Cópias de segurança</h2>
            <p className="muted" style={{ fontSize: 13, margin: 0 }}>
              Cada e-mail alterado é guardado aqui, inteiro, em .eml, antes da alteração.
            </p>
            <div className="mono selectable" style={{ marginTop: 6 }}>
              {paths.backupDir}
            </div>
          </div>
          <button type="button" className="btn" onClick={() => void revealInFinder(paths.backupDir).catch(() => {})}>
            <Icon name="reveal" />
            Abrir pasta
          </button>
        </div>
      )}
      <div className="table-wrap">
        <table>
          <thead>
            <tr>
              <th>Quando</th>
              <th>O quê</th>
              <th>Resultado</th>
              <th className="right">Libertado</th>
              <th>Detalhe</th>
            </tr>
          </thead>
          <tbody>
            {log.length === 0 ? (
              <tr>
                <td colSpan={5} className="empty">
                  Ainda nada aconteceu.
                </td>
              </tr>
            ) : (
              log.map((e) => (
                <tr key={e.id}>
                  <td className="num" style={{ whiteSpace: 'nowrap' }}>
                    {formatDateTime(e.ts)}
                  </td>
                  <td style={{ whiteSpace: 'nowrap' }}>{LOG_ACTION_LABELS[e.action] ?? e.action}</td>
                  <td style={{ color: e.ok ? 'var(--ok)' : 'var(--danger)' }}>{e.ok ? 'Concluído' : 'Falhou'}</td>
                  <td className="right num">{e.freed !== 0 ? formatBytes(e.freed) : '—'}</td>
                  <td className="selectable" style={{ fontSize: 12 }}>
                    {e.detail}
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </>
  );
}
