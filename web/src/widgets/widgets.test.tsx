import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnimatedNumber, BarList, ICON_NAMES, Icon, KpiCard, RingGauge } from '.';

afterEach(() => vi.unstubAllGlobals());

const dashOf = (el: Element | null) => {
  const length = Number(el?.getAttribute('stroke-dasharray'));
  return 1 - Number(el?.getAttribute('stroke-dashoffset')) / length;
};

describe('RingGauge', () => {
  it.each([
    [1.4, 1],
    [0.25, 0.25],
    [-0.2, 0],
  ])('outer %s is drawn as %s of the circle, after one frame', async (outer, drawn) => {
    const { container } = render(<RingGauge outer={outer} center="x" />);
    expect(dashOf(container.querySelector('.arc'))).toBe(0);
    await act(() => new Promise((r) => requestAnimationFrame(() => r(null))));
    expect(dashOf(container.querySelector('.arc'))).toBeCloseTo(drawn);
    expect(container.querySelectorAll('.tick')).toHaveLength(60);
  });

  it('has an inner ring only when given one; hot marks the arc', () => {
    const { container, rerender } = render(<RingGauge outer={0.5} center="x" hot />);
    expect(container.querySelector('.inner')).toBeNull();
    expect(container.querySelector('.arc')?.getAttribute('class')).toBe('arc hot');
    rerender(<RingGauge outer={0.5} inner={null} center="x" />);
    expect(container.querySelector('.inner')).not.toBeNull();
  });
});

describe('KpiCard', () => {
  it.each([
    [130, '100%'],
    [null, '0%'],
    [42, '42%'],
  ])('meter %s fills %s', (meter, width) => {
    const { container } = render(<KpiCard label="Cota" value="1" meter={meter} />);
    expect((container.querySelector('.meter i') as HTMLElement).style.width).toBe(width);
  });

  it('leaves out what it is not given', () => {
    const { container } = render(<KpiCard label="Cota" value="1" foot="" hero />);
    expect(container.firstElementChild?.className).toBe('card kpi lift hero');
    expect(container.querySelector('.meter, .foot, .ico')).toBeNull();
  });
});

describe('BarList', () => {
  it('shows only the empty text without rows', () => {
    const { container } = render(<BarList rows={[]} empty="Nada ainda" />);
    expect(container.innerHTML).toBe('<p class="muted">Nada ainda</p>');
  });

  it('scales the bars to the largest row and picks by name', () => {
    const pick = vi.fn();
    const rows = [
      { name: 'pdf', count: 1234, size: 2_000_000 },
      { name: '', count: 1, size: 500_000 },
    ];
    const { container } = render(<BarList rows={rows} empty="" onPick={pick} />);
    const widths = [...container.querySelectorAll<HTMLElement>('.track i')].map((i) => i.style.width);
    expect(widths).toEqual(['100%', '25%']);
    expect(container.querySelector('.bar-row')?.getAttribute('title')).toBe('pdf · 1.234 · 2,0 MB');
    expect(container.querySelectorAll('.name')[1].textContent).toBe('—');
    act(() => (container.querySelectorAll('.bar-row')[1] as HTMLElement).click());
    expect(pick).toHaveBeenCalledWith('');
  });
});

describe('Icon and AnimatedNumber', () => {
  it('draws each of the 22 names, and nothing for another', () => {
    expect(ICON_NAMES).toHaveLength(22);
    for (const name of ICON_NAMES) expect(render(<Icon name={name} />).container.querySelector('svg')?.childElementCount).toBeGreaterThan(0);
    expect(render(<Icon name="nope" />).container.querySelector('svg')?.childElementCount).toBe(0);
  });

  it('shows the value at once when motion is reduced', () => {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q === '(prefers-reduced-motion: reduce)' }));
    const { container } = render(<AnimatedNumber value={48213} format={(n) => Math.round(n).toString()} />);
    expect(container.textContent).toBe('48213');
  });
});
