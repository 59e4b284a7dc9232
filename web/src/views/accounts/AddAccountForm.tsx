// The add-account form: the address, what was found for it, and the sign-in that fits.
import { EXAMPLE_ADDRESS, EXAMPLE_SERVER, PROVIDER_CHOICE_ORDER, providerById } from '../../api/providers';
import { OAUTH_PROVIDER_LABELS, capitalised } from './addFlow';
import type { AddAccount } from './useAddAccount';

function DetectionBox({ flow }: { flow: AddAccount }) {
  const d = flow.detection!;
  const openManual = !flow.manual && (
    <div style={{ marginTop: 4 }}>
      <button className="link" onClick={() => flow.setManual(true)}>
        Não é este? Escolher o serviço à mão
      </button>
    </div>
  );
  if (!d.host)
    return (
      <div className="warn" style={{ fontSize: 12.5 }}>
        <b>Não foi possível descobrir o servidor.</b>
        <div>{capitalised(d.source)}.</div>
        {openManual}
      </div>
    );
  return (
    <div className="ok-box" style={{ fontSize: 12.5 }}>
      <b>✓ {flow.preset.name}</b> <span className="mono">· {d.host}</span>
      <div className="muted">
        Descoberto por: {d.source}
        {d.confident ? '' : ' (confirme com quem gere o e-mail se não funcionar)'}.
      </div>
      {openManual}
    </div>
  );
}

