// Archiving all mail of one account dated before a day, in the folders ticked, in one of three
// modes; a plan first, and the run sends exactly the arguments that plan was made from.
import { useEffect, useState } from 'react';
import type { ArgsOf } from '../../api/commands';
import type { ArchiveMode, ArchivePlan } from '../../api/records';
import { openDialog } from '../../api/shell';
import { PlannedRunDialogs } from '../../feedback';
import { dayToSeconds, formatBytes, formatCount } from '../../format';
import { readCommand, useCommand, usePlannedRun, useSession } from '../../state';
import { AccountSelect, Icon } from '../../widgets';
import { ArchivePlanModal } from './ArchivePlanModal';
import { defaultFolders } from './form';

// What the user reads of each mode, in the order offered (the words are the contract's).
export const MODE_CHOICES: { id: ArchiveMode; label: string; body: string }[] = [
  {
    id: 'export_and_trash',
    label: 'Exportar e libertar',
    body: 'Grava cada e-mail em .eml no computador (ou NAS), confirma, e move-o para o Lixo do servidor. Liberta a cota.',
  },
  {
    id: 'export_only',
    label: 'Só exportar',
    body: 'Cria a cópia local e não mexe no servidor. Bom para um primeiro ensaio.',
  },
  {
    id: 'server_folder',
    label: 'Pasta no servidor',
    body: 'Move para "Arquivo Molvara/<ano>" no próprio servidor. Arruma, mas não liberta cota.',
  },
];

type ArchiveArgs = ArgsOf<'plan_archive'>;

export function ArchiveView() {
  const { accounts, paths } = useSession();
  // The plan with the arguments it was made from: the run sends these, not the form behind it.
  const planned = usePlannedRun<ArchivePlan, ArchiveArgs>();
  const [account, setAccount] = useState('');
  const [cutoff, setCutoff] = useState('2025-01-01');
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const [mode, setMode] = useState<ArchiveMode>('export_and_trash');
  const [destination, setDestination] = useState<string | null>(null);

  useEffect(() => {
    if (!account && accounts.length) setAccount(accounts[0].id);
  }, [account, accounts]);
  useEffect(() => {
    if (paths && destination === null) setDestination(paths.archiveDir);
  }, [paths, destination]);

  // Fetched when the account changes; a failure keeps the list and the choice.
  const folderRead = useCommand('list_folders', { account }, { enabled: account !== '' });
  const folders = folderRead.data ?? [];
  useEffect(() => {
    if (folderRead.data) setChosen(defaultFolders(folderRead.data));
  }, [folderRead.data]);

  if (accounts.length === 0)
    return (
      <div className="card empty">
        <h2>Sem contas</h2>
        <p>Cadastre uma conta primeiro.</p>
      </div>
    );

  const args = (): ArchiveArgs => ({
    account,
    before: dayToSeconds(cutoff) as number, // an empty field reaches the back end, which refuses it
    folders: folders.filter((f) => chosen.has(f.name)).map((f) => f.name),
    mode,
    destination: mode === 'server_folder' ? null : destination,
  });

  const askPlan = () => planned.plan(args(), (a) => readCommand('plan_archive', a));
  const run = () => planned.run('run_archive', (h) => h.args);

  const pick = async () => {
    try {
      const dir = await openDialog({
        directory: true,
        title: 'Pasta do arquivo (pode ser um disco externo ou NAS)',
        defaultPath: destination ?? undefined,
      });
      if (dir) setDestination(dir);
    } catch {
      // no dialog: nothing changes
    }
  };

  const flip = (name: string, on: boolean) =>
    setChosen((c) => {
      const next = new Set(c);
      if (on) next.add(name);
      else next.delete(name);
      return next;
    });

  return (
    <>
      <div className="grid two">
        <div className="card" style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
          <div>
            <h2>Arquivar por período</h2>
            <p className="sub">
              Escolha a conta, a data e o que fazer com os e-mails mais antigos. Nada muda antes de rever o plano.
            </p>
          </div>
          <div className="row">
            <label className="field grow">
              <span>Conta</span>
              <AccountSelect className="input" accounts={accounts} value={account} onChange={setAccount} />
            </label>
            <label className="field">
              <span>Tudo antes de</span>
              <input className="input" type="date" value={cutoff} onChange={(e) => setCutoff(e.target.value)} />
            </label>
          </div>
          <div className="field">
            <span>O que fazer</span>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
              {MODE_CHOICES.map((m) => (
                <label
                  key={m.id}
                  className="card row mode"
                  style={{
                    padding: 12,
                    cursor: 'pointer',
                    gap: 10,
                    borderColor: mode === m.id ? 'var(--brand)' : undefined,
                  }}
                >
                  <input type="radio" name="mode" checked={mode === m.id} onChange={() => setMode(m.id)} />
                  <span>
                    <b>{m.label}</b>
                    <br />
                    <span className="muted" style={{ fontWeight: 'normal' }}>
                      {m.body}
                    </span>
                  </span>
                </label>
              ))}
            </div>
          </div>
          {mode !== 'server_folder' && (
            <div className="field">
              <span>Guardar em</span>
              <div className="row">
                <span className="mono selectable grow" style={{ wordBreak: 'break-all' }}>
                  {destination}
                </span>
                <button type="button" className="btn small" onClick={() => void pick()}>
                  <Icon name="folder" />
                  Escolher…
                </button>
              </div>
              <small className="muted">
                Organizado por conta / pasta / ano. Cada ficheiro .eml abre no Outlook, Mail ou Thunderbird.
              </small>
            </div>
          )}
          <div className="row end">
            <button
              type="button"
              className="btn primary"
              disabled={!account || chosen.size === 0}
              onClick={() => void askPlan()}
            >
              Ver plano
            </button>
          </div>
        </div>
        <div className="card">
          <h2>Pastas incluídas</h2>
          <p className="sub">Lixo, Spam e Rascunhos ficam de fora por omissão.</p>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 6, maxHeight: 460, overflow: 'auto' }}>
            {folders.length === 0 ? (
              <p className="muted">Leia a conta primeiro.</p>
            ) : (
              folders.map((f) => (
                <label key={f.name} className="row" style={{ gap: 8, fontSize: 14 }}>
                  <input type="checkbox" checked={chosen.has(f.name)} onChange={(e) => flip(f.name, e.target.checked)} />
                  <span className="grow">{f.label}</span>
                  <span className="num muted">
                    {formatBytes(f.size)} · {formatCount(f.count)}
                  </span>
                </label>
              ))
            )}
          </div>
        </div>
      </div>
      <PlannedRunDialogs planned={planned} Dialog={ArchivePlanModal} onRun={() => void run()} />
    </>
  );
}
