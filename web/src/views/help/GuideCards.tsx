// One service's guide and the server data to type by hand.
import type { ReactNode } from 'react';
import { EXAMPLE_SERVER, PROVIDERS, type Provider } from '../../api/providers';
import { StepsList } from './StepsList';

const KNOWN_SERVERS = ['zoho-pro-eu', 'zoho', 'locaweb', 'uol', 'terra', 'titan', 'hostinger', 'godaddy'];

export function GuideCards({ preset }: { preset: Provider }) {
  const rows: [string, ReactNode][] = [
    ['Servidor IMAP', preset.host ? <span key="h" className="mono selectable">{preset.host}</span> : 'o do seu fornecedor'],
    ['Porta', <span key="p" className="mono">{preset.port} (SSL/TLS)</span>],
    ['Utilizador', 'o e-mail completo'],
    ['Senha', preset.auth === 'microsoft' ? 'nenhuma: entra pelo navegador' : preset.passwordLabel],
  ];
  return (
    <div className="grid two">
      <div className="card">
        <h3>{preset.name}</h3>
        <p className="sub">{preset.summary}</p>
        {preset.steps.length ? <StepsList steps={preset.steps} /> : <p className="muted">Use a senha normal da caixa.</p>}
        {preset.notes?.map((n) => (
          <div key={n} className="warn" style={{ marginTop: 10 }}>
            {n}
          </div>
        ))}
      </div>
      <div className="card">
        <h3>Dados do servidor</h3>
        <p className="sub">Normalmente o Molvara preenche sozinho.</p>
        <table className="facts-table">
          <tbody>
            {rows.map(([label, value]) => (
              <tr key={label}>
                <td className="muted">{label}</td>
                <td>{value}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {preset.id === 'custom' && (
          <>
            <h3 style={{ marginTop: 14 }}>Servidores conhecidos</h3>
            <table className="facts-table known">
              <tbody>
                {PROVIDERS.filter((p) => KNOWN_SERVERS.includes(p.id)).map((p) => (
                  <tr key={p.id}>
                    <td>{p.name}</td>
                    <td className="mono selectable">{p.host}</td>
                  </tr>
                ))}
                <tr>
                  <td>cPanel / HostGator / KingHost</td>
                  <td className="mono">{EXAMPLE_SERVER}</td>
                </tr>
              </tbody>
            </table>
          </>
        )}
        <div className="warn" style={{ marginTop: 12 }}>
          <b>Login recusado?</b> Na maioria dos casos é a senha: serviços com verificação em 2 passos só aceitam senha de
          app. Confirme também que o IMAP está ativo.
        </div>
      </div>
    </div>
  );
}
