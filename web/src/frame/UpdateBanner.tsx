import type { UpdateInfo } from '../api/records';
import { openExternal } from '../api/shell';

export function UpdateBanner({ info, onLater }: { info: UpdateInfo; onLater: () => void }) {
  return (
    <div className="card update-banner row" role="status">
      <span>
        <b>Molvara Mail {info.version}</b> já está disponível (tem a {info.current}).
      </span>
      <span className="spacer" />
      <button type="button" className="btn primary small" onClick={() => void openExternal(info.url)}>
        Baixar
      </button>
      <button type="button" className="btn small" onClick={onLater}>
        Mais tarde
      </button>
    </div>
  );
}
