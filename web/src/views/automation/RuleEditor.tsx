// The editor of one rule, in a dialog: every change replaces only the keys it names.
import { useState } from 'react';
import type { Account, AppPaths, FolderOption, Rule, RuleParams } from '../../api/records';
import { openDialog } from '../../api/shell';
import { Modal } from '../../feedback';
import { useCommand } from '../../state';
import { AccountSelect, Icon } from '../../widgets';
import { ACTIONS, DEFAULT_STRIP_SIZE, RULE_AGES, SCHEDULE_LABELS, STRIP_SIZES, actionOf, toggledFolder, withAction, type RuleAction } from './rules';

const NO_FOLDERS: FolderOption[] = [];

// A labelled choice; a stored value outside the entries is shown as its own first entry.
function Choice<T extends string | number>({
  label,
  value,
  entries,
  onChange,
  grow = false,
  unknown,
}: {
  label: string;
  value: T;
  entries: readonly (readonly [T, string])[];
  onChange: (v: string) => void;
  grow?: boolean;
  unknown?: string;
}) {
  return (
    <label className={grow ? 'field grow' : 'field'}>
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {unknown !== undefined && !entries.some(([k]) => k === value) && <option value={value}>{unknown}</option>}
        {entries.map(([k, text]) => (
          <option key={k} value={k}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

const RUNS = [
  ['ask', 'Avisar e esperar pela minha confirmação'],
  ['auto', 'Automática (sem perguntar)'],
] as const;

export function RuleEditor({
  initial,
  accounts,
  paths,
  onCancel,
  onSave,
}: {
  initial: Rule;
  accounts: Account[];
  paths: AppPaths | null;
  onCancel: () => void;
  onSave: (r: Rule) => void;
}) {
  const [rule, setRule] = useState(initial);
  const set = (patch: Partial<Rule>) => setRule((r) => ({ ...r, ...patch }));
  const setParams = (patch: Partial<RuleParams>) => setRule((r) => ({ ...r, params: { ...r.params, ...patch } }));
  const p = rule.params;
  const strip = rule.kind === 'strip';

  // The chips follow the account; a failed read keeps the previous ones.
  const folders = useCommand('list_folders', { account: rule.accountId }).data ?? NO_FOLDERS;

  const chooseFolder = () =>
    openDialog({
      directory: true,
      title: 'Pasta de destino (disco externo ou NAS também serve)',
      ...(p.destination ? { defaultPath: p.destination } : {}),
    }).then(
      (path) => path && setParams({ destination: path }),
      () => {},
    );

  return (
    <Modal onClose={onCancel} label={rule.id ? 'Editar regra' : 'Nova regra'}>
      <h3>{rule.id ? 'Editar regra' : 'Nova regra'}</h3>
      <div className="form-col">
        <div className="row">
          <label className="field grow">
            <span>Nome</span>
            <input placeholder="Arquivo mensal" value={rule.name} onChange={(e) => set({ name: e.target.value })} />
          </label>
          <label className="field grow">
            <span>Conta</span>
            <AccountSelect
              accounts={accounts}
              value={rule.accountId}
              onChange={(id) => setRule((r) => ({ ...r, accountId: id, params: { ...r.params, folders: [] } }))}
            />
          </label>
        </div>
        <div className="row">
          <Choice
            label="O que fazer"
            grow
            value={actionOf(rule)}
            entries={ACTIONS}
            // The options are ACTIONS' own.
            onChange={(v) => setRule((r) => withAction(r, v as RuleAction, paths))}
          />
          <Choice
            label="Mais antigos que"
            value={p.olderThanDays}
            entries={RULE_AGES}
            unknown={`${p.olderThanDays} dias`}
            onChange={(v) => setParams({ olderThanDays: Number(v) })}
          />
          {strip && (
            <Choice
              label="Anexos a partir de"
              value={p.minSize ?? DEFAULT_STRIP_SIZE}
              entries={STRIP_SIZES}
              onChange={(v) => setParams({ minSize: Number(v) })}
            />
          )}
        </div>
        {(strip || p.mode !== 'server_folder') && (
          <div className="field">
            <span>{strip ? 'Guardar os anexos em' : 'Guardar o arquivo .eml em'}</span>
            <div className="row">
              <span className="mono selectable grow" style={{ wordBreak: 'break-all' }}>
                {p.destination ?? '—'}
              </span>
              <button className="btn small" onClick={() => void chooseFolder()}>
                <Icon name="folder" />
                Escolher…
              </button>
            </div>
          </div>
        )}
        <div className="field">
          <span>Pastas</span>
          <div className="chips">
            <label className="chip">
              <input type="checkbox" checked={p.folders.length === 0} onChange={() => setParams({ folders: [] })} /> Todas
              (menos Lixo, Spam, Rascunhos)
            </label>
            {folders.map((f) => (
              <label key={f.name} className="chip">
                <input
                  type="checkbox"
                  checked={p.folders.includes(f.name)}
                  onChange={() => setRule((r) => ({ ...r, params: { ...r.params, folders: toggledFolder(r.params.folders, f.name) } }))}
                />{' '}
                {f.label}
              </label>
            ))}
          </div>
        </div>
        <div className="row">
          <Choice
            label="Frequência"
            value={rule.schedule}
            entries={SCHEDULE_LABELS}
            unknown=""
            onChange={(v) => set({ schedule: v })}
          />
          <Choice
            label="Execução"
            grow
            value={rule.auto ? 'auto' : 'ask'}
            entries={RUNS}
            onChange={(v) => set({ auto: v === 'auto' })}
          />
        </div>
        {!strip && p.mode === 'export_and_trash' && (
          <label className="check-row">
            <input type="checkbox" checked={p.purge} onChange={(e) => setParams({ purge: e.target.checked })} />
            <span>
              <b>Libertar já:</b> depois de exportar e confirmar a cópia, apagar de vez do Lixo (só estes e-mails). Sem
              isto, a cota só baixa quando o Zoho esvaziar o Lixo (30 dias).
            </span>
          </label>
        )}
        {rule.auto && (
          <div className="warn">
            Automática: corre sem perguntar. Cada e-mail alterado fica primeiro guardado em .eml e tudo aparece no
            Histórico.
          </div>
        )}
        <div className="row end">
          <button className="btn" onClick={onCancel}>
            Cancelar
          </button>
          <button className="btn primary" onClick={() => onSave(rule)}>
            Guardar regra
          </button>
        </div>
      </div>
    </Modal>
  );
}
