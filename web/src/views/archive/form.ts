import type { FolderOption } from '../../api/records';

// Folders left out unless ticked: Trash, Spam, Junk, Deleted and Drafts, in any language we meet.
const LEFT_OUT = ['trash', 'lixo', 'spam', 'junk', 'deleted', 'draft', 'rascunho'];

export function defaultFolders(folders: readonly FolderOption[]): Set<string> {
  return new Set(
    folders.filter((f) => !LEFT_OUT.some((w) => f.label.toLowerCase().includes(w))).map((f) => f.name),
  );
}
