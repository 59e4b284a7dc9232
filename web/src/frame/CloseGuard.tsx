import { forceQuit } from '../api/shell';
import { Modal } from '../feedback/Modal';

export function CloseGuard({ onClose }: { onClose: () => void }) {
  return (
    <Modal onClose={onClose} label="Há uma operação em curso">
      <h3>Há uma operação em curso</h3>
      <p>
        Fechar agora interrompe-a. O que já foi feito fica guardado: na próxima leitura, o Molvara continua de onde
        parou.
      </p>
      <div className="row end">
        <button type="button" className="btn" onClick={() => forceQuit().catch(() => {})}>
          Fechar mesmo assim
        </button>
        <button type="button" className="btn primary" onClick={onClose}>
          Continuar a trabalhar
        </button>
      </div>
    </Modal>
  );
}
