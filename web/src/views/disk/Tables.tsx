// The tables the tabs share: buckets with their bars, and paths that can be selected.
import type { MouseEvent } from 'react';
import type { Bucket, FileEntry } from '../../api/records';
import { Icon } from '../../widgets';
import { formatBytes, formatCount, formatDate, percentOf } from '../../format';
import { SelectAllBox } from '../../widgets/selection';
import type { Selection } from './model';
import { useWindowed } from './virtual';

const ROW_H = 37;

export function RevealButton({ path, onReveal }: { path: string; onReveal: (path: string) => void }) {
  return (
    <button
      className="icon-btn"
      style={{ width: 24, height: 24 }}
      aria-label="Mostrar"
      title="Mostrar no gestor de ficheiros"
      onClick={(e) => {
        e.stopPropagation();
        onReveal(path);
      }}
    >
      <Icon name="reveal" />
    </button>
  );
}

export function Bar({ width, text }: { width: number; text: string }) {
  return (
    <div className="pbar">
      <i style={{ width: `${Math.min(100, width)}%` }} />
      <span>{text}</span>
    </div>
  );
}

export function BucketTable({ title, buckets, total }: { title: string; buckets: readonly Bucket[]; total: number }) {
  const top = Math.max(1, ...buckets.map((b) => b.size));
  const ext = title === 'Extensão';
  return (
    <div className="table-wrap">
      <table>
        <thead>
          <tr>
            <th>{title}</th>
            <th className="right">Ficheiros</th>
            <th className="right">Tamanho</th>
            <th style={{ width: '40%' }}>% do total</th>
          </tr>
        </thead>
        <tbody>
          {buckets.map((b) => (
            <tr key={b.name}>
              <td className={ext ? 'mono' : undefined}>{ext && !b.name.startsWith('(') ? `.${b.name}` : b.name}</td>
              <td className="num right">{formatCount(b.count)}</td>
              <td className="num right">{formatBytes(b.size)}</td>
              <td>
                <Bar width={(b.size / top) * 100} text={`${percentOf(b.size, total)}%`} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// A check box that only shows the selection: its click is the row's toggle, not a row click.
export function RowBox({ path, on, index, sel }: { path: string; on: boolean; index: number; sel: Selection }) {
  return (
    <input
      type="checkbox"
      aria-label={`Selecionar ${path}`}
      checked={on}
      onClick={(e: MouseEvent) => {
        e.stopPropagation();
        sel.toggle(index, e);
      }}
      onChange={() => {}}
    />
  );
}

export function PathTable({
  files,
  offset,
  sel,
  onReveal,
}: {
  files: readonly FileEntry[];
  offset: number; // the position of the first row in the tab's visible list
  sel: Selection;
  onReveal: (path: string) => void;
}) {
  const win = useWindowed(files.length, ROW_H);
  const rows = files.map((f) => ({ key: f.path, size: f.size }));
  const on = rows.filter((r) => sel.sel.has(r.key)).length;
  const allOn = rows.length > 0 && on === rows.length;
  return (
    <div className="table-wrap" style={{ maxHeight: 'calc(100vh - 330px)' }} ref={win.box} onScroll={win.onScroll}>
      <table>
        <thead>
          <tr>
            <th style={{ width: 30 }}>
              <SelectAllBox allOn={allOn} someOn={!allOn && on > 0} onChange={(v) => sel.setMany(rows, v)} />
            </th>
            <th>Item</th>
            <th className="right">Tamanho</th>
            <th>Modificado</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {win.before > 0 && <tr style={{ height: win.before }} />}
          {files.slice(win.from, win.to).map((f, at) => {
            const i = win.from + at;
            const selected = sel.sel.has(f.path);
            return (
              <tr
                key={f.path}
                className={selected ? 'sel' : undefined}
                style={{ height: ROW_H }}
                onClick={(e) => sel.rowClick(e, offset + i)}
              >
                <td
                  onClick={(e) => {
                    e.stopPropagation();
                    sel.toggle(offset + i, e);
                  }}
                >
                  <RowBox path={f.path} on={selected} index={offset + i} sel={sel} />
                </td>
                <td className="mono ellip selectable" style={{ maxWidth: 760 }} title={f.path}>
                  {f.isDir ? '▣ ' : ''}
                  {f.path}
                </td>
                <td className="num right">{formatBytes(f.size)}</td>
                <td className="muted">{formatDate(f.modified)}</td>
                <td>
                  <RevealButton path={f.path} onReveal={onReveal} />
                </td>
              </tr>
            );
          })}
          {win.after > 0 && <tr style={{ height: win.after }} />}
        </tbody>
      </table>
    </div>
  );
}
