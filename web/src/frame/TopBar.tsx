import type { Account } from '../api/records';
import { AccountSelect } from '../widgets/AccountSelect';
import { Icon } from '../widgets/Icon';
import { NAV, type ViewId } from './nav';
import type { Theme } from './theme';

const FILTERED_VIEWS: ViewId[] = ['dashboard', 'attachments'];

export function TopBar(props: {
  view: ViewId;
  accounts: Account[];
  filter: string | null;
  setFilter: (id: string | null) => void;
  working: boolean;
  onReadAll: () => void;
  theme: Theme;
  toggleTheme: () => void;
}) {
  const { view, accounts, filter, setFilter, working, onReadAll, theme, toggleTheme } = props;
  const entry = NAV.find((n) => n.id === view) ?? NAV[0];
  const filtered = FILTERED_VIEWS.includes(view);
  const themeLabel = theme === 'dark' ? 'Tema claro' : 'Tema escuro';
  return (
    <header className="topbar">
      <div>
        <div className="eyebrow">Pentrove Molvara</div>
        <h1>{entry.title}</h1>
      </div>
      <div className="spacer" />
      {filtered && accounts.length >= 2 && (
        <AccountSelect
          className="input"
          label="Conta"
          accounts={accounts}
          value={filter ?? ''}
          onChange={(id) => setFilter(id || null)}
          all="Todas as contas"
        />
      )}
      {filtered && accounts.length > 0 && (
        <button type="button" className="btn" disabled={working} onClick={onReadAll}>
          <Icon name="refresh" />
          Ler caixas
        </button>
      )}
      <button type="button" className="icon-btn own-tip" aria-label={themeLabel} data-tip={themeLabel} onClick={toggleTheme}>
        <Icon name={theme === 'dark' ? 'sun' : 'moon'} />
      </button>
    </header>
  );
}
