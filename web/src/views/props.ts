// What the shell hands each view; every view takes the part of it that it needs.
import type { Account, AppPaths, RunResult } from '../api/records';
import type { ViewId } from '../frame/nav';

export interface Preset {
  search?: string;
  minSize?: number;
  before?: number;
  folderLabel?: string;
}

export interface ViewProps {
  account: string | null;
  accounts: Account[];
  paths: AppPaths | null;
  preset: Preset | null;
  version: number;
  scanning: boolean;
  initial: string | null;
  go: (view: ViewId, preset?: Preset) => void;
  notify: (msg: string, error?: boolean) => void;
  onChanged: () => void;
  onResult: (r: RunResult) => void;
  onDone: (r: RunResult) => void;
  reload: () => Promise<void>;
  scan: (id: string) => Promise<void>;
  help: (topic: string) => void;
}
