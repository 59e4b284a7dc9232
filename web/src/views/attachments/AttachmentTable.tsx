import type { MouseEvent } from 'react';
import type { AttachmentItem } from '../../api/records';
import { fileTypeOf, formatBytes, formatDate } from '../../format';
import { SelectAllBox, type Key } from '../../widgets';
import { ATTACHMENT_COLUMNS, type SortKey } from './query';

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
            items.map((a, i) => {
              const on = selected.has(a.id);
              return (
                <tr key={a.id} className={on ? 'sel' : undefined} onClick={(e) => onRow(e, i)}>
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
            })
          )}
        </tbody>
      </table>
    </div>
  );
}
