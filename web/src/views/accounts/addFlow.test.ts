import { describe, expect, it } from 'vitest';
import { providerById } from '../../api/providers';
import type { Account } from '../../api/records';
import { quotaText } from './AccountList';
import { capitalised, guideSteps, helpGuideFor, oauthProviderFor } from './addFlow';

describe('what the form derives from the chosen service', () => {
  it.each([
    // preset, OAuth provider, help guide, the preset whose steps the guide card shows
    ['zoho-eu', 'zoho', 'zoho-eu', 'zoho-eu'],
    ['zoho-pro-eu', 'zoho', 'zoho-eu', 'zoho-eu'],
    ['zoho', 'zoho', 'zoho-eu', 'zoho-eu'],
    ['gmail', 'google', 'gmail', 'gmail'],
    ['microsoft', 'microsoft', 'microsoft', 'microsoft'],
    ['icloud', null, 'icloud', 'icloud'],
    ['titan', null, 'custom', 'custom'],
    ['uol', null, 'custom', 'custom'],
    ['custom', null, 'custom', 'custom'],
  ])('%s', (id, oauth, guide, steps) => {
    const p = providerById(id)!;
    expect(oauthProviderFor(p)).toBe(oauth);
    expect(helpGuideFor(p)).toBe(guide);
    expect(guideSteps(p)).toBe(providerById(steps)!.steps);
  });

  it('writes the source of a failed discovery with a capital', () => {
    expect(capitalised('não encontrado: peça o servidor')).toBe('Não encontrado: peça o servidor');
    expect(capitalised('')).toBe('');
  });
});

describe('the quota cell', () => {
  const account = (quotaUsed: number | null, quotaLimit: number | null) => ({ quotaUsed, quotaLimit }) as Account;
  it.each([
    [null, null, '—'],
    [5, 0, '—'],
    [null, 15_000_000_000, '0 B de 15,0 GB · 0%'],
    [9_000_000_000, 10_000_000_000, '9,00 GB de 10,0 GB · 90%'],
  ])('used %s of %s reads %s', (used, limit, text) => {
    expect(quotaText(account(used, limit))).toBe(text);
  });
});
