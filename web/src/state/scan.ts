// Reading one account now, with its outcome in a toast: the top bar's "Ler caixas" and the
// accounts view's "Ler agora" start the same reading.
import { useCallback } from 'react';
import { call } from '../api/client';
import { formatCount } from '../format';
import { useJob } from './job';
import { useToasts } from './toasts';

export function useScan() {
  const { changed } = useJob();
  const { notify, fail } = useToasts();
  return useCallback(
    (id: string) =>
      call('scan_account', { id }).then(
        (s) => {
          if (s.errors.length) notify(`Leitura com ${s.errors.length} aviso(s): ${s.errors[0]}`, true);
          else notify(`Leitura concluída: ${formatCount(s.newMessages)} e-mails novos em ${s.folders} pastas.`);
          changed('scan_account'); // the session reads the accounts again
        },
        fail,
      ),
    [notify, fail, changed],
  );
}
