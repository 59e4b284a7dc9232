import { useState } from 'react';
import { call } from '../../api/client';
import { ConfirmWordField, Modal } from '../../feedback';
import { useToasts } from '../../state';

export function EmptyTrashModal({ isMac, onClose }: { isMac: boolean; onClose: () => void }) {
  const { notify, fail } = useToasts();
  const [ready, setReady] = useState(false);
  const [working, setWorking] = useState(false);
  const empty = () => {
    setWorking(true);
    call('disk_empty_trash').then(
      () => {
        onClose();
        notify('Lixo esvaziado.');
      },
      (e: unknown) => {
        setWorking(false);
        fail(e);
      },
    );
  };
  return (
    <Modal onClose={onClose} label="Esvaziar o Lixo do sistema">
      <h2>Esvaziar o Lixo do sistema</h2>
      <p>
        Apaga de vez tudo o que está no {isMac ? 'Lixo' : 'Reciclagem'} deste computador, incluindo o que lá foi parar
        antes do Molvara. Não há volta.
      </p>
      <ConfirmWordField needWord word="ESVAZIAR" onReady={setReady} />
      <div className="row end">
        <button className="btn" onClick={onClose}>
          Cancelar
        </button>
        <button className="btn primary" disabled={!ready || working} onClick={empty}>
          Esvaziar
        </button>
      </div>
    </Modal>
  );
}