function ServiceGrid({ flow }: { flow: AddAccount }) {
  return (
    <div className="field">
      <span>Serviço de e-mail</span>
      <div className="provider-grid">
        {PROVIDER_CHOICE_ORDER.map((id) => {
          const p = providerById(id)!;
          return (
            <button key={id} className="provider" aria-pressed={flow.preset.id === id} onClick={() => flow.choose(p)}>
              <b>{p.short}</b>
              <span>{p.auth === 'microsoft' ? 'entrar no navegador' : p.host || 'servidor próprio'}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

function SignIn({ flow, onHelp }: { flow: AddAccount; onHelp: (topic: string) => void }) {
  const { preset, form, setForm, oauth, ready, browser, manual, detection } = flow;
  const name = oauth ? OAUTH_PROVIDER_LABELS[oauth] : '';
  if (browser && ready)
    return (
      <div className="warn">
        Ao clicar em <b>Entrar com {name}</b> abre-se o navegador. Entre com a sua conta e aceite o acesso ao e-mail;
        depois volte aqui. Nenhuma senha passa pelo Molvara e pode retirar o acesso quando quiser.
        {oauth !== 'microsoft' && (
          <div style={{ marginTop: 6 }}>
            <button className="link" onClick={() => flow.setPasswordPreferred(true)}>
              Prefiro usar uma senha de aplicação
            </button>
          </div>
        )}
      </div>
    );
  if (browser)
    return (
      <div className="warn">
        <b>Entrada pela Microsoft ainda não ativada nesta versão.</b> Uma empresa pode usar a sua própria aplicação
        Microsoft.
        <div style={{ marginTop: 6 }}>
          <button className="btn small" onClick={() => onHelp('it')}>
            Ver como fazer
          </button>
        </div>
      </div>
    );
  const serverRow =
    (manual && (preset.id === 'custom' || !preset.host)) || (detection !== null && !detection.confident) || !form.host;
  return (
    <>
      {serverRow && (
        <div className="row" style={{ alignItems: 'flex-end' }}>
          <label className="field grow">
            <span>Servidor IMAP</span>
            <input
              placeholder={EXAMPLE_SERVER}
              value={form.host}
              onChange={(e) => setForm((f) => ({ ...f, host: e.target.value }))}
            />
          </label>
          <label className="field" style={{ width: 90 }}>
            <span>Porta</span>
            <input
              type="number"
              value={form.port}
              onChange={(e) => setForm((f) => ({ ...f, port: Number(e.target.value) || 0 }))}
            />
          </label>
        </div>
      )}
      <label className="field">
        <span>2. {preset.passwordLabel}</span>
        <input
          type="password"
          autoComplete="new-password"
          value={form.password}
          onChange={(e) => setForm((f) => ({ ...f, password: e.target.value }))}
        />
      </label>
      {ready && (
        <small>
          <button className="link" onClick={() => flow.setPasswordPreferred(false)}>
            Mais fácil: entrar com {name} no navegador, sem senha
          </button>
        </small>
      )}
      <small className="muted">
        A ligação é testada antes de guardar; se falhar, nada fica registado.{' '}
        <button className="link" onClick={() => onHelp('guide')}>
          Como obter esta senha?
        </button>
      </small>
    </>
  );
}

export function AddAccountForm({
  flow,
  canCancel,
  onHelp,
}: {
  flow: AddAccount;
  canCancel: boolean;
  onHelp: (topic: string) => void; // "guide" for the chosen service's guide
}) {
  const { form, secondStep, detecting, submitting, browser, oauth, ready } = flow;
  const name = oauth ? OAUTH_PROVIDER_LABELS[oauth] : '';
  const hasAt = form.username.includes('@');
  return (
    <div className="card form-col">
      <h3>Cadastrar conta</h3>
      <div className="field">
        <label htmlFor="new-address">1. Qual é o seu e-mail?</label>
        <div className="row">
          <input
            id="new-address"
            className="grow"
            type="email"
            autoFocus
            autoComplete="off"
            placeholder={EXAMPLE_ADDRESS}
            value={form.username}
            onChange={(e) => flow.changeAddress(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') flow.discover(e.currentTarget.value);
            }}
          />
          {!secondStep && (
            <button className="btn primary" disabled={detecting || !hasAt} onClick={() => flow.discover(form.username)}>
              {detecting ? 'A procurar…' : 'Continuar'}
            </button>
          )}
        </div>
        <small>O Molvara descobre sozinho o servidor do seu e-mail. Só o domínio (a parte depois do @) é consultado.</small>
      </div>
      {!secondStep && flow.offers.length > 0 && (
        <div className="field">
          <span>Encontradas neste computador</span>
          <div className="row">
            {flow.offers.map((o, i) => (
              <button key={`${o.email} ${i}`} className="btn small" onClick={() => flow.takeOffer(o.email)}>
                {o.email} <span className="muted">· {o.app}</span>
              </button>
            ))}
          </div>
          <small>Só o endereço vem de lá; a senha nunca é lida de outros programas.</small>
        </div>
      )}
      {flow.detection && <DetectionBox flow={flow} />}
      {!secondStep && (
        <div style={{ fontSize: 12 }}>
          <button className="link" onClick={() => flow.setManual(true)}>
            Prefiro escolher o serviço e o servidor à mão
          </button>
        </div>
      )}
      {flow.manual && <ServiceGrid flow={flow} />}
      {secondStep && (
        <>
          <label className="field">
            <span>Nome a mostrar (opcional)</span>
            <input
              placeholder="Ex.: Financeiro"
              value={form.label}
              onChange={(e) => flow.setForm((f) => ({ ...f, label: e.target.value }))}
            />
          </label>
          <SignIn flow={flow} onHelp={onHelp} />
        </>
      )}
      <div className="row end">
        {canCancel && (
          <button className="btn" onClick={flow.close}>
            Cancelar
          </button>
        )}
        {secondStep && browser && (
          <button
            className="btn primary"
            disabled={submitting || !ready || (oauth === 'zoho' && !hasAt)}
            onClick={() => void flow.submit()}
          >
            {submitting ? 'À espera do navegador…' : `Entrar com ${name}`}
          </button>
        )}
        {secondStep && !browser && (
          <button
            className="btn primary"
            disabled={submitting || !form.username || !form.password || !form.host}
            onClick={() => void flow.submit()}
          >
            {submitting ? 'A testar ligação…' : 'Testar e cadastrar'}
          </button>
        )}
      </div>
    </div>
  );
}
