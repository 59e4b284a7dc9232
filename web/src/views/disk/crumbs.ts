// Where the current folder sits under the scanned root, as crumbs, and the folder above it.
export const COMPUTER_ROOT = '::computador';

export interface Crumb {
  label: string;
  path: string;
}

export function crumbsOf(root: string, current: string | null): Crumb[] {
  const crumbs: Crumb[] = [{ label: root === COMPUTER_ROOT ? 'Este computador' : root, path: root }];
  if (current === null || current === root) return crumbs;
  const sep = current.includes('\\') ? '\\' : '/';
  const parts = current.split(/[\\/]/).filter(Boolean);
  if (root !== COMPUTER_ROOT) {
    const skip = root.split(/[\\/]/).filter(Boolean).length;
    let path = root.replace(/[\\/]+$/, '');
    for (const part of parts.slice(skip)) {
      path = `${path}${sep}${part}`;
      crumbs.push({ label: part, path });
    }
    return crumbs;
  }
  const lead = current.startsWith(sep);
  parts.forEach((part, i) => {
    const joined = parts.slice(0, i + 1).join(sep);
    const path = lead ? `${sep}${joined}` : i === 0 ? `${part}${sep}` : joined;
    crumbs.push({ label: part, path });
  });
  return crumbs;
}

// The target of "Pasta acima", or null when there is none.
export function parentOf(crumbs: readonly Crumb[], root: string, current: string | null): string | null {
  if (current === null || current === root) return null;
  if (crumbs.length >= 2) return crumbs[crumbs.length - 2].path;
  return root;
}
