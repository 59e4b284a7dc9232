import type { ViewId } from '../state/views';
import type { IconName } from '../widgets/Icon';

export const NAV = [
  { id: 'dashboard', label: 'Painel', icon: 'dashboard', title: 'Painel' },
  { id: 'attachments', label: 'Anexos', icon: 'clip', title: 'Anexos' },
  { id: 'archive', label: 'Arquivo', icon: 'archive', title: 'Arquivo por período' },
  { id: 'automation', label: 'Automação', icon: 'clock', title: 'Regras de limpeza' },
  { id: 'disk', label: 'Disco', icon: 'disk', title: 'Espaço no computador' },
  { id: 'accounts', label: 'Contas', icon: 'users', title: 'Contas de e-mail' },
  { id: 'history', label: 'Histórico', icon: 'log', title: 'Histórico e cópias' },
  { id: 'help', label: 'Ajuda', icon: 'help', title: 'Ajuda: ligar o seu e-mail' },
  { id: 'about', label: 'Sobre', icon: 'info', title: 'Sobre o Molvara Mail' },
] as const satisfies readonly { id: ViewId; label: string; icon: IconName; title: string }[];

export type { ViewId };
