// The root of the interface: the frame (side bar, top bar, content, status bar) and the state
// every view shares.
import { useCallback, useEffect, useRef, useState } from 'react';
import { backendApi } from './api/client';
import type { Account, AppPaths, Progress, RunResult, UpdateInfo } from './api/records';
import { onProgress, subscribe } from './api/shell';
import { isRunning, ProgressPanel, Toast } from './feedback';
import { CloseGuard } from './frame/CloseGuard';
import { NAV, type ViewId } from './frame/nav';
import { Sidebar } from './frame/Sidebar';
import { StatusFooter } from './frame/StatusFooter';
import { applyTheme, initialTheme, type Theme } from './frame/theme';
import { TopBar } from './frame/TopBar';
import { UpdateBanner } from './frame/UpdateBanner';
import { scheduleUpdateCheck } from './frame/updateCheck';
import { formatCount } from './format';
import { VIEWS } from './views';
import type { Preset, ViewProps } from './views/props';

export { NAV, initialTheme };

// The first frame waits this long at most for the account list and the faces of its text, so
// that it is drawn complete: in the window every frame costs, and one drawn before the list
// would delay the one with it.
const FIRST_FRAME_WAIT_MS = 400;

interface ToastState {
  msg: string;
  error: boolean;
  id: number; // each message is a toast of its own, with its own time, even when the text repeats
}

// What the page starts before its first render (main.tsx): the faces of the sheet (settled once
// they have loaded, see styles/fontWarmup) and the frame's first two calls, whose answers then
// arrive while the script is still setting up.
export interface StartLoads {
  fonts?: Promise<unknown>;
  accounts?: Promise<Account[]>;
  paths?: Promise<AppPaths>;
}

export default function App({ start = {} }: { start?: StartLoads }) {
  const [startLoads] = useState(start);
  const [fontsLoaded, setFontsLoaded] = useState(!start.fonts);
  const [theme, setTheme] = useState<Theme>(initialTheme);
  const [view, setView] = useState<ViewId>('dashboard');
  const [preset, setPreset] = useState<Preset | null>(null);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [waited, setWaited] = useState(false);
  const [filter, setFilter] = useState<string | null>(null);
  const [paths, setPaths] = useState<AppPaths | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [toast, setToast] = useState<ToastState | null>(null);
  const [version, setVersion] = useState(0);
  const [, setResult] = useState<RunResult | null>(null);
  const [initial, setInitial] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [closeBlocked, setCloseBlocked] = useState(false);
  const viewRef = useRef(view);
  viewRef.current = view;

  useEffect(() => applyTheme(theme), [theme]);

  const notify = useCallback(
    (msg: string, error = false) => setToast((t) => ({ msg, error, id: (t?.id ?? 0) + 1 })),
    [],
  );
  const onChanged = useCallback(() => setVersion((v) => v + 1), []);
  const go = useCallback((id: ViewId, p?: Preset) => {
    setPreset(p ?? null);
    setView(id);
  }, []);

  const showAccounts = useCallback(
    (answer: Promise<Account[]>) =>
      answer.then(
        (list) => {
          setAccounts(list);
          if (list.length === 0 && viewRef.current === 'dashboard') setView('accounts');
        },
        () => {},
      ),
    [],
  );
  const reload = useCallback(() => showAccounts(backendApi.listAccounts()), [showAccounts]);

  const scan = useCallback(
    (id: string) =>
      backendApi.scanAccount(id).then(
        (s) => {
          setProgress(null);
          if (s.errors.length)
            notify(`Leitura com ${s.errors.length} aviso(s): ${s.errors[0]}`, true);
          else notify(`Leitura concluída: ${formatCount(s.newMessages)} e-mails novos em ${s.folders} pastas.`);
          void reload();
          onChanged();
        },
        (e: unknown) => {
          setProgress(null);
          notify(String(e), true);
        },
      ),
    [notify, reload, onChanged],
  );

  useEffect(() => {
    const t = setTimeout(() => setWaited(true), FIRST_FRAME_WAIT_MS);
    return () => clearTimeout(t);
  }, []);

  useEffect(() => {
    let live = true;
    const done = () => live && setFontsLoaded(true);
    startLoads.fonts?.then(done, done);
    return () => {
      live = false;
    };
  }, [startLoads]);

  useEffect(() => {
    void showAccounts(startLoads.accounts ?? backendApi.listAccounts()).finally(() => setLoaded(true));
    (startLoads.paths ?? backendApi.appPaths()).then(setPaths, () => {});
    // A subscription that cannot be made (outside the window) is of no consequence.
    const ends = [onProgress(setProgress), subscribe('close-blocked', () => setCloseBlocked(true))].map((s) =>
      s.catch(() => () => {}),
    );
    const stopChecks = scheduleUpdateCheck(setUpdate);
    return () => {
      stopChecks();
      for (const end of ends) void end.then((f) => f());
    };
  }, [startLoads, showAccounts]);

  const readAll = async () => {
    const ids = filter ? [filter] : accounts.map((a) => a.id);
    for (const id of ids) await scan(id);
  };

  const onResult = useCallback((r: RunResult) => {
    setResult(r);
    setVersion((v) => v + 1);
  }, []);

  const viewProps: ViewProps = {
    account: filter,
    accounts,
    paths,
    preset,
    version,
    scanning: !!progress && progress.job.startsWith('scan') && progress.stage !== 'fim',
    initial,
    go,
    notify,
    onChanged,
    onResult,
    onDone: onResult,
    reload,
    scan,
    help: (topic) => {
      setInitial(topic);
      setView('help');
    },
  };
  if (!(loaded && fontsLoaded) && !waited) return null;
  const View = VIEWS[view];
  const entry = NAV.find((n) => n.id === view) ?? NAV[0];

  return (
    <div className="shell" data-ready={loaded && paths ? 'true' : 'false'} data-view={entry.id}>
      <Sidebar view={view} accounts={accounts} paths={paths} go={(id) => go(id)} />
      <main className="main">
        <TopBar
          view={view}
          accounts={accounts}
          filter={filter}
          setFilter={setFilter}
          working={isRunning(progress)}
          onReadAll={() => void readAll()}
          theme={theme}
          toggleTheme={() => setTheme((t) => (t === 'dark' ? 'light' : 'dark'))}
        />
        <div className="content">
          {update && <UpdateBanner info={update} onLater={() => setUpdate(null)} />}
          <View key={view} {...viewProps} />
        </div>
      </main>
      <StatusFooter accounts={accounts} progress={progress} paths={paths} onOpen={(id) => go(id)} />
      <ProgressPanel p={progress} onCancel={() => void backendApi.cancelJob().catch(() => {})} />
      {closeBlocked && <CloseGuard onClose={() => setCloseBlocked(false)} />}
      {toast && <Toast key={toast.id} msg={toast.msg} error={toast.error} onDone={() => setToast(null)} />}
    </div>
  );
}
