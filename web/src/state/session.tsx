// The session: the accounts, the back end's folders record and the account filter that the
// dashboard, the attachments view and the pending-trash card are limited to.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import type { Account, AppPaths } from '../api/records';
import { useCommand } from './useCommand';

export interface Session {
  accounts: Account[];
  loaded: boolean; // the first account list has answered (or failed)
  paths: AppPaths | null;
  filter: string | null; // an account id; null for all accounts
  setFilter: (id: string | null) => void;
  reloadAccounts: () => Promise<Account[] | null>; // null when the list could not be read
}

// What the page starts before its first render (main.tsx), which the first frame waits for. The
// session's own two reads are started then too (first.ts), and taken here as early answers.
export interface StartLoads {
  fonts?: Promise<unknown>;
  reads?: Promise<unknown>; // the first view's own early reads, settled once they have answered
}

const NO_ACCOUNTS: Account[] = [];
const SessionContext = createContext<Session | null>(null);

export function SessionProvider({ children }: { children: ReactNode }) {
  // The side bar and the status bar show the accounts' quotas, which every mail job reads again.
  const list = useCommand('list_accounts', undefined, { keys: ['accounts'] });
  const paths = useCommand('app_paths', undefined).data ?? null;
  const [filter, setFilter] = useState<string | null>(null);
  const accounts = list.data ?? NO_ACCOUNTS;
  const loaded = list.data !== undefined || list.error !== null;

  const { reread } = list;
  const reloadAccounts = useCallback(() => reread().catch(() => null), [reread]);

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
