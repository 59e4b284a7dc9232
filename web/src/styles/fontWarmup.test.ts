import { describe, expect, it } from 'vitest';
import { firstFamily } from './fontWarmup';

describe('firstFamily', () => {
  it.each([
    [`'Manrope Variable', 'Segoe UI', system-ui, sans-serif`, 'Manrope Variable'],
    [` "JetBrains Mono Variable", ui-monospace, monospace`, 'JetBrains Mono Variable'],
    [`"A, B", serif`, 'A, B'], // a comma inside the quotes is part of the name
    [`system-ui, sans-serif`, 'system-ui'],
    [`  Unbounded Variable  ,serif`, 'Unbounded Variable'],
    [`sans-serif`, 'sans-serif'],
    ['', null],
    ['  ', null],
    [`'', serif`, null],
  ])('%j → %j', (stack, family) => {
    expect(firstFamily(stack)).toBe(family);
  });
});
