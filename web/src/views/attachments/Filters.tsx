import type { FolderOption } from '../../api/records';
import { dayToSeconds, formatCount, secondsToDay } from '../../format';
import { MIN_SIZES } from './query';

export interface FilterValues {
  search: string;
  folder: string | null;
  minSize: number | null;
  before: number | null;
  includeInline: boolean;
}

export function Filters({
  values,
  folders,
  onChange,
}: {
  values: FilterValues;
  folders: FolderOption[];
  onChange: (v: FilterValues) => void;
}) {
  const set = (change: Partial<FilterValues>) => onChange({ ...values, ...change });
  return (
    <div className="card" style={{ padding: 16 }}>
      <div className="row" style={{ flexWrap: 'wrap' }}>
        <input
          className="input grow"
          style={{ minWidth: 260 }}
          type="search"
          placeholder="Procurar por nome do anexo, assunto, remetente, .pdf…"
          value={values.search}
          onChange={(e) => set({ search: e.target.value })}
        />
        <select
          className="input"
          aria-label="Pasta"
          value={values.folder ?? ''}
          onChange={(e) => set({ folder: e.target.value || null })}
        >
          <option value="">Todas as pastas</option>
          {folders.map((f) => (
            <option key={f.name} value={f.name}>
              {f.label} ({formatCount(f.count)})
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label="Tamanho mínimo"
          value={values.minSize ?? ''}
          onChange={(e) => set({ minSize: e.target.value ? Number(e.target.value) : null })}
        >
          {MIN_SIZES.map((m) => (
            <option key={m.label} value={m.value ?? ''}>
              {m.label}
            </option>
          ))}
        </select>
        <label className="row">
          Antes de
          <input
            className="input"
            type="date"
            value={secondsToDay(values.before)}
            onChange={(e) => set({ before: dayToSeconds(e.target.value) })}
          />
        </label>
        <label className="row">
          <input type="checkbox" checked={values.includeInline} onChange={(e) => set({ includeInline: e.target.checked })} />
          Imagens no texto
        </label>
      </div>
    </div>
  );
}
