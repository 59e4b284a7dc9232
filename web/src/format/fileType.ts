// The short type shown for an attachment: its extension of up to six characters, else the
// MIME subtype.
export function fileTypeOf(name: string, mime: string): string {
  const dot = name.lastIndexOf('.');
  if (dot > 0 && name.length - dot - 1 <= 6) return name.slice(dot + 1).toLowerCase();
  const slash = mime.indexOf('/');
  if (slash < 0) return '—';
  return mime.slice(slash + 1).split('/')[0];
}
