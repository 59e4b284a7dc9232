// The session: the accounts, the back end's folders record and the account filter that the
// dashboard, the attachments view and the pending-trash card are limited to.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../api/client';
import type { Account, AppPaths } from '../api/records';

export interface Session {
  accounts: Account[];
  loaded: boolean; // the first account list has answered (or failed)
  paths: AppPaths | null;
  filter: string | null; // an account id; null for all accounts
  setFilter: (id: string | null) => void;
  reloadAccounts: () => Promise<Account[] | null>; // null when the list could not be read
}

// What the page starts before its first render (main.tsx): its first two calls, whose answers
// then arrive while the script is still setting up.
export interface StartLoads {
  fonts?: Promise<unknown>;
  accounts?: Promise<Account[]>;
  paths?: Promise<AppPaths>;
  reads?: Promise<unknown>; // the first view's own early reads, settled once they have answered
}

const SessionContext = createContext<Session | null>(null);

export function SessionProvider({ start = {}, children }: { start?: StartLoads; children: ReactNode }) {
  const [first] = useState(start);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [paths, setPaths] = useState<AppPaths | null>(null);
  const [filter, setFilter] = useState<string | null>(null);
  const live = useRef(true);

  const take = useCallback(
    (answer: Promise<Account[]>) =>
      answer.then(
        (list) => {
          if (live.current) setAccounts(list);
          return list;
        },
        () => null,
      ),
    [],
  );
  const reloadAccounts = useCallback(() => take(call('list_accounts')), [take]);

  useEffect(() => {
    live.current = true;
    void take(first.accounts ?? call('list_accounts')).finally(() => live.current && setLoaded(true));
    (first.paths ?? call('app_paths')).then(
      (p) => live.current && setPaths(p),
      () => {},
    );
    return () => {
      live.current = false;
    };
  }, [first, take]);

  const value = useMemo(
    () => ({ accounts, loaded, paths, filter, setFilter, reloadAccounts }),
    [accounts, loaded, paths, filter, reloadAccounts],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function useSession(): Session {
  const s = useContext(SessionContext);
  if (!s) throw new Error('useSession outside SessionProvider');
  return s;
}
