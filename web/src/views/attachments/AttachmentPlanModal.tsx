// The plan of an attachment action, reviewed before anything changes: what it touches, where the
// copies go, its warnings, the largest items and, from 20 messages, a typed word.
import { useState } from 'react';
import type { AttachmentAction, Plan } from '../../api/records';
import { ConfirmWordField, DialogActions, Facts, Modal, type PlanDialogProps } from '../../feedback';
import { formatBytes, formatCount } from '../../format';

export const PLAN_LABELS: Record<AttachmentAction, { title: string; run: string }> = {
  save: { title: 'Guardar anexos numa pasta', run: 'Guardar' },
  strip: { title: 'Retirar anexos dos e-mails', run: 'Retirar anexos' },
  trash_message: { title: 'Mover e-mails para o Lixo', run: 'Mover para o Lixo' },
};
const WORDS: Record<AttachmentAction, string | null> = { save: null, strip: 'RETIRAR', trash_message: 'LIXO' };
export const WORD_FROM_MESSAGES = 20;

export function planWord(plan: Plan): string | null {
  const word = WORDS[plan.action];
  return word && plan.messages >= WORD_FROM_MESSAGES ? word : null;
}

export function AttachmentPlanModal({ plan, running, onRun, onClose }: PlanDialogProps<Plan>) {
  const [ready, setReady] = useState(false);
  const labels = PLAN_LABELS[plan.action];
  const word = planWord(plan);
  return (
    <Modal label={labels.title} onClose={onClose}>
      <h2>{labels.title}</h2>
      <Facts
        items={[
          [formatCount(plan.attachments), 'anexos'],
          [formatCount(plan.messages), 'e-mails'],
          [formatBytes(plan.size), plan.freesServer ? 'a libertar no servidor' : 'a copiar'],
        ]}
      />
      <div style={{ fontSize: 13 }}>
        <div>
          <span className="muted">Contas:</span> {plan.accounts.join(', ')}
        </div>
        {plan.destination && (
          <div>
            <span className="muted">Anexos vão para:</span> <span className="mono selectable">{plan.destination}</span>
          </div>
        )}
        {plan.action !== 'save' && (
          <div>
            <span className="muted">Cópia .eml de cada e-mail original em:</span>{' '}
            <span className="mono selectable">{plan.backupDir}</span>
          </div>
        )}
      </div>
      {plan.warnings.map((w, i) => (
        <div key={i} className="warn">
          {w}
        </div>
      ))}
      <div className="table-wrap" style={{ maxHeight: 220 }}>
        <table>
          <thead>
            <tr>
              <th>Maiores</th>
              <th className="right">Tamanho</th>
              <th>Assunto</th>
            </tr>
          </thead>
          <tbody>
            {plan.sample.map((a) => (
              <tr key={a.id}>
                <td className="ellip" title={a.filename}>
                  {a.filename}
                </td>
                <td className="right num">{formatBytes(a.size)}</td>
                <td className="ellip" title={a.subject ?? undefined}>
                  {a.subject ?? ''}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <ConfirmWordField needWord={word !== null} word={word ?? ''} onReady={setReady} />
      <DialogActions running={running} ready={ready} label={labels.run} busyLabel="A trabalhar…" onRun={onRun} onClose={onClose} />
    </Modal>
  );
}
