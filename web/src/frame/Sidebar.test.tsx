import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Account } from '../api/records';
import { Sidebar } from './Sidebar';

const NOW = 1_794_000_000;
const account = (extra: Partial<Account>): Account => ({
  id: 'a',
  label: 'Conta',
  kind: 'imap',
  host: 'h',
  port: 993,
  username: 'u',
  createdAt: 0,
  lastScan: null,
  quotaUsed: null,
  quotaLimit: null,
  ...extra,
});

describe('an account in the side bar', () => {
  it.each([
    ['read 10 hours ago, no quota', { lastScan: NOW - 36_000 }, 'lida hoje', true, null],
    ['read 25 hours ago, no quota', { lastScan: NOW - 90_000 }, 'por ler', false, null],
    ['never read', {}, 'por ler', false, null],
    ['a limit of 0 is no quota', { quotaUsed: 5, quotaLimit: 0 }, 'por ler', false, null],
    ['at 90 %', { quotaUsed: 90, quotaLimit: 100 }, '90 B de 100 B · 90%', false, 'hot'],
    ['at 89 %', { quotaUsed: 89, quotaLimit: 100 }, '89 B de 100 B · 89%', false, ''],
    ['no use known yet', { quotaUsed: null, quotaLimit: 2_000_000_000 }, '0 B de 2,00 GB · 0%', false, ''],
  ])('%s', (_, extra, line, on, bar) => {
    const real = Date.now;
    Date.now = () => NOW * 1000;
    const { container } = render(<Sidebar view="dashboard" accounts={[account(extra)]} paths={null} go={() => {}} />);
    Date.now = real;
    expect(container.querySelector('.acct .muted')?.textContent).toBe(line);
    expect(container.querySelector('.acct .dot')?.classList.contains('on')).toBe(on);
    const fill = container.querySelector('.acct .mini i');
    expect(fill ? (fill.getAttribute('class') ?? '') : null).toBe(bar);
  });
});
