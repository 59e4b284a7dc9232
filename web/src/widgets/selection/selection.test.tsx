import { act, cleanup, fireEvent, render, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EMPTY, rowClick, summary, toggle, type Clicks, type Selection } from './model';
import { SELECTION_EVENT, SelectAllBox, useSelection } from '.';

afterEach(cleanup);
const rows = Array.from({ length: 12 }, (_, i) => ({ key: i, size: 10 * (i + 1) }));
const keys = (s: Selection) => [...s.sel.keys()];
const shift: Clicks = { shiftKey: true };
const ctrl: Clicks = { ctrlKey: true };
type Step = ['click', Clicks, number] | ['toggle', Clicks | undefined, number];
const run = (steps: Step[]) =>
  steps.reduce((s, [kind, e, i]) => (kind === 'click' ? rowClick(s, rows, e, i) : toggle(s, rows, i, e)), EMPTY);

describe('the selection steps', () => {
  it.each<[string, Step[], number[], number | null]>([
    ['a plain click leaves only that row', [['click', {}, 2], ['click', {}, 4]], [4], 4],
    ['a plain click on the only selected row keeps it', [['click', {}, 2], ['click', {}, 2]], [2], 2],
    ['Ctrl-click on it empties and moves the anchor', [['click', {}, 2], ['click', ctrl, 2]], [], 2],
    ['Ctrl-click joins', [['click', {}, 2], ['click', { metaKey: true }, 5]], [2, 5], 5],
    ['Shift from 7 to 3, then to 10: the anchor stays', [['click', {}, 7], ['click', shift, 3], ['click', shift, 10]], [7, 3, 4, 5, 6, 8, 9, 10], 7],
    ['Shift before any anchor adds only its row, twice', [['click', shift, 3], ['click', shift, 6]], [3, 6], null],
    ['Shift+Ctrl with an anchor adds the range', [['click', {}, 1], ['click', { shiftKey: true, ctrlKey: true }, 3]], [1, 2, 3], 1],
    ['a box flips its row and keeps the rest', [['click', {}, 1], ['toggle', undefined, 4], ['toggle', undefined, 1]], [4], 1],
    ['a box with Shift adds the range', [['click', {}, 1], ['toggle', shift, 3]], [1, 2, 3], 1],
    ['no row at the index: nothing', [['click', {}, 40], ['toggle', undefined, -1]], [], null],
  ])('%s', (_, steps, selected, anchor) => {
    const s = run(steps);
    expect(keys(s)).toEqual(selected);
    expect(s.anchor).toBe(anchor);
  });

  it('a range from an anchor beyond a shorter list stays within it', () => {
    const s = rowClick({ sel: new Map(), anchor: 9 }, rows.slice(0, 4), shift, 1);
    expect(keys(s)).toEqual([1, 2, 3]);
  });

  it('counts keys of other pages in count and size, not in allOn or someOn', () => {
    const sel = new Map([[100, 5], [0, 10]]);
    expect(summary(sel, rows.slice(0, 2))).toEqual({ count: 2, size: 15, allOn: false, someOn: true });
    expect(summary(sel, [])).toEqual({ count: 2, size: 15, allOn: false, someOn: false });
    expect(summary(sel, rows.slice(0, 1))).toMatchObject({ allOn: true, someOn: false });
  });
});

describe('useSelection', () => {
  it('answers Ctrl+A and Escape outside text fields and announces the figures, zero at the end', () => {
    const heard = vi.fn();
    window.addEventListener(SELECTION_EVENT, (e) => heard((e as CustomEvent).detail));
    const input = document.body.appendChild(document.createElement('input'));
    const { result, unmount } = renderHook(() => useSelection(rows.slice(0, 3)));
    act(() => void fireEvent.keyDown(input, { key: 'a', ctrlKey: true }));
    expect(result.current.count).toBe(0);
    act(() => void fireEvent.keyDown(window, { key: 'A', ctrlKey: true }));
    expect([result.current.count, result.current.size]).toEqual([3, 60]);
    act(() => void fireEvent.keyDown(input, { key: 'Escape' }));
    expect(result.current.count).toBe(3);
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(result.current.count).toBe(0);
    unmount();
    expect(heard.mock.calls.map((c) => c[0])).toEqual([
      { count: 0, size: 0 },
      { count: 3, size: 60 },
      { count: 0, size: 0 },
      { count: 0, size: 0 },
    ]);
    input.remove();
  });

  it('leaves the keys alone while told to (a dialog is open)', () => {
    const { result } = renderHook(() => useSelection(rows, { keys: false }));
    act(() => void fireEvent.keyDown(window, { key: 'a', metaKey: true }));
    expect(result.current.count).toBe(0);
  });

  it('the box is mixed when some are on, and ticks from there', () => {
    const change = vi.fn();
    const { container } = render(<SelectAllBox allOn={false} someOn onChange={change} />);
    const box = container.querySelector('input')!;
    expect(box.indeterminate).toBe(true);
    expect(box.getAttribute('aria-label')).toBe('Selecionar todos os visíveis');
    fireEvent.click(box);
    expect(change).toHaveBeenCalledWith(true);
  });
});
