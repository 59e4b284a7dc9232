// What the page does first, in a script of its own that runs before the interface's larger one is
// even parsed: it shows the stored theme, so that the page is styled once and never drawn in the
// other theme first, and it sends the reads the first frame draws, which the back end answers
// meanwhile.
import { startEarly } from './api/early';
import { initialTheme, showTheme } from './frame/theme';

showTheme(initialTheme());

// The dashboard, the first view with accounts, and the pending-trash card above it.
export const reads = Promise.all([
  startEarly('dashboard', { account: null }),
  startEarly('trash_summary', { account: null }),
]);
// The session's account list (the first frame waits for it too) and folders record.
void startEarly('list_accounts', {});
void startEarly('app_paths', {});
