// What the add-account form derives from the chosen service.
import { PROVIDER_CHOICE_ORDER, providerById, type Provider, type Step } from '../../api/providers';
import type { OAuthAvailability, OAuthProvider } from '../../api/records';

export const ACCOUNT_KIND_LABELS: Record<string, string> = { imap: 'IMAP', gmail: 'Gmail', microsoft: 'Microsoft' };
export const OAUTH_PROVIDER_LABELS: Record<OAuthProvider, string> = { microsoft: 'Microsoft', google: 'Google', zoho: 'Zoho' };

export function oauthProviderFor(p: Provider): OAuthProvider | null {
  if (p.auth === 'microsoft') return 'microsoft';
  if (p.id === 'gmail') return 'google';
  if (p.id.startsWith('zoho')) return 'zoho';
  return null;
}

// The help view's guide for a service: one of its six tabs.
export function helpGuideFor(p: Provider): string {
  if (p.id.startsWith('zoho')) return 'zoho-eu';
  if ((PROVIDER_CHOICE_ORDER.slice(0, 6) as readonly string[]).includes(p.id)) return p.id;
  return 'custom';
}

// A service without a guide of its own borrows Zoho's or the custom server's.
export function guideSteps(p: Provider): readonly Step[] {
  if (p.steps.length) return p.steps;
  return providerById(p.id.startsWith('zoho') ? 'zoho-eu' : 'custom')!.steps;
}

export const oauthReady = (name: OAuthProvider | null, availability: OAuthAvailability | null) =>
  name !== null && availability !== null && availability[name];

export const capitalised = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);
