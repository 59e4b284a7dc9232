// The add-account flow's state: the address, the service found or chosen, and the sign-in.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { call } from '../../api/client';
import { providerById, providerForAddress, type Provider } from '../../api/providers';
import type { Account, Detection, LocalAccount, NewAccount, OAuthAvailability } from '../../api/records';
import { readCommand, useCommand, useToasts } from '../../state';
import { oauthProviderFor, oauthReady } from './addFlow';

const START = providerById('zoho-eu')!;
const CUSTOM = providerById('custom')!;
const NONE_AVAILABLE: OAuthAvailability = { microsoft: false, google: false, zoho: false };
const NO_OFFERS: LocalAccount[] = [];

export function useAddAccount(accounts: Account[], initiallyOpen: boolean, onAdded: (a: Account) => void) {
  const { notify, fail } = useToasts();
  const [open, setOpen] = useState(initiallyOpen);
  const [preset, setPreset] = useState<Provider>(START);
  const [form, setForm] = useState<NewAccount>({ label: '', username: '', password: '', host: START.host, port: START.port });
  const [submitting, setSubmitting] = useState(false);
  const [passwordPreferred, setPasswordPreferred] = useState(false);
  const [detection, setDetection] = useState<Detection | null>(null);
  const [detecting, setDetecting] = useState(false);
  const [manual, setManual] = useState(false);
  const discoveries = useRef(0);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Asked at the first display and whenever the form opens or closes.
  const oauthRead = useCommand('oauth_available', undefined);
  const availability = oauthRead.error ? NONE_AVAILABLE : (oauthRead.data ?? null);
  const { refresh: askAvailability } = oauthRead;
  const shownOpen = useRef(open);
  useEffect(() => {
    if (shownOpen.current === open) return;
    shownOpen.current = open;
    askAvailability();
  }, [open, askAvailability]);

  // The addresses the computer's mail programs know, asked each time the form opens, without those
  // already added.
  const localRead = useCommand('local_mail_accounts', undefined, { enabled: open });
  const offers = useMemo(() => {
    const taken = new Set(accounts.map((a) => a.username.toLowerCase()));
    return localRead.error ? NO_OFFERS : (localRead.data ?? NO_OFFERS).filter((o) => !taken.has(o.email));
  }, [accounts, localRead.data, localRead.error]);

  const choose = useCallback((p: Provider) => {
    setPreset(p);
    setForm((f) => ({ ...f, host: p.host, port: p.port }));
  }, []);

  const changeAddress = (text: string) => {
    setForm((f) => ({ ...f, username: text }));
    if (detection) {
      setDetection(null);
      setManual(false);
      setPasswordPreferred(false);
    }
    const guess = providerForAddress(text);
    if (guess && guess.id !== preset.id) choose(guess);
  };

  const discover = (text: string) => {
    if (!text.includes('@')) return;
    const mine = ++discoveries.current;
    setDetecting(true);
    setDetection(null);
    readCommand('detect_email', { email: text }).then(
      (d) => {
        // When two overlap, the later answer to arrive stays.
        if (!live.current) return;
        const p = providerById(d.providerId) ?? CUSTOM;
        setDetection(d);
        setPreset(p);
        setForm((f) => ({ ...f, username: text, host: d.host || p.host, port: d.port }));
        setManual(!d.host);
      },
      (e) => live.current && fail(e),
    ).finally(() => live.current && mine === discoveries.current && setDetecting(false));
  };

  const takeOffer = (email: string) => {
    changeAddress(email);
    discover(email);
  };

  const clearStep = () => {
    setDetection(null);
    setManual(false);
    setPasswordPreferred(false);
  };

  const close = () => {
    setOpen(false);
    clearStep();
  };

  const oauth = oauthProviderFor(preset);
  const ready = oauthReady(oauth, availability);
  const browser = oauth === 'microsoft' || (ready && !passwordPreferred);

  const submit = async () => {
    setSubmitting(true);
    try {
      const added =
        browser && oauth
          ? await call('add_oauth_account', {
              provider: oauth,
              label: form.label,
              hint: form.username || null,
              host: form.host || null,
            })
          : await call('add_account', { input: form });
      if (!live.current) return;
      notify(`Conta ${added.label} cadastrada. A ler a caixa…`);
      setForm({ label: '', username: '', password: '', host: preset.host, port: preset.port });
      close();
      onAdded(added);
    } catch (e) {
      if (live.current) fail(e);
    } finally {
      if (live.current) setSubmitting(false);
    }
  };

  return {
    open,
    setOpen,
    close,
    preset,
    choose,
    form,
    setForm,
    submitting,
    passwordPreferred,
    setPasswordPreferred,
    detection,
    detecting,
    manual,
    setManual,
    offers,
    changeAddress,
    discover,
    takeOffer,
    submit,
    oauth,
    ready,
    browser,
    secondStep: detection !== null || manual,
  };
}

export type AddAccount = ReturnType<typeof useAddAccount>;
