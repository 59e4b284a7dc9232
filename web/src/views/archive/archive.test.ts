import { describe, expect, it } from 'vitest';
import { defaultFolders } from './form';

describe('the folders an archive starts with', () => {
  it('leaves out Trash, Spam, Junk, Deleted and Drafts in any case and language', () => {
    const labels = ['INBOX', 'Drafts', 'Rascunhos', 'Spam', 'Junk Email', 'Deleted Items', 'Lixo', 'Itens do LIXO', 'Trash', 'Enviados', 'Clientes/2023'];
    const folders = labels.map((label, i) => ({ name: `f${i}`, label, count: 1, size: 1 }));
    expect([...defaultFolders(folders)].map((n) => labels[Number(n.slice(1))])).toEqual(['INBOX', 'Enviados', 'Clientes/2023']);
  });
});
