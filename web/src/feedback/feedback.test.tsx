import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { JobName, Progress } from '../api/records';
import { ConfirmWordField, confirmsWord } from './ConfirmWordField';
import { clampTo } from './panelPlace';
import { progressCounts, progressLabel, progressPct } from './progressLabel';

const rec = (job: JobName, done = 0, total = 0): Progress => ({
  job,
  account: job === 'scan' ? 'a1' : null,
  stage: 'a ler',
  done,
  total,
  detail: '',
  last: false,
});

describe('progressLabel', () => {
  it.each<[JobName, string]>([
    ['scan', 'A ler a caixa de correio'],
    ['disk', 'A analisar o disco'],
    ['dups', 'A procurar duplicados'],
    ['archive', 'A arquivar'],
    ['purge', 'A libertar o Lixo'],
    ['attachments', 'A tratar anexos'],
  ])('%s is "%s"', (job, label) => {
    expect(progressLabel({ job })).toBe(label);
  });

  it.each([
    [rec('attachments', 50, 200), '50 de 200', 25],
    [rec('disk', 12345, 0), '12.345 ficheiros', 0],
    [rec('scan', 7, 0), '', 0],
    [rec('archive', 1, 3), '1 de 3', 33],
  ])('counts and share of %o', (p, counts, pct) => {
    expect(progressCounts(p)).toBe(counts);
    expect(progressPct(p)).toBe(pct);
  });
});

describe('the panel place', () => {
  it.each([
    [100, 340, 1360, 100],
    [5000, 340, 1360, 1016],
    [-20, 340, 1360, 4],
    [10, 340, 300, 4],
  ])('x %s of a %s px panel in %s px is %s', (x, size, room, out) => {
    expect(clampTo(x, size, room)).toBe(out);
  });
});

describe('ConfirmWordField', () => {
  it.each([
    ['LIXO', true],
    ['  lixo ', true],
    ['Lixo', true],
    ['LIX', false],
    ['LIXA', false],
    ['L IXO', false],
    ['', false],
  ])('"%s" confirms LIXO: %s', (typed, ok) => {
    expect(confirmsWord(typed, 'LIXO')).toBe(ok);
  });

  it('reports when shown, on each change, and true with nothing to ask', () => {
    const onReady = vi.fn();
    const { rerender } = render(<ConfirmWordField needWord word="APAGAR" onReady={onReady} />);
    expect(onReady).toHaveBeenLastCalledWith(false);
    const input = screen.getByRole('textbox');
    expect(document.activeElement).toBe(input);
    expect(screen.getByText('APAGAR').className).toBe('mono');
    act(() => {
      fireEvent.change(input, { target: { value: ' apagar' } });
    });
    expect(onReady).toHaveBeenLastCalledWith(true);
    rerender(<ConfirmWordField needWord word="LIXO" onReady={onReady} />);
    expect(onReady).toHaveBeenLastCalledWith(false);
    rerender(<ConfirmWordField needWord={false} word="LIXO" onReady={onReady} />);
    expect(onReady).toHaveBeenLastCalledWith(true);
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});
