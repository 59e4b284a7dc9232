// Which copy of each duplicate group stays when some of its copies are cleaned.
import type { CleanResult, DupGroup, FileEntry } from '../../api/records';

// Oldest first; a missing date counts as 0, ties keep the group's order.
export const oldestFirst = (files: readonly FileEntry[]) =>
  files
    .map((f, i) => ({ f, i }))
    .sort((a, b) => (a.f.modified ?? 0) - (b.f.modified ?? 0) || a.i - b.i)
    .map(({ f }) => f);

// The copies the "extra copies" action selects: every file of every group but its oldest.
export const extraCopies = (groups: readonly DupGroup[]) => groups.flatMap((g) => oldestFirst(g.files).slice(1));

export interface CleanPlan {
  plain: string[]; // paths that are no copy of the last duplicate search
  copies: string[]; // copies of a group, cleaned with the group's kept copy named
  keep: string[]; // one kept copy per group touched
  keptFor: Map<string, string>; // copy going → the copy of its group that stays
}

// Splits the paths to clean: a copy of a group keeps the group's oldest copy that is not going,
// itself or inside a folder that goes (the plain call may run after the copies' one, or in
// another step); when every copy is going, the oldest copy named itself is named, and the back
// end refuses that group. `all` is every path of the whole clean, this step's and the others'.
export function planClean(
  paths: readonly string[],
  groups: readonly DupGroup[] | null,
  all: readonly string[] = paths,
): CleanPlan {
  const named = new Set(all);
  // The path or one of the folders above it was picked.
  const going = (path: string) => {
    for (let at = path.length; at > 0; at = path.lastIndexOf('/', at - 1))
      if (named.has(path.slice(0, at)) || named.has(path.slice(0, at + 1))) return true;
    return false;
  };
  const groupOf = new Map<string, DupGroup>();
  for (const g of groups ?? []) for (const f of g.files) groupOf.set(f.path, g);
  const plan: CleanPlan = { plain: [], copies: [], keep: [], keptFor: new Map() };
  const kept = new Map<DupGroup, string>();
  for (const path of paths) {
    const g = groupOf.get(path);
    if (!g) {
      plan.plain.push(path);
      continue;
    }
    let keep = kept.get(g);
    if (keep === undefined) {
      const order = oldestFirst(g.files);
      keep = (order.find((f) => !going(f.path)) ?? order.find((f) => named.has(f.path)) ?? order[0]).path;
      kept.set(g, keep);
      plan.keep.push(keep);
    }
    plan.copies.push(path);
    plan.keptFor.set(path, keep);
  }
  return plan;
}

export function mergeResults(a: CleanResult, b: CleanResult): CleanResult {
  return {
    freed: a.freed + b.freed,
    done: a.done + b.done,
    needsAdmin: [...a.needsAdmin, ...b.needsAdmin],
    errors: [...a.errors, ...b.errors],
    freedApprox: a.freedApprox || b.freedApprox,
  };
}
