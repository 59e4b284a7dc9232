export { useSelection, SELECTION_EVENT } from './useSelection';
export { SelectAllBox } from './SelectAllBox';
export { SelectionMenu, type MenuEntry } from './SelectionMenu';
export { isMac, modifierPrefix } from './platform';
export type { Key, Row as SelectionRow } from './model';
