// Unix seconds shown in the computer's local time, pt-BR; a missing date is "—".
const date = new Intl.DateTimeFormat('pt-BR', { day: '2-digit', month: '2-digit', year: 'numeric' });
const dateTime = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'short' });

export function formatDate(seconds: number | null | undefined): string {
  return seconds ? date.format(seconds * 1000) : '—';
}

export function formatDateTime(seconds: number | null | undefined): string {
  return seconds ? dateTime.format(seconds * 1000) : '—';
}
