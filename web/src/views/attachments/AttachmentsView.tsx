// The attachments of the index: filters, a sorted and paged table, a selection across pages, and
// the three actions, each through a plan the user reviews; the run does exactly what the plan
// showed.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { ArgsOf } from '../../api/commands';
import type { AttachmentAction, AttachmentQuery, Plan } from '../../api/records';
import { openDialog } from '../../api/shell';
import { PlannedRunDialogs } from '../../feedback';
import { formatBytes, formatCount } from '../../format';
import { readCommand, useCommand, usePlannedRun, useRoute, useSession, useToasts, type Preset } from '../../state';
import { Icon, modifierPrefix, SelectionMenu, useSelection, type MenuEntry } from '../../widgets';
import { AttachmentPlanModal } from './AttachmentPlanModal';
import { AttachmentTable } from './AttachmentTable';
import { Filters, type FilterValues } from './Filters';
import { BEFORE_2024, BEFORE_2025, collectResults, nextSort, PAGE_SIZE, QUERY_DELAY_MS, type SortKey } from './query';

const FOLDER_TITLES: Record<Exclude<AttachmentAction, 'trash_message'>, string> = {
  save: 'Pasta para guardar os anexos',
  strip: 'Pasta para guardar os anexos antes de os retirar (Cancelar = só na cópia .eml)',
};

type AttachmentArgs = ArgsOf<'plan_attachments'>;

const MAIL = ['mail'] as const;

const fromPreset = (p: Preset | undefined) => ({ search: p?.search ?? '', minSize: p?.minSize ?? null, before: p?.before ?? null });

