// The editor of one rule, in a dialog: every change replaces only the keys it names.
import { useEffect, useState } from 'react';
import { call } from '../../api/client';
import type { Account, AppPaths, FolderOption, Rule, RuleParams } from '../../api/records';
import { openDialog } from '../../api/shell';
import { Modal } from '../../feedback';
import { Icon } from '../../widgets';
import { ACTIONS, DEFAULT_STRIP_SIZE, RULE_AGES, SCHEDULE_LABELS, STRIP_SIZES, actionOf, toggledFolder, withAction } from './rules';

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
  const [folders, setFolders] = useState<FolderOption[]>([]);
  const set = (patch: Partial<Rule>) => setRule((r) => ({ ...r, ...patch }));
  const setParams = (patch: Partial<RuleParams>) => setRule((r) => ({ ...r, params: { ...r.params, ...patch } }));
  const p = rule.params;
  const strip = rule.kind === 'strip';

  // The chips follow the account; a failed read keeps the previous ones.
  useEffect(() => {
    let live = true;
    call('list_folders', { account: rule.accountId }).then(
      (list) => live && setFolders(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [rule.accountId]);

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
            <select
              value={rule.accountId}
              onChange={(e) => setRule((r) => ({ ...r, accountId: e.target.value, params: { ...r.params, folders: [] } }))}
            >
              {accounts.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.label}
                </option>
              ))}
            </select>
          </label>
        </div>
        <div className="row">
          <label className="field grow">
            <span>O que fazer</span>
            <select value={actionOf(rule)} onChange={(e) => setRule((r) => withAction(r, e.target.value, paths))}>
              {ACTIONS.map(([k, label]) => (
                <option key={k} value={k}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Mais antigos que</span>
            <select value={p.olderThanDays} onChange={(e) => setParams({ olderThanDays: Number(e.target.value) })}>
              {!RULE_AGES.some(([d]) => d === p.olderThanDays) && <option value={p.olderThanDays}>{p.olderThanDays} dias</option>}
              {RULE_AGES.map(([d, label]) => (
                <option key={d} value={d}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          {strip && (
            <label className="field">
              <span>Anexos a partir de</span>
              <select value={p.minSize ?? DEFAULT_STRIP_SIZE} onChange={(e) => setParams({ minSize: Number(e.target.value) })}>
                {STRIP_SIZES.map(([n, label]) => (
                  <option key={n} value={n}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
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
          <label className="field">
            <span>Frequência</span>
            <select value={rule.schedule} onChange={(e) => set({ schedule: e.target.value })}>
              {!SCHEDULE_LABELS.some(([k]) => k === rule.schedule) && <option value={rule.schedule} />}
              {SCHEDULE_LABELS.map(([k, label]) => (
                <option key={k} value={k}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field grow">
            <span>Execução</span>
            <select value={rule.auto ? 'auto' : 'ask'} onChange={(e) => set({ auto: e.target.value === 'auto' })}>
              <option value="ask">Avisar e esperar pela minha confirmação</option>
              <option value="auto">Automática (sem perguntar)</option>
            </select>
          </label>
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
