import type { Account, AppPaths } from '../api/records';
import { formatBytes, percentOf } from '../format';
import { Icon } from '../widgets/Icon';
import { Logo } from '../widgets';
import { NAV, type ViewId } from './nav';

const DAY_SECONDS = 86_400;

export const readRecently = (a: Account, nowSeconds: number) =>
  a.lastScan != null && nowSeconds - a.lastScan < DAY_SECONDS;

function AccountEntry({ a, now }: { a: Account; now: number }) {
  const recent = readRecently(a, now);
  const limited = !!a.quotaLimit;
  const pct = limited ? percentOf(a.quotaUsed ?? 0, a.quotaLimit ?? 0) : 0;
  return (
    <div className="acct" title={`${a.username} · ${a.host}`}>
      <b>
        <span className={recent ? 'dot on' : 'dot'} />
        {a.label}
      </b>
      <div className="muted">
        {limited
          ? `${formatBytes(a.quotaUsed ?? 0)} de ${formatBytes(a.quotaLimit)} · ${pct}%`
          : recent
            ? 'lida hoje'
            : 'por ler'}
      </div>
      {limited && (
        <div className="mini">
          <i className={pct >= 90 ? 'hot' : undefined} style={{ width: `${Math.min(100, pct)}%` }} />
        </div>
      )}
    </div>
  );
}

export function Sidebar({
  view,
  accounts,
  paths,
  go,
}: {
  view: ViewId;
  accounts: Account[];
  paths: AppPaths | null;
  go: (id: ViewId) => void;
}) {
  const now = Date.now() / 1000;
  return (
    <aside className="side">
      <div className="lockup">
        <Logo />
        <div>
          <b>Molvara Mail</b>
          <span>Pentrove</span>
        </div>
      </div>
      {NAV.map((n) => (
        <button
          key={n.id}
          type="button"
          className="nav"
          aria-current={view === n.id ? 'page' : undefined}
          onClick={() => go(n.id)}
        >
          <Icon name={n.icon} />
          {n.label}
        </button>
      ))}
      {accounts.length > 0 && (
        <>
          <div className="side-section">Contas</div>
          {accounts.map((a) => (
            <AccountEntry key={a.id} a={a} now={now} />
          ))}
        </>
      )}
      <div className="side-foot">
        <p>Nunca apaga o que você não mandou apagar. Cada alteração guarda o original antes.</p>
        <button type="button" className="mono linkish" onClick={() => go('about')}>
          v{paths?.version ?? ''} · Sobre
        </button>
      </div>
    </aside>
  );
}
