// The key names of the labels: the Mac's or the others'.
export function isMac(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /mac/i.test(navigator.platform || navigator.userAgent || '');
}
export const modifierPrefix = () => (isMac() ? '⌘' : 'Ctrl+');
