// The component of each view; a view reads what it needs from state/ and api/.
import type { ComponentType } from 'react';
import type { ViewId } from '../state';
import { AboutView } from './about/AboutView';
import { AccountsView } from './accounts/AccountsView';
import { ArchiveView } from './archive/ArchiveView';
import { AttachmentsView } from './attachments/AttachmentsView';
import { AutomationView } from './automation/AutomationView';
import { DashboardView } from './dashboard/DashboardView';
import { DiskView } from './disk/DiskView';
import { HelpView } from './help/HelpView';
import { HistoryView } from './history/HistoryView';

export const VIEWS: Record<ViewId, ComponentType> = {
  dashboard: DashboardView,
  attachments: AttachmentsView,
  archive: ArchiveView,
  automation: AutomationView,
  disk: DiskView,
  accounts: AccountsView,
  history: HistoryView,
  help: HelpView,
  about: AboutView,
};
