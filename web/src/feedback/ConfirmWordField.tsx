import { useEffect, useState } from 'react';

// True when the typed text, trimmed and in upper case, is the word.
export const confirmsWord = (typed: string, word: string) => typed.trim().toUpperCase() === word;

export function ConfirmWordField({
  needWord,
  word,
  onReady,
}: {
  needWord: boolean;
  word: string;
  onReady: (ready: boolean) => void;
}) {
  const [typed, setTyped] = useState('');
  const ready = !needWord || confirmsWord(typed, word);
  useEffect(() => {
    onReady(ready);
    // Reports on every change of the text, the flag or the word, not of the callback.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, typed, needWord, word]);
  if (!needWord) return null;
  return (
    <label className="field">
      <span>
        Para confirmar, escreva <span className="mono">{word}</span>
      </span>
      <input className="input" autoFocus value={typed} onChange={(e) => setTyped(e.target.value)} />
    </label>
  );
}
