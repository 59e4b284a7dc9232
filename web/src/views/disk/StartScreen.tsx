import type { Volume } from '../../api/records';
import { formatBytes, percentOf } from '../../format';
import { Icon } from '../../widgets';

// Why a volume that shows a folder of another is not read again by a scan of the computer.
function coveredText(v: Volume, volumes: readonly Volume[]): string | null {
  if (v.coveredBy === null) return null;
  const other = volumes.find((o) => o.path === v.coveredBy)?.name ?? v.coveredBy;
  return `Mostra uma pasta que já está em ${other}: fica fora de "Analisar todo o computador".`;
}

export function StartScreen({
  isMac,
  busy,
  volumes,
  includeExternal,
  setIncludeExternal,
  onComputer,
  onFolder,
  onVolume,
}: {
  isMac: boolean;
  busy: boolean;
  volumes: readonly Volume[];
  includeExternal: boolean;
  setIncludeExternal: (v: boolean) => void;
  onComputer: () => void;
  onFolder: () => void;
  onVolume: (v: Volume) => void;
}) {
  return (
    <>
      <div className="hero2">
        <div />
        <div>
          <div className="eyebrow">Todo o computador</div>
          <h1 style={{ fontSize: 26, lineHeight: '32px', margin: '2px 0 6px' }}>Onde está o espaço?</h1>
          <p className="muted">
            Analisa {isMac ? 'o disco do computador' : 'todos os discos'} de uma vez: maiores pastas e ficheiros, tipos,
            idade, duplicados e ofensores (PST/OST, instaladores, caches, Lixo, restos de atualizações). Só lê; nada é
            apagado sem confirmação.
          </p>
          {isMac && (
            <label className="row">
              <input
                type="checkbox"
                checked={includeExternal}
                onChange={(e) => setIncludeExternal(e.target.checked)}
              />
              Incluir discos externos ligados
            </label>
          )}
        </div>
        <div className="cta">
          <button className="btn primary" disabled={busy} onClick={onComputer}>
            <Icon name="disk" /> Analisar todo o computador
          </button>
          <button className="btn" disabled={busy} onClick={onFolder}>
            <Icon name="folder" /> Só uma pasta…
          </button>
        </div>
      </div>
      <div className="card">
        <div className="card-head">
          <div>
            <h2>Discos e pastas</h2>
            <div className="sub">Escolha o que analisar. Só lê; nada é apagado sem confirmação.</div>
          </div>
          <button className="btn" disabled={busy} onClick={onFolder}>
            <Icon name="folder" /> Escolher pasta…
          </button>
        </div>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(240px, 1fr))', gap: 8 }}>
          {volumes.map((v) => {
            const used = v.total - v.free;
            const pct = percentOf(used, v.total);
            const covered = coveredText(v, volumes);
            return (
              <button key={v.path} className="vol"
                style={{ background: 'none', textAlign: 'left', cursor: 'pointer', font: 'inherit', color: 'inherit' }} disabled={busy} onClick={() => onVolume(v)}>
                <Icon name="disk" />
                <b>{v.name}</b>
                <span className="muted">
                  {formatBytes(used)} usados de {formatBytes(v.total)} · {formatBytes(v.free)} livres
                </span>
                <div className="meter">
                  <i className={pct > 90 ? 'hot' : undefined} style={{ width: `${pct}%` }} />
                </div>
                {covered && <span className="muted covered">{covered}</span>}
              </button>
            );
          })}
        </div>
      </div>
      {busy && (
        <div className="card muted">
          A analisar… disco inteiro pode levar alguns minutos. Pastas protegidas pelo sistema aparecem em &quot;Sem acesso&quot;.
        </div>
      )}
    </>
  );
}
