// The reads the first frame draws, sent by a script of their own that the page runs before the
// interface's larger one is even parsed: the back end answers them meanwhile, so the frame does
// not wait on the command after the script.
import { call } from './api/client';
import { startEarly } from './api/early';

// Handled here already: a failure may come before the frame takes the answer.
const early = <T,>(answer: Promise<T>) => {
  answer.catch(() => {});
  return answer;
};

// The dashboard, the first view with accounts, and the pending-trash card above it.
export const reads = Promise.all([
  startEarly('dashboard', { account: null }),
  startEarly('trash_summary', { account: null }),
]);
export const accounts = early(call('list_accounts'));
export const paths = early(call('app_paths'));
