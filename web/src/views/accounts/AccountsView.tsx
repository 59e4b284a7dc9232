// The mail accounts: the list with its actions, and the flow that adds an account from its
// address alone.
import { useState } from 'react';
import { call } from '../../api/client';
import type { Account } from '../../api/records';
import { Modal } from '../../feedback';
import { useRoute, useScan, useSession, useToasts } from '../../state';
import { Icon } from '../../widgets';
import { AccountList } from './AccountList';
import { AddAccountForm } from './AddAccountForm';
import { helpGuideFor } from './addFlow';
import { GuideCard } from './GuideCard';
import { useAddAccount } from './useAddAccount';

export function AccountsView() {
  const { accounts, reloadAccounts } = useSession();
  const { notify, fail } = useToasts();
  const { go } = useRoute();
  const scan = useScan();
  const [toRemove, setToRemove] = useState<Account | null>(null);
  const [removing, setRemoving] = useState(false);
  const [testing, setTesting] = useState<ReadonlySet<string>>(new Set());
  const flow = useAddAccount(accounts, accounts.length === 0, (added) => {
    void reloadAccounts();
    void scan(added.id);
  });

  const help = (topic: string) => go({ view: 'help', topic: topic === 'guide' ? helpGuideFor(flow.preset) : topic });

  // One test per account at a time: a second press while it runs would start another sign-in.
  const test = (a: Account) => {
    setTesting((s) => new Set(s).add(a.id));
    call('test_account', { id: a.id })
      .then((text) => notify(`${a.label}: ligação ok · ${text}`), fail)
      .finally(() =>
        setTesting((s) => {
          const next = new Set(s);
          next.delete(a.id);
          return next;
        }),
      );
  };

  const remove = (a: Account) => {
    setRemoving(true);
    call('remove_account', { id: a.id })
      .then(() => {
        setToRemove(null);
        void reloadAccounts();
      }, fail)
      .finally(() => setRemoving(false));
  };

  return (
    <>
      <div className="card">
        <div className="card-head">
          <div>
            <h3>Contas cadastradas</h3>
            <p className="sub">
              Senhas e autorizações ficam no cofre do sistema (Secret Service: Chaveiro do GNOME ou KWallet), nunca em
              ficheiros.
            </p>
          </div>
          {!flow.open && (
            <button className="btn primary" onClick={() => flow.setOpen(true)}>
              <Icon name="plus" />
              Cadastrar conta
            </button>
          )}
        </div>
        <AccountList
          accounts={accounts}
          testing={testing}
          onScan={(a) => void scan(a.id)}
          onTest={test}
          onRemove={setToRemove}
        />
      </div>
      {flow.open && (
        <div className="grid two">
          <AddAccountForm flow={flow} canCancel={accounts.length > 0} onHelp={help} />
          <GuideCard
            preset={flow.preset}
            secondStep={flow.secondStep}
            browserReady={flow.browser && flow.ready ? flow.oauth : null}
            onFullGuide={() => help('guide')}
          />
        </div>
      )}
      {toRemove && (
        <Modal onClose={() => setToRemove(null)} label={`Remover ${toRemove.label}?`}>
          <h3>Remover {toRemove.label}?</h3>
          <p>
            Tira a conta e o índice dela do Molvara e apaga a senha/autorização do cofre do sistema.{' '}
            <b>Os e-mails no servidor não mudam.</b> As cópias de segurança .eml ficam no disco.
          </p>
          <div className="row end">
            <button className="btn" onClick={() => setToRemove(null)}>
              Cancelar
            </button>
            <button className="btn primary" disabled={removing} onClick={() => remove(toRemove)}>
              Remover do Molvara
            </button>
          </div>
        </Modal>
      )}
    </>
  );
}
