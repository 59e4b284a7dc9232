// Running one rule now, after its description and, for every run that changes the mailbox,
// the typed word.
import { useState } from 'react';
import type { Rule } from '../../api/records';
import { ConfirmWordField, Modal } from '../../feedback';
import { describeRule, runNeedsWord } from './rules';

export function RunDialog({
  rule,
  accountLabel,
  running,
  onCancel,
  onRun,
}: {
  rule: Rule;
  accountLabel: string;
  running: boolean;
  onCancel: () => void;
  onRun: () => void;
}) {
  const [ready, setReady] = useState(false);
  const close = () => {
    if (!running) onCancel();
  };
  return (
    <Modal onClose={close} label={`Executar "${rule.name}"`}>
      <h3>{`Executar "${rule.name}"`}</h3>
      <p style={{ margin: 0 }}>
        {describeRule(rule)}
        {rule.params.purge ? ', e libertar já do Lixo' : ''}. Conta: <b>{accountLabel}</b>.
      </p>
      <div className="warn">
        Primeiro lê a conta para ficar atualizada, depois aplica a regra. Cada e-mail alterado é guardado antes em .eml.
        Para ver exatamente o que entra, use o plano em Arquivo ou Anexos com os mesmos filtros.
      </div>
      <ConfirmWordField needWord={runNeedsWord(rule)} word="EXECUTAR" onReady={setReady} />
      <div className="row end">
        <button className="btn" disabled={running} onClick={close}>
          Cancelar
        </button>
        <button className="btn primary" disabled={running || !ready} onClick={onRun}>
          {running ? 'A executar…' : 'Executar'}
        </button>
      </div>
    </Modal>
  );
}
