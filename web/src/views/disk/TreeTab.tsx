import type { DiskNode } from '../../api/records';
import { formatBytes, formatCount, formatDate, percentOf } from '../../format';
import { FileIcon } from './FileIcon';
import { SelectAllBox } from '../../widgets/selection';
import { SORT_KEYS, type Selection, type SortKey, type TreeRow } from './model';
import { Bar, RevealButton, RowBox } from './Tables';
import { useWindowed } from './virtual';

const ROW_H = 27; // the row's 26 px and its 1 px line

const COLUMNS: [string, SortKey | null, boolean][] = [
  ['Tamanho', 'size', true],
  ['Em disco', 'alloc', true],
  ['% da pasta', null, false],
  ['Ficheiros', 'files', true],
  ['Pastas', 'dirs', true],
  ['Modificado', 'modified', false],
];

export function TreeTab({
  rows,
  entries,
  open,
  sortKey,
  setSortKey,
  sel,
  onOpen,
  onToggleRow,
  onReveal,
}: {
  rows: readonly TreeRow[];
  entries: readonly DiskNode[];
  open: ReadonlyMap<string, unknown>;
  sortKey: SortKey;
  setSortKey: (k: SortKey) => void;
  sel: Selection;
  onOpen: (path: string) => void;
  onToggleRow: (node: DiskNode) => void;
  onReveal: (path: string) => void;
}) {
  const win = useWindowed(rows.length, ROW_H);
  const level = entries.map((n) => ({ key: n.path, size: n.size }));
  const levelOn = level.filter((r) => sel.sel.has(r.key)).length;
  const levelAll = level.length > 0 && levelOn === level.length;
  const head = (label: string, key: SortKey | null) =>
    key ? (
      <button aria-pressed={sortKey === key} onClick={() => setSortKey(key)}>
        {label}
        {sortKey === key ? ' ↓' : ''}
      </button>
    ) : (
      label
    );
  return (
    <div
      className="table-wrap tree"
      style={{ maxHeight: 'calc(100vh - 330px)' }}
      ref={win.box}
      onScroll={win.onScroll}
    >
      <div className="tree-head">
        <span className="tree-name">
          <SelectAllBox
            label="Selecionar todos deste nível"
            allOn={levelAll}
            someOn={!levelAll && levelOn > 0}
            onChange={(v) => sel.setMany(level, v)}
          />
          {head('Nome', SORT_KEYS[5].key)}
        </span>
        {COLUMNS.map(([label, key, right]) => (
          <span key={label} className={right ? 'right' : undefined}>
            {head(label, key)}
          </span>
        ))}
        <span />
      </div>
      {rows.length === 0 && <div className="empty">Pasta vazia.</div>}
      <div style={{ height: win.before }} />
      {rows.slice(win.from, win.to).map(({ node, depth, parentSize }, at) => {
        const i = win.from + at;
        const selected = sel.sel.has(node.path);
        const pct = percentOf(node.size, parentSize);
        const isOpen = open.has(node.path);
        return (
          <div
            key={node.path}
            className={selected ? 'tree-row sel' : 'tree-row'}
            style={{ height: ROW_H, boxSizing: 'border-box' }}
            onClick={(e) => sel.rowClick(e, i)}
          >
            <span className="tree-name" style={{ paddingLeft: depth * 16 }}>
              {node.isDir && node.hasChildren ? (
                <button
                  className="tg"
                  style={{ border: 'none', background: 'none', padding: 0, color: 'inherit', cursor: 'pointer' }}
                  aria-label={isOpen ? 'Fechar' : 'Abrir'}
                  onClick={(e) => {
                    e.stopPropagation();
                    onToggleRow(node);
                  }}
                >
                  {isOpen ? '▼' : '▶'}
                </button>
              ) : (
                <span className="tg" />
              )}
              <RowBox path={node.path} on={selected} index={i} sel={sel} />
              <FileIcon isDir={node.isDir} />
              {node.isDir ? (
                <a
                  href="#"
                  title={`Entrar em ${node.path}`}
                  onClick={(e) => {
                    e.preventDefault();
                    if (e.metaKey || e.ctrlKey || e.shiftKey) return;
                    e.stopPropagation();
                    onOpen(node.path);
                  }}
                  onDoubleClick={() => onOpen(node.path)}
                >
                  {node.name}
                </a>
              ) : (
                <span className="ellip selectable" title={node.path}>
                  {node.name}
                </span>
              )}
            </span>
            <span className="num right">{formatBytes(node.size)}</span>
            <span className="num right muted">{formatBytes(node.alloc)}</span>
            <Bar width={pct} text={`${pct}%`} />
            <span className="num right">{node.isDir ? formatCount(node.files) : ''}</span>
            <span className="num right muted">{node.isDir ? formatCount(node.dirs) : ''}</span>
            <span className="muted">{formatDate(node.modified)}</span>
            <RevealButton path={node.path} onReveal={onReveal} />
          </div>
        );
      })}
      <div style={{ height: win.after }} />
    </div>
  );
}
