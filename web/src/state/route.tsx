// Where the window is: one view, with what that view is opened on.
import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';
import type { ViewId } from './views';

// Filters the attachments view opens with (from a dashboard list, say).
export interface Preset {
  search?: string;
  minSize?: number;
  before?: number;
  folderLabel?: string;
}

export type Route =
  | { view: 'attachments'; preset?: Preset }
  | { view: 'help'; topic?: string }
  | { view: Exclude<ViewId, 'attachments' | 'help'> };

export interface Routing {
  route: Route;
  go: (to: Route) => void;
}

const RouteContext = createContext<Routing | null>(null);

export function RouteProvider({ initial = { view: 'dashboard' }, children }: { initial?: Route; children: ReactNode }) {
  const [route, go] = useState<Route>(initial);
  const value = useMemo(() => ({ route, go }), [route]);
  return <RouteContext.Provider value={value}>{children}</RouteContext.Provider>;
}

export function useRoute(): Routing {
  const r = useContext(RouteContext);
  if (!r) throw new Error('useRoute outside RouteProvider');
  return r;
}
