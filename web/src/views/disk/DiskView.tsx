// "Onde está o espaço?": a scan of the computer, a volume or a folder, its tree, map, kinds,
// ages, largest files, duplicates and clutter, and a clean of what the user selects.
import { useMemo } from 'react';
import type { Volume } from '../../api/records';
import { revealInFinder } from '../../api/shell';
import { formatBytes, formatBytesAbout, formatCount, percentOf, splitBytes } from '../../format';
import { useSession, useToasts } from '../../state';
import { Icon, KpiCard } from '../../widgets';
import { COMPUTER_ROOT, crumbsOf, parentOf } from './crumbs';
import { DiskCleanModal } from './DiskCleanModal';
import { EmptyTrashModal } from './EmptyTrashModal';
import { extraCopies } from './keep';
import { DupsTab, OffendersTab } from './ListTabs';
import {
  DISK_TABS,
  SORT_KEYS,
  largest,
  sortNodes,
  treeRows,
  visibleRows,
  type SortKey,
} from './model';
import { modifierPrefix, SelectionMenu, useSelection, type MenuEntry } from '../../widgets/selection';
import { StartScreen } from './StartScreen';
import { BucketTable, PathTable } from './Tables';
import { Treemap } from './Treemap';
import { TreeTab } from './TreeTab';
import { useDiskView } from './useDiskView';

const SWATCH = { display: 'inline-block', width: 10, height: 10, borderRadius: 2 } as const;
// This build takes the macOS branch on Linux too: external volumes, the Trash, the password prompt.
export const isMacLike = (platform: string | undefined) =>
  !!platform && (platform.startsWith('macos') || platform.startsWith('linux'));

