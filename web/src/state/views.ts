// The views of the window, in the order of the side bar.
export const VIEW_IDS = [
  'dashboard',
  'attachments',
  'archive',
  'automation',
  'disk',
  'accounts',
  'history',
  'help',
  'about',
] as const;
export type ViewId = (typeof VIEW_IDS)[number];
