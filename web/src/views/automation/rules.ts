// The rules' tables, the one-line description of a rule, and how the editor's action choice
// becomes the rule's kind and parameters.
import type { AppPaths, ArchiveMode, Rule, RuleSchedule } from '../../api/records';
import { formatBytes } from '../../format';

export const SCHEDULE_LABELS: readonly [RuleSchedule, string][] = [
  ['daily', 'Todos os dias'],
  ['weekly', 'Todas as semanas'],
  ['monthly', 'Todos os meses'],
];
export const scheduleLabel = (s: string) => SCHEDULE_LABELS.find(([k]) => k === s)?.[1] ?? '';

export const RULE_AGES: readonly [number, string][] = [
  [90, '3 meses'],
  [180, '6 meses'],
  [365, '1 ano'],
  [730, '2 anos'],
  [1095, '3 anos'],
  [1825, '5 anos'],
];

export const STRIP_SIZES: readonly [number, string][] = [
  [1_000_000, '1 MB'],
  [5_000_000, '5 MB'],
  [10_000_000, '10 MB'],
  [25_000_000, '25 MB'],
];
export const DEFAULT_STRIP_SIZE = 5_000_000;

// The editor's choice of what a rule does: an archive mode, or taking the attachments out.
export type RuleAction = ArchiveMode | 'strip';
export const ACTIONS: readonly [RuleAction, string][] = [
  ['export_and_trash', 'Arquivar: exportar .eml e mover para o Lixo'],
  ['export_only', 'Arquivar: só exportar .eml'],
  ['server_folder', 'Arquivar: mover para pasta de arquivo no servidor'],
  ['strip', 'Retirar anexos dos e-mails (guarda-os numa pasta)'],
];

export function newRule(accountId: string, destination: string | null): Rule {
  return {
    id: '',
    name: '',
    accountId,
    kind: 'archive',
    params: {
      olderThanDays: 730,
      minSize: 10_000_000,
      folders: [],
      mode: 'export_and_trash',
      destination,
      purge: false,
    },
    schedule: 'monthly',
    auto: false,
    enabled: true,
    lastRun: null,
    lastResult: null,
    nextRun: 0,
  };
}

const ageText = (days: number) => RULE_AGES.find(([d]) => d === days)?.[1] ?? `${days} dias`;

export function describeRule(r: Rule): string {
  const age = ageText(r.params.olderThanDays);
  if (r.kind === 'strip')
    return `Retirar anexos ≥ ${formatBytes(r.params.minSize ?? DEFAULT_STRIP_SIZE)} de e-mails com mais de ${age}`;
  const mode =
    r.params.mode === 'server_folder'
      ? 'mover para pasta de arquivo no servidor'
      : r.params.mode === 'export_only'
        ? 'exportar para o disco'
        : 'exportar e mover para o Lixo';
  return `E-mails com mais de ${age}: ${mode}`;
}

// What "O que fazer" shows for a rule.
export const actionOf = (r: Rule): RuleAction => (r.kind === 'strip' ? 'strip' : (r.params.mode ?? 'export_and_trash'));

// The rule after the editor's action choice; every parameter not named stays as it was.
export function withAction(r: Rule, action: RuleAction, paths: AppPaths | null): Rule {
  if (action === 'strip')
    return { ...r, kind: 'strip', params: { ...r.params, destination: paths ? paths.attachmentsDir : r.params.destination } };
  const destination =
    action === 'server_folder' ? null : (r.params.destination ?? (paths ? paths.archiveDir : null));
  return { ...r, kind: 'archive', params: { ...r.params, mode: action, destination } };
}

// The folder chips: a folder leaves the list when in it, else joins it at the end.
export const toggledFolder = (folders: readonly string[], name: string) =>
  folders.includes(name) ? folders.filter((f) => f !== name) : [...folders, name];

// Every run needs the typed word but the one that only exports.
export const runNeedsWord = (r: Rule) => !(r.kind === 'archive' && r.params.mode === 'export_only');

export const isReady = (r: Rule, nowSeconds: number) => r.enabled && r.nextRun <= nowSeconds;
