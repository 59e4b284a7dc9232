export { SessionProvider, useSession, type Session, type StartLoads } from './session';
export { JobProvider, useJob, type RunningJob } from './job';
export { ToastProvider, useToasts, type Toasts } from './toasts';
export { RouteProvider, useRoute, type Preset, type Route, type Routing } from './route';
export { useCommand, CONVERTING_RETRY_MS, type Read, type ReadOptions } from './useCommand';
export { useAction } from './useAction';
export { JOB_CHANGES, type DataKey } from './keys';
export { VIEW_IDS, type ViewId } from './views';
export { usePlannedRun, type Held } from './usePlannedRun';