export function AttachmentsView() {
  const { filter: account, paths } = useSession();
  const { route } = useRoute();
  const preset = route.view === 'attachments' ? route.preset : undefined;
  const { fail } = useToasts();
  // The plan with the ids it was made for: the run sends these, whatever the selection has become.
  const planned = usePlannedRun<Plan, AttachmentArgs>();

  const [filters, setFilters] = useState<FilterValues>(() => ({ ...fromPreset(preset), folder: null, includeInline: false }));
  const [order, setOrder] = useState<{ sort: SortKey; desc: boolean }>({ sort: 'size', desc: true });
  const [offset, setOffset] = useState(0);

  // A preset handed over later replaces the search, the size and the date; the rest stays.
  const seenPreset = useRef(preset);
  useEffect(() => {
    if (seenPreset.current === preset) return;
    seenPreset.current = preset;
    setFilters((f) => ({ ...f, ...fromPreset(preset) }));
    setOffset(0);
  }, [preset]);

  const folders = useCommand('list_folders', { account });
  const folderList = useMemo(() => folders.data ?? [], [folders.data]);
  const folderLabel = preset?.folderLabel;
  useEffect(() => {
    if (folderLabel === undefined || !folders.data) return;
    const name = folders.data.find((f) => f.label === folderLabel)?.name ?? null;
    setFilters((f) => ({ ...f, folder: name }));
  }, [folders.data, folderLabel]);

  const query: AttachmentQuery = useMemo(
    () => ({
      account,
      search: filters.search === '' ? null : filters.search,
      folder: filters.folder,
      minSize: filters.minSize,
      before: filters.before,
      includeInline: filters.includeInline,
      sort: order.sort,
      desc: order.desc,
      offset,
      limit: PAGE_SIZE,
    }),
    [account, filters, order, offset],
  );

  // One query per burst of typed or picked filters, QUERY_DELAY_MS after the last; a click on a
  // column or the pager asks at once, and a change of mail (a run's among them) asks again. Only
  // the newest answer counts; each failure is told.
  const now = useRef(false);
  const queryKey = JSON.stringify(query);
  const [sent, setSent] = useState<AttachmentQuery | null>(null);
  useEffect(() => {
    const delay = now.current ? 0 : QUERY_DELAY_MS;
    now.current = false;
    const t = setTimeout(() => setSent(JSON.parse(queryKey) as AttachmentQuery), delay);
    return () => clearTimeout(t);
  }, [queryKey]);
  const read = useCommand('query_attachments', sent ? { query: sent } : undefined, { keys: MAIL, enabled: !!sent });
  const page = read.data ?? null;
  useEffect(() => {
    if (read.error) fail(read.error);
  }, [read.error, fail]);
  // An account change returns to the first page too.
  const firstAccount = useRef(account);
  useEffect(() => {
    if (firstAccount.current !== account) setOffset(0);
    firstAccount.current = account;
  }, [account]);

  const rows = useMemo(() => (page?.items ?? []).map((i) => ({ key: i.id, size: i.size })), [page]);
  const s = useSelection(rows, { keys: !planned.held && !planned.result });

  const changeFilters = (f: FilterValues) => {
    setFilters(f);
    setOffset(0);
  };
  const sortBy = (key: SortKey) => {
    now.current = true;
    setOrder((o) => nextSort(o, key));
    setOffset(0);
  };
  const turn = (to: number) => {
    now.current = true;
    setOffset(to);
  };
  const join = async (change: Partial<AttachmentQuery>) => {
    const found = await collectResults({ ...query, ...change });
    if (found) s.setMany(found, true);
  };

  const start = async (action: AttachmentAction) => {
    let destination: string | null = null;
    if (action !== 'trash_message') {
      let chosen: string | null;
      try {
        chosen = await openDialog({ directory: true, title: FOLDER_TITLES[action], defaultPath: paths?.attachmentsDir });
      } catch {
        return;
      }
      if (chosen) destination = chosen;
      else if (action === 'save') return;
    }
    const ids = [...s.sel.keys()] as number[];
    await planned.plan({ ids, action, destination }, (a) => readCommand('plan_attachments', a));
  };

  // The plan's own action and destination, as the back end answered them.
  const run = () =>
    planned.run(
      'run_attachments',
      (h) => ({ ids: h.args.ids, action: h.plan.action, destination: h.plan.destination }),
      s.clear,
    );

  const total = page?.total ?? 0;
  const menu: (MenuEntry | 'sep')[] = [
    { label: 'Todos os visíveis', hint: `${modifierPrefix()}A`, onClick: s.allVisible },
    {
      label: `Todos os ${formatCount(total)} resultados`,
      onClick: () => void join({}),
      disabled: !page || total === 0,
    },
    { label: 'Inverter os visíveis', onClick: s.invertVisible },
    { label: 'Nenhum', hint: 'Esc', onClick: s.clear },
    'sep',
    { label: 'Juntar: resultados ≥ 10 MB', onClick: () => void join({ minSize: 10_000_000 }) },
    { label: 'Juntar: resultados ≥ 25 MB', onClick: () => void join({ minSize: 25_000_000 }) },
    { label: 'Juntar: resultados antes de 2024', onClick: () => void join({ before: BEFORE_2024 }) },
    { label: 'Juntar: resultados antes de 2025', onClick: () => void join({ before: BEFORE_2025 }) },
    'sep',
    { label: 'Tirar da seleção: os visíveis', onClick: () => s.setMany(rows, false) },
  ];
  const last = Math.min(offset + PAGE_SIZE, total);

  return (
    <>
      <Filters values={filters} folders={folderList} onChange={changeFilters} />
      <div className="row muted" style={{ fontSize: 13, justifyContent: 'space-between' }}>
        <div className="row">
          <span>
            <b style={{ color: 'var(--ink)' }}>{formatCount(total)}</b> anexos ·{' '}
            <span className="num">{formatBytes(page?.totalSize ?? 0)}</span>
          </span>
          <SelectionMenu actions={menu} />
        </div>
        {total > PAGE_SIZE && (
          <div className="row pager">
            <button
              type="button"
              className="btn small"
              disabled={offset === 0}
              onClick={() => turn(Math.max(0, offset - PAGE_SIZE))}
            >
              Anterior
            </button>
            <span className="num">
              {formatCount(offset + 1)}–{formatCount(last)}
            </span>
            <button
              type="button"
              className="btn small"
              disabled={offset + PAGE_SIZE >= total}
              onClick={() => turn(offset + PAGE_SIZE)}
            >
              Seguinte
            </button>
          </div>
        )}
      </div>
      <AttachmentTable
        items={page?.items ?? []}
        order={order}
        onSort={sortBy}
        selected={s.sel}
        allOn={s.allOn}
        someOn={s.someOn}
        onAll={(on) => s.setMany(rows, on)}
        onRow={s.rowClick}
        onBox={s.toggle}
      />
      {s.count > 0 && (
        <div className="actionbar">
          <b>
            {formatCount(s.count)} {s.count === 1 ? 'selecionado' : 'selecionados'}
          </b>
          <span className="num muted">{formatBytes(s.size)}</span>
          <div className="grow" />
          <button type="button" className="btn" onClick={() => void start('save')}>
            <Icon name="save" />
            Guardar numa pasta…
          </button>
          <button type="button" className="btn primary" onClick={() => void start('strip')}>
            <Icon name="scissors" />
            Retirar dos e-mails…
          </button>
          <button type="button" className="btn danger" onClick={() => void start('trash_message')}>
            <Icon name="trash" />
            E-mail inteiro para o Lixo…
          </button>
          <button type="button" className="btn small" onClick={s.clear}>
            Limpar
          </button>
        </div>
      )}
      <PlannedRunDialogs planned={planned} Dialog={AttachmentPlanModal} onRun={() => void run()} />
    </>
  );
}
