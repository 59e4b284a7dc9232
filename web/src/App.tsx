// The root of the interface: the shared state (session, running job, toasts, route) and the
// frame (side bar, top bar, content, status bar) around the one view on show.
import { useEffect, useRef, useState } from 'react';
import type { UpdateInfo } from './api/records';
import { subscribe } from './api/shell';
import { ProgressPanel } from './feedback';
import { CloseGuard } from './frame/CloseGuard';
import { NAV } from './frame/nav';
import { Sidebar } from './frame/Sidebar';
import { StatusFooter } from './frame/StatusFooter';
import { applyTheme, initialTheme, type Theme } from './frame/theme';
import { TopBar } from './frame/TopBar';
import { TrashSummaryCard } from './frame/TrashSummaryCard';
import { UpdateBanner } from './frame/UpdateBanner';
import { scheduleUpdateCheck } from './frame/updateCheck';
import {
  JobProvider,
  RouteProvider,
  SessionProvider,
  ToastProvider,
  useJob,
  useRoute,
  useScan,
  useSession,
  type StartLoads,
} from './state';
import { VIEWS } from './views';

export { NAV, initialTheme };
export type { StartLoads };

// The first frame waits this long at most for the account list, the faces of its text and the
// first view's early reads, so that it is drawn complete: in the window every frame costs, and
// one drawn before the list or the view's figures would delay the one with them.
const FIRST_FRAME_WAIT_MS = 400;

export default function App({ start = {} }: { start?: StartLoads }) {
  return (
    <SessionProvider start={start}>
      <JobProvider>
        <ToastProvider>
          <RouteProvider>
            <Frame waits={[start.fonts, start.reads]} />
          </RouteProvider>
        </ToastProvider>
      </JobProvider>
    </SessionProvider>
  );
}

// Waits for the faces of the sheet (settled once they have loaded, see styles/fontWarmup), the
// first view's early reads and the account list, at most FIRST_FRAME_WAIT_MS.
function useFirstFrame(waits: (Promise<unknown> | undefined)[], loaded: boolean): boolean {
  const [pending] = useState(() => waits.filter((w) => w !== undefined));
  const [settled, setSettled] = useState(pending.length === 0);
  const [waited, setWaited] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setWaited(true), FIRST_FRAME_WAIT_MS);
    return () => clearTimeout(t);
  }, []);
  useEffect(() => {
    let live = true;
    const done = () => live && setSettled(true);
    Promise.allSettled(pending).then(done, done);
    return () => {
      live = false;
    };
  }, [pending]);
  return (loaded && settled) || waited;
}

function Frame({ waits }: { waits: (Promise<unknown> | undefined)[] }) {
  const { accounts, loaded, paths, filter, setFilter, reloadAccounts } = useSession();
  const { progress, busy, cancel, generations } = useJob();
  const { route, go } = useRoute();
  const [theme, setTheme] = useState<Theme>(initialTheme);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [closeBlocked, setCloseBlocked] = useState(false);
  const drawn = useFirstFrame(waits, loaded);
  const view = useRef(route.view);
  view.current = route.view;

  useEffect(() => applyTheme(theme), [theme]);

  // The side bar and the status bar show the accounts' quotas: read again whenever a job changed them.
  const accountsChanged = generations.accounts ?? 0;
  useEffect(() => {
    if (accountsChanged) void reloadAccounts();
  }, [accountsChanged, reloadAccounts]);

  // Without accounts the window opens on the accounts view.
  useEffect(() => {
    if (loaded && accounts.length === 0 && view.current === 'dashboard') go({ view: 'accounts' });
  }, [loaded, accounts, go]);

  useEffect(() => {
    // A subscription that cannot be made (outside the window) is of no consequence.
    const end = subscribe('close-blocked', () => setCloseBlocked(true)).catch(() => () => {});
    const stopChecks = scheduleUpdateCheck(setUpdate);
    return () => {
      stopChecks();
      void end.then((f) => f());
    };
  }, []);

  const scan = useScan();

  const readAll = async () => {
    const ids = filter ? [filter] : accounts.map((a) => a.id);
    for (const id of ids) await scan(id);
  };

  if (!drawn) return null;
  const View = VIEWS[route.view];
  const entry = NAV.find((n) => n.id === route.view) ?? NAV[0];

  return (
    <div className="shell" data-ready={loaded && paths ? 'true' : 'false'} data-view={entry.id}>
      <Sidebar view={route.view} accounts={accounts} paths={paths} go={(id) => go({ view: id })} />
      <main className="main">
        <TopBar
          view={route.view}
          accounts={accounts}
          filter={filter}
          setFilter={setFilter}
          working={busy}
          onReadAll={() => void readAll()}
          theme={theme}
          toggleTheme={() => setTheme((t) => (t === 'dark' ? 'light' : 'dark'))}
        />
        <div className="content">
          {update && <UpdateBanner info={update} onLater={() => setUpdate(null)} />}
          {accounts.length > 0 && (route.view === 'dashboard' || route.view === 'history') && (
            <TrashSummaryCard account={filter} />
          )}
          <View key={route.view} />
        </div>
      </main>
      <StatusFooter accounts={accounts} progress={busy ? progress : null} paths={paths} onOpen={(id) => go({ view: id })} />
      <ProgressPanel p={busy ? progress : null} onCancel={cancel} />
      {closeBlocked && <CloseGuard onClose={() => setCloseBlocked(false)} />}
    </div>
  );
}
