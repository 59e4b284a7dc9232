// The card beside the add-account form: how the flow works, or the chosen service's steps.
import type { Provider } from '../../api/providers';
import type { OAuthProvider } from '../../api/records';
import { OAUTH_PROVIDER_LABELS, guideSteps } from './addFlow';

function NumberedRows({ texts }: { texts: readonly string[] }) {
  return (
    <div className="numbered">
      {texts.map((t, i) => (
        <div key={i}>
          <span className="chip">{i + 1}</span>
          <span>{t}</span>
        </div>
      ))}
    </div>
  );
}

const browserSteps = (name: OAuthProvider) => {
  const n = OAUTH_PROVIDER_LABELS[name];
  const steps = [
    `Clique em "Entrar com ${n}". O navegador abre a página oficial da ${n}.`,
    'Entre com o seu e-mail e senha, como sempre. O Molvara não vê a senha.',
    'Aceite o acesso ao e-mail e volte ao Molvara: a conta aparece cadastrada e a leitura começa.',
  ];
  if (name === 'zoho')
    steps.push(
      'O acesso IMAP tem de estar ligado na caixa (Zoho Mail → Definições → Contas de correio → IMAP). Nas contas novas costuma vir ligado.',
    );
  return steps;
};

export function GuideCard({
  preset,
  secondStep,
  browserReady,
  onFullGuide,
}: {
  preset: Provider;
  secondStep: boolean;
  browserReady: OAuthProvider | null; // the browser sign-in on show, configured
  onFullGuide: () => void;
}) {
  if (!secondStep)
    return (
      <div className="card">
        <h3>Como funciona</h3>
        <p className="sub">Não precisa de saber o que é IMAP nem qual é o servidor.</p>
        <NumberedRows
          texts={[
            'Escreva o seu e-mail e clique em Continuar.',
            'O Molvara descobre o serviço (Zoho, Gmail, Microsoft 365, hospedagem…) pelo domínio do e-mail.',
            'Depois, na maioria dos casos, basta clicar em "Entrar com…" e entrar na sua conta no navegador, como em qualquer site. Sem senhas de aplicação nem configurações.',
          ]}
        />
        <p className="muted" style={{ fontSize: 12 }}>
          A senha fica no cofre do sistema e nunca é lida de outros programas.
        </p>
      </div>
    );
  return (
    <div className="card">
      <h3>{preset.name}</h3>
      <p className="sub">{preset.summary}</p>
      <NumberedRows texts={browserReady ? browserSteps(browserReady) : guideSteps(preset).map((s) => s.text)} />
      <div style={{ marginTop: 12 }}>
        <button className="btn small" onClick={onFullGuide}>
          Guia completo, com ligações diretas
        </button>
      </div>
    </div>
  );
}
