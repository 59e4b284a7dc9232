// What the program is, which build runs, where the user's data lies, and what it is made of.
import { MAKER_LINKS, type MakerLinks } from '../../api/maker';
import type { AppPaths } from '../../api/records';
import { revealInFinder } from '../../api/shell';
import { useSession } from '../../state';
import { Icon, Logo } from '../../widgets';
import { COMPONENTS } from './components';
import { MakerCards, MakerSiteButton } from './MakerCards';

const buildDate = new Intl.DateTimeFormat('pt-BR', { day: '2-digit', month: 'long', year: 'numeric' });
export const buildDateText = (ts: number | null | undefined) => (ts ? buildDate.format(ts * 1000) : '—');

export function AboutScreen({ paths, links }: { paths: AppPaths | null; links: MakerLinks }) {
  const rows: [string, string | undefined][] = [
    ['Índice local', paths?.dataDir],
    ['Cópias de segurança', paths?.backupDir],
    ['Anexos guardados', paths?.attachmentsDir],
    ['Arquivo .eml', paths?.archiveDir],
  ];
  return (
    <>
      <section className="hero2">
        <span style={{ filter: 'drop-shadow(0 8px 24px rgba(245, 184, 74, 0.3))', display: 'flex' }}>
          <Logo size={88} />
        </span>
        <div>
          <div className="eyebrow">Linha Pentrove · produto Molvara</div>
          <div className="big" style={{ fontSize: 30, lineHeight: '36px' }}>
            Molvara Mail
          </div>
          <p>
            Mostra para onde vai o espaço do e-mail e do computador, e muda-o com segurança. Nunca apaga o que você não
            mandou apagar: cada alteração tem um plano, pede confirmação e guarda o original antes.
          </p>
          <div className="stats">
            <div>
              <b>{paths?.version || '—'}</b>
              <span>versão</span>
            </div>
            <div>
              <b>{buildDateText(paths?.buildTs)}</b>
              <span>compilada em</span>
            </div>
            <div>
              <b>{paths?.platform || '—'}</b>
              <span>sistema</span>
            </div>
          </div>
        </div>
        <div className="cta">
          <MakerSiteButton links={links} />
          {paths && (
            <button className="btn" onClick={() => void revealInFinder(paths.backupDir).catch(() => {})}>
              <Icon name="folder" />
              Cópias de segurança
            </button>
          )}
        </div>
      </section>
      <MakerCards links={links} />
      <div className="grid two">
        <div className="card">
          <h3>Onde ficam os seus dados</h3>
          <p className="sub">
            Tudo fica neste computador. O Molvara não envia e-mails, ficheiros nem estatísticas para lado nenhum.
          </p>
          <table className="facts-table">
            <tbody>
              {rows.map(([label, value], i) => (
                <tr key={label}>
                  <td className="muted" style={i === 0 ? { width: 150 } : undefined}>
                    {label}
                  </td>
                  <td className="mono selectable" style={{ fontSize: 11 }}>
                    {value ?? ''}
                  </td>
                </tr>
              ))}
              <tr>
                <td className="muted">Senhas</td>
                <td>Secret Service (Chaveiro do GNOME / KWallet)</td>
              </tr>
            </tbody>
          </table>
        </div>
        <div className="card">
          <h3>Código aberto</h3>
          <p className="sub">O Molvara Mail usa estes componentes, com gratidão aos seus autores.</p>
          <div className="row" style={{ gap: 6 }}>
            {COMPONENTS.map(([name, licence]) => (
              <span key={name} className="chip">
                {name} ({licence})
              </span>
            ))}
          </div>
        </div>
      </div>
    </>
  );
}

export function AboutView() {
  const { paths } = useSession();
  return <AboutScreen paths={paths} links={MAKER_LINKS} />;
}
