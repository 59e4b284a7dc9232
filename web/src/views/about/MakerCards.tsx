// Who makes the program, its legal pages and the maker's products.
import type { MakerLinks } from '../../api/maker';
import { openExternal } from '../../api/shell';

const hostOf = (url: string) => url.replace(/^https?:\/\//, '').replace(/\/$/, '');

export function MakerSiteButton({ links }: { links: MakerLinks }) {
  if (!links.site) return null;
  return (
    <button className="btn primary" onClick={() => void openExternal(links.site)}>
      Site da Pentrove
    </button>
  );
}

export function MakerCards({ links }: { links: MakerLinks }) {
  return (
    <div className="grid two">
      <div className="card">
        <h3>Responsável</h3>
        <p className="sub">O Molvara Mail é feito e mantido pela Pentrove.</p>
        <table className="facts-table">
          <tbody>
            {links.site && (
              <tr>
                <td className="muted">Contacto</td>
                <td className="mono selectable">{hostOf(links.site)}</td>
              </tr>
            )}
            {links.privacy && (
              <tr>
                <td className="muted">Privacidade</td>
                <td className="mono selectable">{hostOf(links.privacy)}</td>
              </tr>
            )}
          </tbody>
        </table>
        {(links.privacy || links.terms) && (
          <div className="row" style={{ marginTop: 10, gap: 6 }}>
            {links.privacy && (
              <button className="btn small" onClick={() => void openExternal(links.privacy)}>
                Política de privacidade
              </button>
            )}
            {links.terms && (
              <button className="btn small" onClick={() => void openExternal(links.terms)}>
                Termos de uso
              </button>
            )}
          </div>
        )}
        <p className="muted" style={{ fontSize: 11.5, marginBottom: 0 }}>
          © Pentrove. Todos os direitos reservados.
        </p>
      </div>
      <div className="card">
        <h3>Linha Pentrove</h3>
        <p className="sub">Programas para pôr o computador e o e-mail em ordem.</p>
        <div className="row" style={{ gap: 6 }}>
          <span className="chip">Molvara Mail · este programa</span>
        </div>
      </div>
    </div>
  );
}
