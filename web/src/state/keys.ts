// The kinds of data the views read, by which a read is refreshed when something changes them.
import type { JobName } from '../api/records';

export type DataKey = 'accounts' | 'mail' | 'trash' | 'rules' | 'log' | 'disk';

// What each job changes: when its last progress event arrives, every read of these keys reloads.
export const JOB_CHANGES: Record<JobName, readonly DataKey[]> = {
  scan: ['accounts', 'mail', 'log'],
  attachments: ['mail', 'trash', 'log'],
  archive: ['mail', 'trash', 'log'],
  purge: ['mail', 'trash', 'log'],
  disk: ['disk'],
  dups: ['disk'],
};
