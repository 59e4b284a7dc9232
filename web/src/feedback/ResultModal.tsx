// The report of a finished run of mail: what was handled, what failed, what it freed, what still
// waits in the server's Trash, the files it saved and each error.
import type { RunResult } from '../api/records';
import { revealInFinder } from '../api/shell';
import { formatBytes, formatCount } from '../format';
import { Icon } from '../widgets/Icon';
import { Facts } from './Facts';
import { Modal } from './Modal';

export function ResultModal({ r, onClose }: { r: RunResult; onClose: () => void }) {
  const title = r.failed === 0 ? 'Concluído' : 'Concluído com falhas';
  return (
    <Modal onClose={onClose} label={title}>
      <h2>{title}</h2>
      <Facts
        items={[
          [formatCount(r.ok), 'tratados'],
          [formatCount(r.failed), 'falharam (nada mudou neles)'],
          [formatBytes(r.freed), 'libertados já'],
        ]}
      />
      {r.inTrash > 0 && (
        <div className="warn">
          <b>{formatBytes(r.inTrash)}</b> foram para o Lixo do servidor e ainda contam na cota. Use{' '}
          <b>Libertar agora</b> no Painel para os apagar de vez (há cópia .eml de cada um).
        </div>
      )}
      {r.savedFiles.length > 0 && (
        <div className="row">
          <span className="muted" style={{ fontSize: 13 }}>
            {formatCount(r.savedFiles.length)} ficheiros guardados.
          </span>
          <button
            type="button"
            className="btn small"
            onClick={() => void revealInFinder(r.savedFiles[0]).catch(() => {})}
          >
            <Icon name="reveal" />
            Mostrar na pasta
          </button>
        </div>
      )}
      {r.errors.length > 0 && (
        <div className="table-wrap errors" style={{ maxHeight: 220, padding: 12, fontSize: 12 }}>
          {r.errors.map((e, i) => (
            <div key={i} className="selectable" style={{ marginBottom: 6 }}>
              {e}
            </div>
          ))}
        </div>
      )}
      <div className="row end">
        <button type="button" className="btn primary" onClick={onClose}>
          Fechar
        </button>
      </div>
    </Modal>
  );
}
