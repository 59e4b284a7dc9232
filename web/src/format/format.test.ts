import { describe, expect, it } from 'vitest';
import { fileTypeOf, formatBytes, formatBytesAbout, formatCount, formatDate, formatDateTime, formatFixed, percentOf, splitBytes } from '.';

describe('formatBytesAbout', () => {
  it('says an estimate is one', () => {
    expect(formatBytesAbout(5_685_248, true)).toBe('cerca de 5,7 MB');
    expect(formatBytesAbout(5_685_248, false)).toBe('5,7 MB');
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1_500, '2 KB'],
    [999_999, '1.000 KB'],
    [1_000_000, '1,0 MB'],
    [12_345_678, '12,3 MB'],
    [99_999_999, '100,0 MB'],
    [150_000_000, '150 MB'],
    [1_000_000_000, '1,00 GB'],
    [12_345_678_901, '12,3 GB'],
    [123_456_789_012, '123 GB'],
    [1_500_000_000_000, '1,50 TB'],
    [1_234_000_000_000_000, '1.234 TB'],
    [null, '0 B'],
    [undefined, '0 B'],
    [-5, '-5 B'],
  ])('%s bytes is %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it('splits the number from its unit', () => {
    expect(splitBytes(1_500_000_000)).toEqual(['1,50', 'GB']);
    expect(splitBytes(0)).toEqual(['0', 'B']);
  });
});

describe('numbers', () => {
  it.each([
    [1234.5, 1, '1.234,5'],
    [2.345, 2, '2,35'],
    [1.005, 2, '1,01'],
    [-2.5, 0, '-3'],
    [0.5, 0, '1'],
    [1_000_000, 0, '1.000.000'],
  ])('formatFixed(%s, %s) is %s, a 5 rounding away from zero', (n, d, text) => {
    expect(formatFixed(n, d)).toBe(text);
  });

  it.each([
    [48_213, '48.213'],
    [null, '0'],
    [1234.56789, '1.234,568'],
    [7, '7'],
  ])('formatCount(%s) is %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });

  it.each([
    [5, 0, 0],
    [5, -1, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 200, 1],
    [150, 100, 150],
    [89.4, 100, 89],
  ])('percentOf(%s, %s) is %s', (part, whole, pct) => {
    expect(percentOf(part, whole)).toBe(pct);
  });
});

describe('dates (local time; the tests run in UTC)', () => {
  it.each([
    [0, '—', '—'],
    [null, '—', '—'],
    [undefined, '—', '—'],
    [1794000000, '06/11/2026', '06/11/2026, 21:20'],
    [1388534400, '01/01/2014', '01/01/2014, 00:00'],
  ])('%s is %s and %s', (s, date, dateTime) => {
    expect(formatDate(s)).toBe(date);
    expect(formatDateTime(s)).toBe(dateTime);
  });
});

describe('fileTypeOf', () => {
  it.each([
    ['Relatório.PDF', 'application/octet-stream', 'pdf'],
    ['backup.tar.gz', 'application/gzip', 'gz'],
    ['.profile', 'text/plain', 'plain'],
    ['notas.abcdefg', 'application/octet-stream', 'octet-stream'],
    ['foto.abcdef', 'image/jpeg', 'abcdef'],
    ['semponto', '', '—'],
    ['semponto', 'message/rfc822/x', 'rfc822'],
    ['termina.', 'application/pdf', ''],
  ])('%s (%s) is %s', (name, mime, type) => {
    expect(fileTypeOf(name, mime)).toBe(type);
  });
});
