// The cleaning rules: the list, the editor, running one now, and starting at login.
import { useEffect, useState } from 'react';
import { call } from '../../api/client';
import type { Rule, RunResult } from '../../api/records';
import { subscribe } from '../../api/shell';
import { ResultModal } from '../../feedback';
import { useAction, useCommand, useJob, useSession, useToasts } from '../../state';
import { Icon } from '../../widgets';
import { LaunchAtLogin } from './LaunchAtLogin';
import { RuleEditor } from './RuleEditor';
import { RulesTable } from './RulesTable';
import { RunDialog } from './RunDialog';
import { newRule } from './rules';

const RULES = ['rules'] as const;

export function AutomationView() {
  const { accounts, paths, reloadAccounts } = useSession();
  const { notify, fail } = useToasts();
  const { changed } = useJob();
  const act = useAction();
  const read = useCommand('list_rules', undefined, { keys: RULES });
  const rules = read.error ? [] : (read.data ?? []);
  const [editing, setEditing] = useState<Rule | null>(null);
  const [toRun, setToRun] = useState<Rule | null>(null);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<RunResult | null>(null);

  const { refresh, reread } = read;
  useEffect(() => {
    // A subscription that cannot be made (outside the window) is of no consequence.
    const end = subscribe('rules-changed', refresh).catch(() => () => {});
    return () => void end.then((f) => f());
  }, [refresh]);

  const save = (rule: Rule) =>
    call('save_rule', { rule }).then(async () => {
      setEditing(null);
      changed('save_rule');
      // The list shows the rule by the time the toast says it is saved.
      await reread().catch(() => {});
      notify('Regra guardada.');
    }, fail);

  // The switch and "Apagar" act at once; a failure is shown like every other action's.
  const toggle = (r: Rule) => act('save_rule', { rule: { ...r, enabled: !r.enabled } });
  const remove = (r: Rule) => act('delete_rule', { id: r.id });

  const run = (r: Rule) => {
    setRunning(true);
    call('run_rule_now', { id: r.id })
      .then((result) => {
        setToRun(null);
        void reloadAccounts();
        changed('run_rule_now');
        setResult(result);
      }, fail)
      .finally(() => setRunning(false));
  };

  const accountLabel = (id: string) => accounts.find((a) => a.id === id)?.label ?? '—';
  return (
    <>
      <div className="card row" style={{ justifyContent: 'space-between', flexWrap: 'nowrap', gap: 16 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <h3>Regras de limpeza</h3>
          <p className="sub" style={{ margin: 0 }}>
            Cada regra lê a conta, aplica-se ao que é antigo e regista tudo no Histórico. Corre enquanto o Molvara está
            aberto (verifica a cada 5 minutos); as regras com confirmação só avisam e esperam por si.
          </p>
        </div>
        <div className="row" style={{ flexWrap: 'nowrap', flex: 'none' }}>
          <LaunchAtLogin />
          <button
            className="btn primary"
            disabled={accounts.length === 0}
            onClick={() => setEditing(newRule(accounts[0].id, paths ? paths.archiveDir : null))}
          >
            <Icon name="plus" />
            Nova regra
          </button>
        </div>
      </div>
      {rules.length === 0 ? (
        <div className="card empty">
          <h3>Ainda sem regras</h3>
          <p>
            {
              'Exemplos: "todos os meses, exportar e libertar e-mails com mais de 2 anos" ou "todas as semanas, retirar anexos maiores que 10 MB de e-mails com mais de 1 ano".'
            }
          </p>
        </div>
      ) : (
        <RulesTable
          rules={rules}
          accounts={accounts}
          now={Math.floor(Date.now() / 1000)}
          onToggle={(r) => void toggle(r)}
          onRun={setToRun}
          onEdit={(r) => setEditing(structuredClone(r))}
          onDelete={(r) => void remove(r)}
        />
      )}
      {editing && (
        <RuleEditor
          initial={editing}
          accounts={accounts}
          paths={paths}
          onCancel={() => setEditing(null)}
          onSave={(r) => void save(r)}
        />
      )}
      {toRun && (
        <RunDialog
          rule={toRun}
          accountLabel={accountLabel(toRun.accountId)}
          running={running}
          onCancel={() => setToRun(null)}
          onRun={() => run(toRun)}
        />
      )}
      {result && <ResultModal r={result} onClose={() => setResult(null)} />}
    </>
  );
}
