import { memo, useEffect, useState, type MouseEvent } from 'react';
import type { AttachmentItem } from '../../api/records';
import { fileTypeOf, formatBytes, formatDate } from '../../format';
import { SelectAllBox, type Key } from '../../widgets';
import { ATTACHMENT_COLUMNS, type SortKey } from './query';

// A new page draws the rows a window can show first and the rest once that frame is on screen
// (the frame after): laying out and painting all of a page's rows at once costs several times
// what the visible ones do.
const FIRST_ROWS = 40;

function useRowsInStages<T>(items: T[]): T[] {
  const [whole, setWhole] = useState<T[] | null>(null);
  useEffect(() => {
    if (items.length <= FIRST_ROWS) return;
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => setWhole(items))));
    return () => cancelAnimationFrame(frame);
  }, [items]);
  return whole === items ? items : items.slice(0, FIRST_ROWS);
}

export function AttachmentTable(props: {
  items: AttachmentItem[];
  order: { sort: SortKey; desc: boolean };
  onSort: (key: SortKey) => void;
  selected: ReadonlyMap<Key, number>;
  allOn: boolean;
  someOn: boolean;
  onAll: (on: boolean) => void;
  onRow: (e: MouseEvent, index: number) => void;
  onBox: (index: number, e: MouseEvent) => void;
}) {
  const { items, order, onSort, selected, allOn, someOn, onAll, onRow, onBox } = props;
  const shown = useRowsInStages(items);
  return (
    <div className="table-wrap">
      <table>
        <thead>
          <tr>
            <th style={{ width: 36 }}>
              <SelectAllBox allOn={allOn} someOn={someOn} onChange={onAll} />
            </th>
            {ATTACHMENT_COLUMNS.map((c) => {
              const current = order.sort === c.key;
              return (
                <th
                  key={c.key}
                  className={c.right ? 'right' : undefined}
                  aria-sort={current ? (order.desc ? 'descending' : 'ascending') : undefined}
                >
                  <button type="button" onClick={() => onSort(c.key)}>
                    {c.label}
                    {current && <span aria-hidden="true"> {order.desc ? '↓' : '↑'}</span>}
                  </button>
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {items.length === 0 ? (
            <tr>
              <td colSpan={8} className="empty">
                Nenhum anexo com estes filtros.
              </td>
            </tr>
          ) : (
            shown.map((a, i) => (
              <AttachmentRow key={a.id} item={a} index={i} on={selected.has(a.id)} onRow={onRow} onBox={onBox} />
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}

// A row draws again only when its item or its selection changes: a sort click or a selection
// change then costs the header and the changed rows, not the page.
const AttachmentRow = memo(function AttachmentRow(props: {
  item: AttachmentItem;
  index: number;
  on: boolean;
  onRow: (e: MouseEvent, index: number) => void;
  onBox: (index: number, e: MouseEvent) => void;
}) {
  const { item: a, index: i, on, onRow, onBox } = props;
  return (
    <tr className={on ? 'sel' : undefined} onClick={(e) => onRow(e, i)}>
      <td
        onClick={(e) => {
          e.stopPropagation();
          onBox(i, e);
        }}
      >
        <input type="checkbox" readOnly checked={on} aria-label={`Selecionar ${a.filename}`} />
      </td>
      <td>
        <div className="row" style={{ whiteSpace: 'nowrap', flexWrap: 'nowrap' }}>
          <span className="chip mono">{fileTypeOf(a.filename, a.mime)}</span>
          <span className="ellip selectable" title={a.filename}>
            {a.filename}
          </span>
          {a.inline && <span className="chip">no texto</span>}
        </div>
      </td>
      <td className="right num">{formatBytes(a.size)}</td>
      <td title={a.fromAddr ?? undefined}>{a.fromName || a.fromAddr || '—'}</td>
      <td>{a.accountLabel}</td>
      <td>{a.folder}</td>
      <td title={a.subject ?? undefined}>{a.subject || '(sem assunto)'}</td>
      <td className="num">{formatDate(a.date)}</td>
    </tr>
  );
});
