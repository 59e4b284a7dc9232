// The clean of what the disk view selected: what the back end allows, a word for a large clean,
// the Trash, then the items only an administrator may delete, and a summary.
import { useEffect, useState } from 'react';
import { call } from '../../api/client';
import { asCommandError } from '../../api/errors';
import type { CleanResult, DupGroup, PathCheck } from '../../api/records';
import { ConfirmWordField, Facts, Modal } from '../../feedback';
import { formatBytesAbout, formatCount } from '../../format';
import { readCommand } from '../../state';
import { mergeResults, planClean } from './keep';

type Stage = 'review' | 'working' | 'admin' | 'done';
const NO_RESULT: CleanResult = { freed: 0, done: 0, needsAdmin: [], errors: [], freedApprox: false };
const OUTLOOK = /\.(pst|ost|olm)$/i;

// Large by what the items hold as the user sees them, not by what the disk gives back: shared or
// sparse files give back little, and are as much the user's.
export const needsWord = (allowed: readonly PathCheck[]) =>
  allowed.length >= 10 || allowed.reduce((s, c) => s + c.length, 0) > 5_000_000_000 || allowed.some((c) => c.isDir);

// One step's deletion over paths that may mix copies of duplicate groups (sent with the copy each
// group keeps) and other items (sent as a plain clean): two calls, their answers added up. When
// the first call fails nothing went and the failure is thrown; when the second fails, the first
// call's work stands: its answer comes back with each path of the failed call counted as not
// handled, and the failure's text.
async function clean(
  name: 'disk_trash' | 'disk_admin_delete',
  paths: readonly string[],
  groups: readonly DupGroup[] | null,
  all: readonly string[],
): Promise<{ result: CleanResult; failure: string | null }> {
  const plan = planClean(paths, groups, all);
  const calls = [
    { paths: plan.plain, keep: null },
    { paths: plan.copies, keep: plan.keep },
  ].filter((c) => c.paths.length > 0);
  let result = NO_RESULT;
  for (const [i, args] of calls.entries()) {
    try {
      result = mergeResults(result, await call(name, args));
    } catch (e) {
      if (i === 0) throw e;
      const failure = asCommandError(e).text;
      const left = { ...NO_RESULT, errors: args.paths.map((p) => `${p}: ${failure}`) };
      return { result: mergeResults(result, left), failure };
    }
  }
  return { result, failure: null };
}

