import { useState } from 'react';
import type { ArchiveMode, ArchivePlan, NamedTotal } from '../../api/records';
import { ConfirmWordField, DialogActions, Facts, Modal, type PlanDialogProps } from '../../feedback';
import { formatBytes, formatCount } from '../../format';

const SIZE_CAPTIONS: Record<ArchiveMode, string> = {
  export_and_trash: 'a libertar',
  export_only: 'a copiar',
  server_folder: 'a mover',
};

function Totals({ head, rows }: { head: string; rows: NamedTotal[] }) {
  return (
    <div className="table-wrap" style={{ maxHeight: 200 }}>
      <table>
        <thead>
          <tr>
            <th>{head}</th>
            <th className="right">E-mails</th>
            <th className="right">Tamanho</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.name}>
              <td>{r.name}</td>
              <td className="right num">{formatCount(r.count)}</td>
              <td className="right num">{formatBytes(r.size)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function ArchivePlanModal({ plan, running, onRun, onClose }: PlanDialogProps<ArchivePlan>) {
  const [ready, setReady] = useState(false);
  const needWord = plan.mode !== 'export_only' && plan.messages > 0;
  return (
    <Modal label="Plano de arquivo" onClose={onClose}>
      <h2>Plano de arquivo</h2>
      <Facts
        items={[
          [formatCount(plan.messages), 'e-mails'],
          [formatBytes(plan.size), SIZE_CAPTIONS[plan.mode]],
          [formatCount(plan.byYear.length), 'anos'],
        ]}
      />
      {plan.warnings.map((w, i) => (
        <div key={i} className="warn">
          {w}
        </div>
      ))}
      <div className="grid two">
        <Totals head="Ano" rows={plan.byYear} />
        <Totals head="Pasta" rows={plan.byFolder} />
      </div>
      <ConfirmWordField needWord={needWord} word="ARQUIVAR" onReady={setReady} />
      <DialogActions
        running={running}
        ready={ready && plan.messages > 0}
        label="Arquivar"
        busyLabel="A arquivar…"
        onRun={onRun}
        onClose={onClose}
      />
    </Modal>
  );
}
