// For the administrator: registering the application at Microsoft once, and the form that
// stores its client id in the program, which switches the Microsoft sign-in on.
import { useState } from 'react';
import { call } from '../../api/client';
import { MICROSOFT_ADMIN_STEPS, MICROSOFT_BRAND } from '../../api/providers';
import type { MsSettings } from '../../api/records';
import { useCommand, useToasts } from '../../state';
import { StepsList } from './StepsList';

const DEFAULTS: MsSettings = { clientId: '', tenant: 'common' };

export interface MsForm {
  settings: MsSettings;
  edit: (change: Partial<MsSettings>) => void;
}

// The form's values, read once for the whole help view, so that leaving the tab and coming back
// keeps what was typed; until something is typed the stored values show (the defaults when the
// read fails).
export function useMsForm(): MsForm {
  const stored = useCommand('get_ms_settings', undefined);
  const [typed, setTyped] = useState<MsSettings | null>(null);
  const settings = typed ?? (stored.error ? undefined : stored.data) ?? DEFAULTS;
  return { settings, edit: (change) => setTyped({ ...settings, ...change }) };
}

export function MicrosoftCards({ form: { settings, edit } }: { form: MsForm }) {
  const { notify, fail } = useToasts();
  const save = () =>
    call('set_ms_settings', { settings }).then(() => notify('Configuração Microsoft guardada.'), fail);
  return (
    <div className="grid two">
      <div className="card">
        <h3>Registar a aplicação na Microsoft (uma vez)</h3>
        <p className="sub">
          {`Necessário para "Entrar com a Microsoft" (${MICROSOFT_BRAND}, Hotmail e Microsoft 365). Leva 5 minutos e serve para todos os computadores.`}
        </p>
        <StepsList steps={MICROSOFT_ADMIN_STEPS} />
      </div>
      <div className="card" style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <h3>Configuração Microsoft</h3>
        <label className="field">
          <span>ID da aplicação Microsoft (cliente)</span>
          <input
            className="mono"
            placeholder="00000000-0000-0000-0000-000000000000"
            value={settings.clientId}
            onChange={(e) => edit({ clientId: e.target.value })}
          />
        </label>
        <label className="field">
          <span>Diretório (tenant)</span>
          <input
            className="mono"
            value={settings.tenant}
            onChange={(e) => edit({ tenant: e.target.value })}
          />
          <small>{'"common"'} para aceitar contas pessoais e de empresa. Para só a sua empresa, use o ID do diretório.</small>
        </label>
        <div className="row end">
          <button className="btn primary" onClick={() => void save()}>
            Guardar
          </button>
        </div>
        <div className="warn">
          Este ID não é secreto: identifica a aplicação. Cada pessoa continua a entrar com a sua própria conta e senha, no
          site da Microsoft.
        </div>
      </div>
    </div>
  );
}
