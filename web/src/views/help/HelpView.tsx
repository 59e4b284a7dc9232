// How to connect a mailbox, service by service, and the administrator's Microsoft registration.
import { useEffect, useState } from 'react';
import { providerById } from '../../api/providers';
import { useRoute } from '../../state';
import { GuideCards } from './GuideCards';
import { MicrosoftCards, useMsForm } from './MicrosoftCards';

export const HELP_PROVIDER_ORDER = ['zoho-eu', 'gmail', 'microsoft', 'icloud', 'yahoo', 'custom'] as const;

export function HelpView() {
  const { route } = useRoute();
  const initial = route.view === 'help' ? route.topic : undefined;
  const [topic, setTopic] = useState(initial ?? 'zoho-eu');
  const msForm = useMsForm();
  // A topic asked for while the view is on show is selected.
  useEffect(() => {
    if (route.view === 'help' && route.topic) setTopic(route.topic);
  }, [route]);
  const preset = providerById(topic);
  return (
    <>
      <div className="card">
        <h3>Como ligar o seu e-mail ao Molvara</h3>
        <p className="sub">
          Escolha o seu serviço e siga os passos. Só precisa de fazer isto uma vez por conta. A senha fica no cofre do
          computador (Secret Service: Chaveiro do GNOME ou KWallet) e pode ser revogada no próprio serviço a qualquer
          momento.
        </p>
      </div>
      <div className="seg wrap" role="tablist" aria-label="Serviço">
        {HELP_PROVIDER_ORDER.map((id) => (
          <button key={id} role="tab" aria-pressed={topic === id} onClick={() => setTopic(id)}>
            {providerById(id)!.short}
          </button>
        ))}
        <button role="tab" aria-pressed={topic === 'it'} onClick={() => setTopic('it')}>
          Para o TI
        </button>
      </div>
      {topic === 'it' ? <MicrosoftCards form={msForm} /> : preset && <GuideCards preset={preset} />}
    </>
  );
}
