// The window is a program's, not a browser's: its own menu (back, reload, inspect) opens only
// in a text field, where cut, copy and paste belong. The desktop shell names those in
// Portuguese and drops the menu everywhere else too.
const TEXT_INPUTS = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number']);

export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUTS.has(target.type);
  return target.isContentEditable;
}

export function keepMenuToTextFields(doc: Document = document): () => void {
  const refuse = (e: Event) => {
    if (!isTextField(e.target)) e.preventDefault();
  };
  doc.addEventListener('contextmenu', refuse);
  return () => doc.removeEventListener('contextmenu', refuse);
}
