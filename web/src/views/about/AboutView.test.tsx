import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AboutScreen, buildDateText } from './AboutView';

afterEach(cleanup);

const NONE = { site: '', privacy: '', terms: '' };

describe('the about view', () => {
  it.each([
    [1794746223, '15 de novembro de 2026'],
    [0, '—'],
    [null, '—'],
  ])('build time %s reads %s', (ts, text) => {
    expect(buildDateText(ts)).toBe(text);
  });

  it.each([
    [NONE, []],
    [{ site: 'https://pentrove.com', privacy: '', terms: 'https://pentrove.com/termos' }, ['Site da Pentrove', 'Termos de uso']],
    [
      { site: 'https://a.example', privacy: 'https://a.example/p', terms: 'https://a.example/t' },
      ['Site da Pentrove', 'Política de privacidade', 'Termos de uso'],
    ],
  ])('shows a button only for each address set: %j', (links, buttons) => {
    render(<AboutScreen paths={null} links={links} />);
    const labels = screen.queryAllByRole('button').map((b) => b.textContent);
    expect(labels).toEqual(buttons);
  });
});
