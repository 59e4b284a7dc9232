import { describe, expect, it } from 'vitest';
import type { AppPaths, Rule } from '../../api/records';
import { describeRule, isReady, newRule, runNeedsWord, toggledFolder, withAction } from './rules';

const PATHS = { archiveDir: '/arq', attachmentsDir: '/anexos' } as AppPaths;
const rule = (kind: Rule['kind'], params: Partial<Rule['params']>): Rule => {
  const r = newRule('a1', '/arq');
  return { ...r, kind, params: { ...r.params, ...params } };
};

describe('newRule', () => {
  it('is an archive rule asking first, monthly, two years, to the given folder', () => {
    expect(newRule('a1', '/arq')).toEqual({
      id: '',
      name: '',
      accountId: 'a1',
      kind: 'archive',
      params: { olderThanDays: 730, minSize: 10_000_000, folders: [], mode: 'export_and_trash', destination: '/arq', purge: false },
      schedule: 'monthly',
      auto: false,
      enabled: true,
      lastRun: null,
      lastResult: null,
      nextRun: 0,
    });
  });
});

describe('describeRule', () => {
  it.each([
    [rule('archive', {}), 'E-mails com mais de 2 anos: exportar e mover para o Lixo'],
    [rule('archive', { mode: null }), 'E-mails com mais de 2 anos: exportar e mover para o Lixo'],
    [rule('archive', { mode: 'export_only', olderThanDays: 90 }), 'E-mails com mais de 3 meses: exportar para o disco'],
    [rule('archive', { mode: 'server_folder', olderThanDays: 45 }), 'E-mails com mais de 45 dias: mover para pasta de arquivo no servidor'],
    [rule('strip', { minSize: 10_000_000, olderThanDays: 365 }), 'Retirar anexos ≥ 10,0 MB de e-mails com mais de 1 ano'],
    [rule('strip', { minSize: null, olderThanDays: 1825 }), 'Retirar anexos ≥ 5,0 MB de e-mails com mais de 5 anos'],
  ])('%s', (r, text) => {
    expect(describeRule(r)).toBe(text);
  });
});

describe('the editor', () => {
  it.each([
    // action, from, paths, kind, mode, destination
    ['server_folder', rule('archive', {}), PATHS, 'archive', 'server_folder', null],
    ['export_only', rule('archive', { mode: 'server_folder', destination: null }), PATHS, 'archive', 'export_only', '/arq'],
    ['export_only', rule('archive', { mode: 'server_folder', destination: null }), null, 'archive', 'export_only', null],
    ['strip', rule('archive', {}), PATHS, 'strip', 'export_and_trash', '/anexos'],
    ['strip', rule('archive', { destination: '/x' }), null, 'strip', 'export_and_trash', '/x'],
    ['export_and_trash', rule('strip', { destination: '/anexos' }), PATHS, 'archive', 'export_and_trash', '/anexos'],
  ] as const)('%s from %#', (action, from, paths, kind, mode, destination) => {
    const r = withAction(from, action, paths);
    expect([r.kind, r.params.mode, r.params.destination]).toEqual([kind, mode, destination]);
    expect(r.params.purge).toBe(from.params.purge);
    expect(r.params.minSize).toBe(from.params.minSize);
  });

  it('toggles folder chips in order; the last one out empties the list', () => {
    expect(toggledFolder([], 'INBOX')).toEqual(['INBOX']);
    expect(toggledFolder(['INBOX'], 'Sent')).toEqual(['INBOX', 'Sent']);
    expect(toggledFolder(['INBOX', 'Sent'], 'INBOX')).toEqual(['Sent']);
    expect(toggledFolder(['Sent'], 'Sent')).toEqual([]);
  });

  it('asks for the word on every run but one that only exports; "pronta" only when enabled and due', () => {
    expect(runNeedsWord(rule('archive', { mode: 'export_only' }))).toBe(false);
    expect(runNeedsWord(rule('archive', { mode: null }))).toBe(true);
    expect(runNeedsWord(rule('strip', { mode: 'export_only' }))).toBe(true);
    const due = { ...rule('archive', {}), nextRun: 100 };
    expect(isReady(due, 100)).toBe(true);
    expect(isReady({ ...due, enabled: false }, 100)).toBe(false);
    expect(isReady(due, 99)).toBe(false);
  });
});
