// What the page does first, in a script of its own that runs before the interface's larger one is
// even parsed: it shows the stored theme, so that the page is styled once and never drawn in the
// other theme first, and it sends the reads the first frame draws, which the back end answers
// meanwhile.
import { call } from './api/client';
import { startEarly } from './api/early';
import { initialTheme, showTheme } from './frame/theme';

showTheme(initialTheme());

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
