import { describe, expect, it } from 'vitest';
import type { Plan } from '../../api/records';
import { planWord } from './AttachmentPlanModal';
import { dayToSeconds, secondsToDay } from '../../format';
import { nextSort } from './query';

const plan = (action: Plan['action'], messages: number) => ({ action, messages }) as Plan;

describe('attachment view rules', () => {
  it.each([
    ['strip', 19, null],
    ['strip', 20, 'RETIRAR'],
    ['trash_message', 20, 'LIXO'],
    ['trash_message', 3, null],
    ['save', 5000, null],
  ] as const)('a %s plan of %s messages asks for %s', (action, messages, word) => {
    expect(planWord(plan(action, messages))).toBe(word);
  });

  it.each([
    [{ sort: 'size', desc: true }, 'date', { sort: 'date', desc: true }],
    [{ sort: 'date', desc: true }, 'date', { sort: 'date', desc: false }],
    [{ sort: 'date', desc: false }, 'email', { sort: 'email', desc: false }],
    [{ sort: 'email', desc: false }, 'size', { sort: 'size', desc: true }],
  ] as const)('sorted by %o, a click on %s sorts by %o', (from, key, to) => {
    expect(nextSort(from, key)).toEqual(to);
  });

  it('reads a day as 00:00 UTC and shows it back in UTC', () => {
    expect(dayToSeconds('2024-06-30')).toBe(1719705600);
    expect(dayToSeconds('')).toBeNull();
    expect(secondsToDay(1719705600)).toBe('2024-06-30');
    expect(secondsToDay(null)).toBe('');
  });
});