export function DiskView() {
  const { paths } = useSession();
  const { notify, fail } = useToasts();
  const isMac = isMacLike(paths?.platform);
  const disk = useDiskView();
  const { state, volumes, choose } = disk;
  const { report, current, entries, open, busy, tab, sortKey, dups, filter, includeExternal, cleaning, emptying } = state;

  const shownSize = current?.size ?? report?.totalSize ?? 0;
  const tree = useMemo(() => treeRows(entries, open, sortKey, shownSize), [entries, open, sortKey, shownSize]);
  const visible = useMemo(
    () => (report ? visibleRows(tab, { report, tree, dups, filter }) : []),
    [tab, report, tree, dups, filter],
  );
  // Under an open dialog the keys are the dialog's: Escape closes it and keeps the selection.
  const sel = useSelection(visible, { keys: !cleaning && !emptying });

  const scan = (root: string | null) => {
    sel.clear();
    return disk.scan(root);
  };
  const { openFolder } = disk;
  const setSortKey = (k: SortKey) => choose({ sortKey: k });
  const reveal = (path: string) => void revealInFinder(path).catch(fail);
  const selectExtra = () => sel.setMany(extraCopies(dups ?? []).map((f) => ({ key: f.path, size: f.size })), true);

  if (!report)
    return (
      <StartScreen
        isMac={isMac}
        busy={busy}
        volumes={volumes}
        includeExternal={includeExternal}
        setIncludeExternal={(v: boolean) => choose({ includeExternal: v })}
        onComputer={() => void scan(null)}
        onFolder={() => void disk.chooseFolder()}
        onVolume={(v: Volume) => void scan(v.path)}
      />
    );

  const root = report.root;
  const crumbs = crumbsOf(root, current?.path ?? null);
  const parent = parentOf(crumbs, root, current?.path ?? null);
  const usedSpace =
    report.volumeTotal && report.volumeFree !== null ? report.volumeTotal - report.volumeFree : null;
  const [sizeValue, sizeUnit] = splitBytes(shownSize);
  const rows = visible;
  const menu: (MenuEntry | 'sep')[] = [
    { label: 'Todos os visíveis', hint: `${modifierPrefix()}A`, onClick: sel.allVisible },
    { label: 'Inverter os visíveis', onClick: sel.invertVisible },
    { label: 'Nenhum', hint: 'Esc', onClick: sel.clear },
    'sep',
    { label: 'Juntar: visíveis ≥ 100 MB', onClick: () => sel.setMany(rows.filter((r) => r.size >= 1e8), true) },
    { label: 'Juntar: visíveis ≥ 1 GB', onClick: () => sel.setMany(rows.filter((r) => r.size >= 1e9), true) },
    { label: 'Juntar: os 10 maiores visíveis', onClick: () => sel.setMany(largest(rows, 10), true) },
    { label: 'Juntar: os 50 maiores visíveis', onClick: () => sel.setMany(largest(rows, 50), true) },
    ...(tab === 'dups' && dups ? [{ label: 'Juntar: cópias a mais (manter a mais antiga)', onClick: selectExtra }] : []),
    'sep',
    { label: 'Tirar da seleção: os visíveis', onClick: () => sel.setMany(rows, false) },
  ];

  return (
    <>
      <div className="grid kpis">
        <KpiCard
          hero
          label="Tamanho"
          icon="database"
          value={sizeValue}
          unit={sizeUnit}
          foot={`em disco ${formatBytes(current?.alloc ?? report.totalAlloc)}`}
        />
        <KpiCard
          label="Ficheiros"
          icon="clip"
          value={formatCount(current?.files ?? report.totalFiles)}
          foot={`${formatCount(current?.dirs ?? report.totalDirs)} pastas`}
        />
        {usedSpace !== null && report.volumeTotal !== null && (
          <KpiCard
            label="Disco ocupado"
            icon="disk"
            value={`${percentOf(usedSpace, report.volumeTotal)}%`}
            meter={percentOf(usedSpace, report.volumeTotal)}
            foot={`${formatBytes(report.volumeFree)} livres de ${formatBytes(report.volumeTotal)}`}
          />
        )}
        <KpiCard
          label="Análise"
          icon="spark"
          value={`${(report.elapsedMs / 1000).toFixed(1)} s`}
          foot={`${formatCount(report.skipped)} itens sem acesso`}
        />
      </div>

      {report.skipped > 50 && (
        <div className="warn row">
          <span className="grow">
            <b>{formatCount(report.skipped)} itens sem acesso.</b>{' '}
            {isMac
              ? 'Algumas pastas são do sistema ou de outros utilizadores, e o Molvara não as pode ler.'
              : 'Algumas pastas são do sistema ou de outros utilizadores. Para as medir, reinicie o Molvara como administrador.'}
          </span>
          {!isMac && (
            <button className="btn small" onClick={disk.relaunchAsAdmin}>
              Reiniciar como administrador
            </button>
          )}
        </div>
      )}

      <div className="card toolbar">
        <button
          className="icon-btn"
          title="Pasta acima"
          aria-label="Pasta acima"
          disabled={parent === null}
          onClick={() => parent !== null && openFolder(parent)}
        >
          ↑
        </button>
        <nav className="crumbs grow" aria-label="Caminho">
          {crumbs.map((c, i) => (
            <span key={c.path}>
              {i > 0 && <span className="sep">›</span>}
              <button onClick={() => openFolder(c.path)}>{c.label}</button>
            </span>
          ))}
        </nav>
        <button
          className="btn small"
          disabled={busy}
          onClick={() => void scan(root === '/' || root === COMPUTER_ROOT ? null : root)}
        >
          <Icon name="refresh" /> Analisar de novo
        </button>
        <button
          className="btn small"
          disabled={busy}
          onClick={disk.leave}
        >
          <Icon name="disk" /> Outro disco
        </button>
        <button className="btn small" onClick={() => void disk.exportCsv()}>
          <Icon name="save" /> Exportar CSV
        </button>
      </div>

      <div className="row">
        <div className="seg grow-none" role="group" aria-label="Vista">
          {DISK_TABS.map((t) => (
            <button key={t.id} aria-pressed={tab === t.id} onClick={() => choose({ tab: t.id })}>
              {t.label}
            </button>
          ))}
        </div>
        <span className="grow" />
        {(tab === 'tree' || tab === 'files' || tab === 'dups' || tab === 'offenders') && (
          <SelectionMenu actions={menu} />
        )}
        {tab === 'tree' && (
          <label className="row">
            <span className="muted">Ordenar por</span>
            <select
              className="input"
              style={{ background: 'var(--surface-raised)', color: 'var(--ink)' }}
              value={sortKey} onChange={(e) => setSortKey(e.target.value as SortKey)}>
              {SORT_KEYS.map((k) => (
                <option key={k.key} value={k.key}>
                  {k.label}
                </option>
              ))}
            </select>
          </label>
        )}
        {tab === 'files' && (
          <input
            className="input"
            style={{ width: 280 }}
            placeholder="Filtrar por nome ou caminho…"
            value={filter}
            onChange={(e) => choose({ filter: e.target.value })}
          />
        )}
      </div>

      {tab === 'tree' && (
        <TreeTab
          rows={tree}
          entries={entries}
          open={open}
          sortKey={sortKey}
          setSortKey={setSortKey}
          sel={sel}
          onOpen={openFolder}
          onToggleRow={(node) => disk.toggleRow(node, open.has(node.path))}
          onReveal={reveal}
        />
      )}
      {tab === 'map' && (
        <div className="card">
          <Treemap nodes={sortNodes(entries, 'size')} total={shownSize} onOpen={(n) => openFolder(n.path)} />
          <div className="row muted" style={{ marginTop: 8, fontSize: 11.5 }}>
            <span style={{ ...SWATCH, background: 'hsl(38 78% 56%)' }} /> Pastas (clique para entrar; mais
            escuro = maior)
            <span style={{ ...SWATCH, background: 'hsl(220 14% 62%)' }} /> Ficheiros
          </div>
        </div>
      )}
      {tab === 'types' && <BucketTable title="Extensão" buckets={report.extensions} total={report.totalSize} />}
      {tab === 'age' && (
        <>
          <BucketTable title="Última modificação" buckets={report.ages} total={report.totalSize} />
          <div className="warn">
            Ficheiros sem alterações há mais de 2 anos são bons candidatos a ir para um disco de arquivo ou NAS.
          </div>
        </>
      )}
      {tab === 'files' && (
        <PathTable
          files={report.largestFiles.filter((f) => f.path.toLowerCase().includes(filter.trim().toLowerCase()))}
          offset={0}
          sel={sel}
          onReveal={reveal}
        />
      )}
      {tab === 'dups' && (
        <DupsTab
          dups={dups}
          busy={busy}
          sel={sel}
          onSearch={() => void disk.searchDups()}
          onExtra={selectExtra}
          onReveal={reveal}
        />
      )}
      {tab === 'offenders' && (
        <OffendersTab offenders={report.offenders} sel={sel} onEmptyTrash={() => choose({ emptying: true })} onReveal={reveal} />
      )}

      {sel.count > 0 && (
        <div className="actionbar">
          <b>
            {formatCount(sel.count)} {sel.count === 1 ? 'selecionado' : 'selecionados'}
          </b>
          <span className="muted grow">{formatBytes(sel.size)}</span>
          <button className="btn danger" onClick={() => choose({ cleaning: true })}>
            <Icon name="trash" /> Enviar para o Lixo…
          </button>
          <button className="btn small" onClick={sel.clear}>
            Limpar
          </button>
        </div>
      )}
      {cleaning && (
        <DiskCleanModal
          paths={[...sel.sel.keys()].map(String)}
          groups={dups}
          isMac={isMac}
          onClose={() => choose({ cleaning: false })}
          onDone={(freed, approx) => {
            notify(`Limpeza concluída · ${formatBytesAbout(freed, approx)}`);
            sel.clear();
          }}
        />
      )}
      {emptying && <EmptyTrashModal isMac={isMac} onClose={() => choose({ emptying: false })} />}
    </>
  );
}
