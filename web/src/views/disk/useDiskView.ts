// The disk view's state in one reducer, and every call of the back end that changes it: the scan,
// moving between folders and opening a row of the tree (reads made when asked), the duplicate
// search and the CSV export.
import { useCallback, useMemo, useReducer } from 'react';
import { call } from '../../api/client';
import type { DiskNode, DiskReport, DupGroup } from '../../api/records';
import { openDialog, saveDialog } from '../../api/shell';
import { readCommand, useCommand, useSession, useToasts } from '../../state';
import { toCsv } from './csv';
import { csvRows, type DiskTab, type SortKey } from './model';

const NO_NODES: DiskNode[] = [];

export interface DiskState {
  report: DiskReport | null; // null: the start screen
  current: DiskNode | null; // the folder on show; null for the report's root
  entries: DiskNode[]; // the children of the folder on show
  open: ReadonlyMap<string, DiskNode[]>; // the tree's opened rows with their children
  busy: boolean; // a scan or a duplicate search runs
  tab: DiskTab;
  sortKey: SortKey;
  dups: DupGroup[] | null; // null until searched
  filter: string; // the largest files' filter
  includeExternal: boolean;
  cleaning: boolean; // the clean dialog is open
  emptying: boolean; // the empty-the-Trash dialog is open
}

// What the user sets directly, one key at a time.
type Choice = Pick<DiskState, 'tab' | 'sortKey' | 'filter' | 'includeExternal' | 'cleaning' | 'emptying'>;

type Action =
  | { type: 'scanning' }
  | { type: 'scanned'; report: DiskReport; current: DiskNode | null }
  | { type: 'working' }
  | { type: 'idle' }
  | { type: 'folder'; node: DiskNode; children: DiskNode[] }
  | { type: 'expanded'; path: string; children: DiskNode[] }
  | { type: 'collapsed'; path: string }
  | { type: 'dups'; dups: DupGroup[] }
  | { type: 'leave' }
  | { type: 'choose'; choice: Partial<Choice> };

const INITIAL: DiskState = {
  report: null,
  current: null,
  entries: NO_NODES,
  open: new Map(),
  busy: false,
  tab: 'tree',
  sortKey: 'size',
  dups: null,
  filter: '',
  includeExternal: false,
  cleaning: false,
  emptying: false,
};

export function diskReducer(s: DiskState, a: Action): DiskState {
  switch (a.type) {
    case 'scanning':
      return { ...s, busy: true, open: new Map(), dups: null };
    case 'scanned':
      return { ...s, report: a.report, current: a.current, entries: a.report.children };
    case 'working':
      return { ...s, busy: true };
    case 'idle':
      return { ...s, busy: false };
    case 'folder':
      return { ...s, current: a.node, entries: a.children, open: new Map() };
    case 'expanded':
      return { ...s, open: new Map(s.open).set(a.path, a.children) };
    case 'collapsed': {
      const open = new Map(s.open);
      open.delete(a.path);
      return { ...s, open };
    }
    case 'dups':
      return { ...s, dups: a.dups };
    case 'leave':
      return { ...s, report: null, current: null };
    case 'choose':
      return { ...s, ...a.choice };
  }
}

export function useDiskView() {
  const { paths } = useSession();
  const { notify, fail } = useToasts();
  const volumes = useCommand('disk_volumes', {}).data ?? [];
  const [state, dispatch] = useReducer(diskReducer, INITIAL);
  const { report, entries, dups, tab, includeExternal } = state;

  const scan = useCallback(
    async (root: string | null) => {
      dispatch({ type: 'scanning' });
      try {
        const r = root === null ? await call('disk_scan_computer', { includeExternal }) : await call('disk_scan', { root });
        const current = await readCommand('disk_node', { path: r.root }).catch(() => null);
        dispatch({ type: 'scanned', report: r, current });
      } catch (e) {
        fail(e);
      } finally {
        dispatch({ type: 'idle' });
      }
    },
    [includeExternal, fail],
  );

  const actions = useMemo(
    () => ({
      scan,
      chooseFolder: async () => {
        try {
          const path = await openDialog({ directory: true, title: 'Pasta ou disco a analisar', defaultPath: paths?.homeDir });
          if (path) await scan(path);
        } catch (e) {
          fail(e);
        }
      },
      openFolder: (path: string) => {
        Promise.all([readCommand('disk_node', { path }), readCommand('disk_children', { path })]).then(
          ([node, children]) => dispatch({ type: 'folder', node, children }),
          fail,
        );
      },
      toggleRow: (node: DiskNode, isOpen: boolean) => {
        if (isOpen) {
          dispatch({ type: 'collapsed', path: node.path });
          return;
        }
        readCommand('disk_children', { path: node.path }).then(
          (children) => dispatch({ type: 'expanded', path: node.path, children }),
          () => {},
        );
      },
      searchDups: async () => {
        dispatch({ type: 'working' });
        try {
          dispatch({ type: 'dups', dups: await call('disk_duplicates', { minSize: 1_000_000 }) });
        } catch (e) {
          fail(e);
        } finally {
          dispatch({ type: 'idle' });
        }
      },
      exportCsv: async () => {
        if (!report) return;
        try {
          const path = await saveDialog({
            title: 'Exportar para CSV (abre no Excel)',
            defaultPath: `molvara-disco-${tab}.csv`,
            filters: [{ name: 'CSV', extensions: ['csv'] }],
          });
          if (!path) return;
          await call('write_text_file', { path, content: toCsv(csvRows(tab, report, entries, dups)) });
          notify('Exportado.');
        } catch (e) {
          fail(e);
        }
      },
      relaunchAsAdmin: () => void call('relaunch_as_admin').catch(fail),
      leave: () => dispatch({ type: 'leave' }),
      choose: (choice: Partial<Choice>) => dispatch({ type: 'choose', choice }),
    }),
    [scan, paths, report, entries, dups, tab, notify, fail],
  );
  return { state, volumes, ...actions };
}
