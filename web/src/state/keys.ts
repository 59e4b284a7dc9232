// The kinds of data the views read, by which a read is refreshed when something changes them.
import type { JobName } from '../api/records';

export type DataKey = 'accounts' | 'mail' | 'trash' | 'rules' | 'log' | 'disk';

// What each job changes: when its last progress event arrives, every read of these keys reloads.
export const JOB_CHANGES: Record<JobName, readonly DataKey[]> = {
  scan: ['accounts', 'mail', 'log'],
  // A mail job reads again what it changed, the account's quota with it.
  attachments: ['accounts', 'mail', 'trash', 'log'],
  archive: ['accounts', 'mail', 'trash', 'log'],
  purge: ['accounts', 'mail', 'trash', 'log'],
  disk: ['disk'],
  dups: ['disk'],
};