export function DiskCleanModal({
  paths,
  groups,
  isMac,
  onClose,
  onDone,
}: {
  paths: readonly string[];
  groups: readonly DupGroup[] | null; // the last duplicate search, or none
  isMac: boolean;
  onClose: () => void;
  onDone: (freed: number, approx: boolean) => void;
}) {
  const [checks, setChecks] = useState<PathCheck[] | null>(null);
  const [stage, setStage] = useState<Stage>('review');
  const [trash, setTrash] = useState<CleanResult | null>(null);
  const [admin, setAdmin] = useState<CleanResult | null>(null);
  const [wordOk, setWordOk] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reported, setReported] = useState(false);

  useEffect(() => {
    let live = true;
    readCommand('disk_check', { paths: [...paths] }).then(
      (c) => live && setChecks(c),
      (e: unknown) => live && setError(asCommandError(e).text),
    );
    return () => {
      live = false;
    };
    // The paths are fixed for the dialog's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const report = (r: CleanResult) => {
    if (reported) return;
    setReported(true);
    onDone(r.freed, r.freedApprox);
  };
  const close = () => {
    if (stage !== 'working') onClose();
  };
  const allowed = (checks ?? []).filter((c) => c.protected === null);
  const blocked = (checks ?? []).filter((c) => c.protected !== null);
  const adminCount = allowed.filter((c) => c.needsAdmin).length;
  const toFree = allowed.reduce((s, c) => s + c.size, 0);
  const toFreeApprox = allowed.some((c) => c.sizeApprox);
  const askWord = needsWord(allowed);
  const allowedPaths = allowed.map((c) => c.path);
  const keptFor = planClean(paths, groups).keptFor;

  const sendToTrash = async () => {
    setStage('working');
    try {
      const { result: r, failure } = await clean('disk_trash', allowedPaths, groups, allowedPaths);
      setTrash(r);
      setError(failure);
      if (r.needsAdmin.length === 0) {
        setStage('done');
        report(r);
      } else setStage('admin');
    } catch (e) {
      setError(asCommandError(e).text);
      setStage('review');
    }
  };
  const asAdmin = async () => {
    setStage('working');
    try {
      if (!isMac) {
        await call('relaunch_as_admin');
        return; // the program restarts
      }
      const { result: r, failure } = await clean('disk_admin_delete', trash?.needsAdmin ?? [], groups, allowedPaths);
      setAdmin(r);
      setError(failure);
      setStage('done');
      report(mergeResults(trash ?? NO_RESULT, r));
    } catch (e) {
      setError(asCommandError(e).text);
      setStage('admin');
    }
  };

  const t = trash ?? NO_RESULT;
  const a = admin ?? NO_RESULT;
  return (
    <Modal onClose={close} label={stage === 'done' ? 'Limpeza concluída' : 'Limpar'}>
      <h2>{stage === 'done' ? 'Limpeza concluída' : 'Limpar'}</h2>
      {error && (
        <div className="warn" style={{ color: 'var(--danger)' }}>
          {error}
        </div>
      )}
      {!checks && !error && <p className="muted">A verificar permissões…</p>}

      {stage === 'review' && checks && (
        <>
          <Facts
            items={[
              [formatCount(allowed.length), 'itens'],
              [formatBytesAbout(toFree, toFreeApprox), 'a libertar'],
              ['Lixo', 'recuperável até esvaziar'],
            ]}
          />
          {blocked.length > 0 && (
            <div className="warn">
              <b>{blocked.length} protegidos ficam de fora</b> (sistema operativo, raízes de discos, pastas de
              utilizadores):
              {blocked.slice(0, 4).map((c) => (
                <div key={c.path} className="mono">
                  {c.path} · {c.protected}
                </div>
              ))}
            </div>
          )}
          {adminCount > 0 && (
            <div className="warn">
              <b>{adminCount} pertencem ao sistema ou a outros utilizadores.</b>{' '}
              {isMac
                ? 'Depois do Lixo, o Molvara oferece apagá-los com a sua senha de administrador (janela do sistema).'
                : 'Para esses, o Molvara oferece reiniciar como administrador.'}
            </div>
          )}
          {allowed.some((c) => OUTLOOK.test(c.path)) && (
            <div className="warn">
              <b>Ficheiros do Outlook:</b> feche o Outlook antes. Um PST pode ser o único arquivo de e-mails antigos:
              prefira movê-lo para um disco de arquivo.
            </div>
          )}
          <div className="table-wrap" style={{ maxHeight: 220, overflow: 'auto' }}>
            <table>
              <thead>
                <tr>
                  <th>Item</th>
                  <th className="num right">Tamanho</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {allowed.map((c) => (
                  <tr key={c.path}>
                    <td className="mono ellip selectable" title={c.path}>
                      {c.isDir ? '▣ ' : ''}
                      {c.path}
                      {keptFor.has(c.path) && (
                        <div className="muted keeps" title={keptFor.get(c.path)}>
                          fica: {keptFor.get(c.path)}
                        </div>
                      )}
                    </td>
                    <td className="num right">{formatBytesAbout(c.size, c.sizeApprox)}</td>
                    <td>{c.needsAdmin && <span className="chip">administrador</span>}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <ConfirmWordField needWord={askWord} word="LIXO" onReady={setWordOk} />
          <div className="row end">
            <button className="btn" onClick={onClose}>
              Cancelar
            </button>
            <button className="btn primary" disabled={!wordOk || allowed.length === 0} onClick={sendToTrash}>
              Enviar para o Lixo
            </button>
          </div>
        </>
      )}

      {stage === 'working' && (
        <p>
          <span className="live-dot" /> A trabalhar…
        </p>
      )}

      {stage === 'admin' && (
        <>
          <Facts
            items={[
              [formatCount(t.done), 'no Lixo'],
              [formatBytesAbout(t.freed, t.freedApprox), 'libertados'],
              [formatCount(t.needsAdmin.length), 'precisam de administrador'],
            ]}
          />
          <div className="warn">
            {isMac ? (
              <>
                Estes itens são do sistema ou de outro utilizador. Com a sua senha de administrador, o Molvara{' '}
                <b>apaga-os de vez</b> (ficheiros do sistema não podem ir para o seu Lixo). Pastas protegidas pelo
                sistema continuam intocáveis.
              </>
            ) : (
              'Para apagar estes itens, o Molvara precisa de reiniciar como administrador (aparece o aviso do Windows). Depois, volte a analisar e a selecioná-los.'
            )}
          </div>
          <div className="mono selectable" style={{ maxHeight: 180, overflow: 'auto' }}>
            {t.needsAdmin.map((p) => (
              <div key={p}>{p}</div>
            ))}
          </div>
          <div className="row end">
            <button
              className="btn"
              onClick={() => {
                report(t);
                onClose();
              }}
            >
              Deixar como está
            </button>
            <button className="btn primary" onClick={asAdmin}>
              {isMac ? 'Apagar como administrador…' : 'Reiniciar como administrador'}
            </button>
          </div>
        </>
      )}

      {stage === 'done' && (
        <>
          <Facts
            items={[
              [formatCount(t.done + a.done), 'itens limpos'],
              [formatBytesAbout(t.freed + a.freed, t.freedApprox || a.freedApprox), 'libertados'],
              [formatCount(t.errors.length + a.errors.length), 'não tratados'],
            ]}
          />
          {[...t.errors, ...a.errors].slice(0, 8).map((e, i) => (
            <div key={i} className="mono muted">
              {e}
            </div>
          ))}
          <p className="muted">O que foi para o Lixo só liberta espaço quando o Lixo for esvaziado.</p>
          <div className="row end">
            <button className="btn primary" onClick={onClose}>
              Fechar
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}
