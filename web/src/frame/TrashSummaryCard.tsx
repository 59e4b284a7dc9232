// What the program moved into the servers' Trash and still counts in the quota, and the purge of
// exactly those messages ("Libertar agora"), behind a typed word.
import { useState } from 'react';
import { call } from '../api/client';
import type { RunResult, TrashSummary } from '../api/records';
import { ConfirmWordField, DialogActions, Facts, Modal, ResultModal } from '../feedback';
import { formatBytes, formatCount } from '../format';
import { useCommand, useJob, useToasts } from '../state';
import { Icon } from '../widgets/Icon';

const TRASH = ['trash'] as const;

export function TrashSummaryCard({ account }: { account: string | null }) {
  const read = useCommand('trash_summary', { account }, { keys: TRASH });
  const { fail } = useToasts();
  const { changed } = useJob();
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [ready, setReady] = useState(false);
  const [result, setResult] = useState<RunResult | null>(null);

  const purge = async () => {
    setRunning(true);
    try {
      const r = await call('purge_trash', { account });
      setOpen(false);
      setResult(r);
      changed('purge_trash');
      // What is left to purge is read again; a failure of that read is told, not only hidden.
      void read.reread().catch(fail);
    } catch (e) {
      fail(e);
    } finally {
      setRunning(false);
    }
  };

  const s: TrashSummary | undefined = read.error ? undefined : read.data;
  return (
    <>
      {s && s.messages > 0 && (
        <div
          className="card row trash-card"
          style={{
            justifyContent: 'space-between',
            borderColor: 'color-mix(in srgb, var(--molvara) 45%, var(--line))',
          }}
        >
          <div>
            <h2>{formatBytes(s.size)} à espera no Lixo do servidor</h2>
            <p className="sub" style={{ margin: 0 }}>
              {formatCount(s.messages)} e-mails que o Molvara moveu para o Lixo ({s.accounts.join(', ')}). Todos têm
              cópia .eml no disco. Ainda contam na cota até o Lixo ser esvaziado (no Zoho, ao fim de 30 dias).
            </p>
          </div>
          <button
            type="button"
            className="btn primary"
            onClick={() => {
              setReady(false);
              setOpen(true);
            }}
          >
            <Icon name="spark" />
            Libertar agora
          </button>
        </div>
      )}
      {open && s && (
        <Modal label="Libertar agora" onClose={() => !running && setOpen(false)}>
          <h2>Libertar agora</h2>
          <Facts
            items={[
              [formatCount(s.messages), 'e-mails no Lixo'],
              [formatBytes(s.size), 'a libertar da cota'],
              ['.eml', 'cópia de cada um no disco'],
            ]}
          />
          <div className="warn">
            Apaga <b>de vez</b> do Lixo do servidor só os e-mails que o Molvara lá pôs, reconhecidos pelo Message-ID e
            pelo tamanho. O resto do Lixo não é tocado. Se a cópia .eml de algum e-mail não estiver no disco, esse fica
            no Lixo. Depois disto, a única cópia é a do disco: guarde a pasta de cópias de segurança.
          </div>
          <div className="table-wrap" style={{ maxHeight: 200 }}>
            <table>
              <thead>
                <tr>
                  <th>Maiores</th>
                  <th className="right">Tamanho</th>
                  <th>Cópia</th>
                </tr>
              </thead>
              <tbody>
                {s.sample.map((t) => (
                  <tr key={t.id}>
                    <td className="ellip">{t.subject || '(sem assunto)'}</td>
                    <td className="right num">{formatBytes(t.size)}</td>
                    <td className="ellip mono" style={{ maxWidth: 260 }} title={t.backupPath}>
                      {t.backupPath}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <ConfirmWordField needWord word="APAGAR" onReady={setReady} />
          <DialogActions
            running={running}
            ready={ready}
            label="Apagar de vez e libertar"
            busyLabel="A libertar…"
            onRun={() => void purge()}
            onClose={() => setOpen(false)}
          />
        </Modal>
      )}
      {result && <ResultModal r={result} onClose={() => setResult(null)} />}
    </>
  );
}
