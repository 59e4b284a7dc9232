import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { call } from './api/client';
import { startEarly } from './api/early';
import { keepMenuToTextFields } from './frame/contextMenu';
import { warmFonts } from './styles/fontWarmup';
import App from './App';

// Handled here already: a failure may come before the frame takes the answer.
const early = <T,>(answer: Promise<T>) => {
  answer.catch(() => {});
  return answer;
};

// The dashboard, the first view with accounts, and the pending-trash card above it read their
// figures at once, and the first frame waits for them too.
const reads = Promise.all([startEarly('dashboard', { account: null }), startEarly('trash_summary', { account: null })]);
// Asked before React sets up: the shell answers these while the script is still running.
const start = {
  fonts: warmFonts(),
  accounts: early(call('list_accounts')),
  paths: early(call('app_paths')),
  reads,
};
keepMenuToTextFields();
createRoot(document.getElementById('root')!).render(<App start={start} />);
