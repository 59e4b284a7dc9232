import { describe, expect, it } from 'vitest';
import { PROVIDER_CHOICE_ORDER, PROVIDERS, providerById, providerForAddress } from './providers';

describe('providerForAddress', () => {
  it.each([
    ['ANA@GMAIL.COM ', 'gmail'],
    ['ana@mail.gmail.com', undefined],
    ['ana@notgmail.com', undefined],
    ['nome', undefined],
    ['nome@', undefined],
    ['x@y@gmail.com', undefined],
    ['ana@zoho.eu', undefined],
    ['ana@zohomail.eu', undefined],
    ['ana@hotmail.com.br', 'microsoft'],
    ['ana@zohomail.com', 'zoho'],
    ['ana@empresa.com.br', undefined],
  ])('%j gives %j', (address, id) => {
    expect(providerForAddress(address)?.id).toBe(id);
  });
});

describe('the presets', () => {
  it('are found by exact id only', () => {
    expect(providerById('it')).toBeUndefined();
    expect(providerById('')).toBeUndefined();
    expect(providerById('zoho-pro-eu')?.name).toBe('Zoho Mail (domínio próprio, Europa)');
  });

  it('are fourteen, all on port 993, each once in the grid order', () => {
    expect(PROVIDERS).toHaveLength(14);
    expect(PROVIDERS.every((p) => p.port === 993)).toBe(true);
    expect([...PROVIDER_CHOICE_ORDER].sort()).toEqual(PROVIDERS.map((p) => p.id).sort());
    expect(PROVIDERS.filter((p) => p.notes).map((p) => p.id)).toEqual(['zoho-eu', 'gmail', 'microsoft']);
  });

  it('name the organisation host first in the Zoho note', () => {
    const note = providerById('zoho-eu')!.notes![0];
    expect(note.indexOf('imappro.zoho.eu')).toBeLessThan(note.indexOf('imap.zoho.eu'));
  });
});
