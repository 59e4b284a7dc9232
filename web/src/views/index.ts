// The component of each view. A view whose own step has not landed shows an empty content area
// under its title.
import type { ComponentType } from 'react';
import type { ViewId } from '../frame/nav';
import type { ViewProps } from './props';

const Empty: ComponentType<ViewProps> = () => null;

export const VIEWS: Record<ViewId, ComponentType<ViewProps>> = {
  dashboard: Empty,
  attachments: Empty,
  archive: Empty,
  automation: Empty,
  disk: Empty,
  accounts: Empty,
  history: Empty,
  help: Empty,
  about: Empty,
};
