// Where the space of the indexed mail goes: the ring, headline figures, four cards, the years,
// suggestions and the largest senders, types and folders; almost every part opens a view on it.
import { useEffect } from 'react';
import type { AttachmentPage, Dashboard } from '../../api/records';
import { formatBytes, formatCount, formatDate, percentOf, splitBytes } from '../../format';
import { useCommand, useDrawn, useJob, useRoute, useSession, type Preset } from '../../state';
import { AnimatedNumber, BarList, Icon, KpiCard, RingGauge } from '../../widgets';
import { beforeYearAfter, figuresOf, LARGE_ATTACHMENT, suggestionsOf, totalsQuery, type Figures, type Target } from './figures';
import { YearChart } from './YearChart';

export const SCAN_REFRESH_MS = 5_000;
const MAIL = ['mail'] as const;

export function DashboardView() {
  const { filter: account } = useSession();
  const { progress, busy } = useJob();
  const scanning = busy && progress?.job === 'scan';
  const dash = useCommand('dashboard', { account }, { keys: MAIL });
  // The two totals fill in figures of a screen already drawn.
  const drawn = useDrawn();
  const large = useCommand('query_attachments', { query: totalsQuery(account, 'large') }, { keys: MAIL, enabled: drawn });
  const old = useCommand('query_attachments', { query: totalsQuery(account, 'old') }, { keys: MAIL, enabled: drawn });
  const again = [dash.refresh, large.refresh, old.refresh];

  // During a scan the figures grow: read again every few seconds until its last event.
  useEffect(() => {
    if (!scanning) return;
    const t = setInterval(() => again.forEach((f) => f()), SCAN_REFRESH_MS);
    return () => clearInterval(t);
    // The refresh functions are stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scanning]);

  // A failed read is said, with a way to ask again, rather than leaving the screen blank.
  if (dash.error) return <Failed text={dash.error.text} onRetry={dash.refresh} />;
  const d = dash.data;
  if (!d) return null;
  if (d.messages === 0) return <Empty />;
  return <Full d={d} f={figuresOf(d)} large={large.data} old={old.data} scanning={scanning} />;
}

function Failed({ text, onRetry }: { text: string; onRetry: () => void }) {
  return (
    <div className="warn row">
      <span>
        <b>Não foi possível ler o índice:</b> {text}
      </span>
      <button type="button" className="btn small" onClick={onRetry}>
        Tentar de novo
      </button>
    </div>
  );
}

function Empty() {
  const { go } = useRoute();
  return (
    <div className="card empty">
      <h2>Ainda não há e-mails lidos</h2>
      <p>
        Cadastre uma conta (Zoho ou outra com IMAP) e faça a primeira leitura. Só a estrutura das mensagens é lida; os
        anexos não são descarregados.
      </p>
      <button type="button" className="btn primary" onClick={() => go({ view: 'accounts' })}>
        <Icon name="plus" />
        Cadastrar conta
      </button>
    </div>
  );
}

function Banner({ d, scanning, incomplete }: { d: Dashboard; scanning: boolean; incomplete: boolean }) {
  if (scanning)
    return (
      <div className="warn row">
        <span>
          <span className="live-dot" />
          <b>Leitura em curso:</b> {formatCount(d.messages)} e-mails lidos até agora. Os números atualizam-se
          sozinhos; as pastas ainda não abertas entram no total quando a leitura lá chegar.
        </span>
      </div>
    );
  if (!incomplete) return null;
  return (
    <div className="warn row">
      <span>
        <b>Leitura incompleta:</b> {formatCount(d.messages)} de {formatCount(d.serverMessages)} e-mails nas pastas já
        abertas ({percentOf(d.messages, d.serverMessages)}%). Os números ainda não são finais. Use &quot;Ler
        caixas&quot; para continuar de onde parou.
      </span>
    </div>
  );
}

function Hero({ d, f, largeSize }: { d: Dashboard; f: Figures; largeSize: number | undefined }) {
  const { go } = useRoute();
  const hot = f.quotaPct >= 90;
  const whole = (n: number) => Math.round(n).toString();
  return (
    <section className="hero2">
      <div>
        {f.hasQuota ? (
          <RingGauge
            outer={f.used / f.limit}
            inner={d.attachmentsSize / f.limit}
            hot={hot}
            center={
              <>
                <AnimatedNumber value={f.quotaPct} format={whole} />
                <small>%</small>
              </>
            }
            sub={
              <>
                da cota
                <br />
                {formatBytes(f.used)} de {formatBytes(f.limit)}
              </>
            }
          />
        ) : (
          <RingGauge
            outer={d.attachmentsSize / Math.max(1, d.messagesSize)}
            hot={false}
            center={
              <>
                <AnimatedNumber value={f.attShare} format={whole} />
                <small>%</small>
              </>
            }
            sub="do e-mail são anexos"
          />
        )}
        {f.hasQuota && (
          <div className="ring-legend">
            <span>
              <i style={{ background: hot ? 'var(--danger)' : 'var(--molvara)' }} />
              {hot ? 'Cota quase cheia' : 'Cota usada'}
            </span>
            <span>
              <i style={{ background: 'var(--series-2)' }} />
              Anexos
            </span>
          </div>
        )}
      </div>
      <div>
        <div className="eyebrow">Em anexos</div>
        <div className="big">
          <AnimatedNumber value={d.attachmentsSize} format={(n) => splitBytes(n)[0]} /> <small>{f.attUnit}</small>
        </div>
        <p>
          <b style={{ color: 'var(--ink)' }}>{f.attShare}% do espaço</b> dos e-mails são anexos, em{' '}
          {formatCount(d.messagesWithAtt)} de {formatCount(d.messages)} mensagens · {formatCount(d.accounts)}{' '}
          {d.accounts === 1 ? 'conta' : 'contas'}, {formatCount(d.folders)} pastas, de {formatDate(d.oldest)} a{' '}
          {formatDate(d.newest)}.
        </p>
        <div className="stats">
          <div>
            <b>{formatBytes(f.oldBytes)}</b>
            <span>antes de 2025</span>
          </div>
          <div>
            <b>{largeSize === undefined ? '—' : formatBytes(largeSize)}</b>
            <span>em anexos &gt; 10 MB</span>
          </div>
          <div>
            <b style={{ color: 'var(--molvara)' }}>{formatBytes(d.freedTotal)}</b>
            <span>já libertado</span>
          </div>
        </div>
      </div>
      <div className="cta">
        <button
          type="button"
          className="btn primary"
          onClick={() => go({ view: 'attachments', preset: { minSize: LARGE_ATTACHMENT } })}
        >
          <Icon name="clip" />
          Maiores anexos
        </button>
        <button type="button" className="btn" onClick={() => go({ view: 'archive' })}>
          <Icon name="archive" />
          Arquivar antigos
        </button>
      </div>
    </section>
  );
}

function Kpis({ d, f }: { d: Dashboard; f: Figures }) {
  const [size, sizeUnit] = splitBytes(d.messagesSize);
  const [freed, freedUnit] = splitBytes(d.freedTotal);
  const count = (n: number) => formatCount(Math.round(n));
  return (
    <div className="grid kpis">
      <KpiCard
        icon="mail"
        label="E-mails lidos"
        value={<AnimatedNumber value={d.messages} format={count} />}
        foot={
          d.serverMessages !== 0
            ? `de ${formatCount(d.serverMessages)} no servidor · ${formatCount(d.folders)} pastas`
            : `${formatCount(d.folders)} pastas`
        }
      />
      <KpiCard
        icon="database"
        label="Tamanho dos e-mails"
        value={size}
        unit={sizeUnit}
        foot={f.hasQuota ? `cota total: ${formatBytes(f.limit)}` : 'o que conta na cota do servidor'}
      />
      <KpiCard
        icon="clip"
        label="Anexos"
        value={<AnimatedNumber value={d.attachments} format={count} />}
        foot={`${formatBytes(d.attachmentsSize)} no total`}
      />
      <KpiCard icon="spark" label="Espaço libertado" hero value={freed} unit={freedUnit} foot="pelo Molvara, desde o início" />
    </div>
  );
}

function Full(props: {
  d: Dashboard;
  f: Figures;
  large: AttachmentPage | undefined;
  old: AttachmentPage | undefined;
  scanning: boolean;
}) {
  const { d, f, large, old, scanning } = props;
  const { go } = useRoute();
  const open = (t: Target) => go(t);
  const toAttachments = (preset: Preset) => go({ view: 'attachments', preset });
  const suggestions = suggestionsOf(f, large, old);
  return (
    <>
      <Banner d={d} scanning={scanning} incomplete={f.incomplete} />
      <Hero d={d} f={f} largeSize={large?.totalSize} />
      <Kpis d={d} f={f} />
      <div className="grid two">
        <div className="card">
          <h2>Espaço por ano</h2>
          <p className="sub">Clique num ano para ver os anexos até esse ano.</p>
          <YearChart data={d.byYear} onPick={(year) => toAttachments({ before: beforeYearAfter(year) })} />
        </div>
        <div className="card">
          <h2>Sugestões</h2>
          <p className="sub">Ordenadas pelo espaço que podem libertar.</p>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
            {suggestions.length === 0 ? (
              <p className="muted">Nada a sugerir por agora.</p>
            ) : (
              suggestions.map((s) => (
                <div key={s.action} className="suggestion" style={{ borderBottom: '1px solid var(--line)', paddingBottom: 12 }}>
                  <div className="row" style={{ justifyContent: 'space-between' }}>
                    <b>{s.title}</b>
                    <span className="num" style={{ color: 'var(--molvara)' }}>
                      {formatBytes(s.size)}
                    </span>
                  </div>
                  <p className="muted" style={{ fontSize: 13, margin: '2px 0 8px' }}>
                    {s.body}
                  </p>
                  <button type="button" className="btn small" onClick={() => open(s.go)}>
                    {s.action}
                  </button>
                </div>
              ))
            )}
          </div>
        </div>
      </div>
      <div className="grid three">
        <div className="card lift">
          <h2>Remetentes com mais anexos</h2>
          <p className="sub">Espaço em anexos · nº de e-mails</p>
          <BarList rows={d.topSenders} empty="Sem anexos." onPick={(name) => toAttachments({ search: name })} />
        </div>
        <div className="card lift">
          <h2>Tipos de ficheiro</h2>
          <p className="sub">Espaço · nº de anexos</p>
          <BarList rows={d.topTypes} empty="Sem anexos." onPick={(name) => toAttachments({ search: `.${name}` })} />
        </div>
        <div className="card lift">
          <h2>Pastas</h2>
          <p className="sub">Espaço total · nº de e-mails</p>
          <BarList rows={d.topFolders} empty="Sem pastas." onPick={(name) => toAttachments({ folderLabel: name })} />
        </div>
      </div>
    </>
  );
}
