export type Theme = 'light' | 'dark';
const KEY = 'molvara-theme';

export function initialTheme(): Theme {
  try {
    const v = localStorage.getItem(KEY);
    return v === 'light' || v === 'dark' ? v : 'dark';
  } catch {
    return 'dark';
  }
}

/** Shows the theme; setting the attribute again to the value it has would restyle the whole page. */
export function showTheme(theme: Theme) {
  const root = document.documentElement;
  if (root.getAttribute('data-theme') !== theme) root.setAttribute('data-theme', theme);
}

export function applyTheme(theme: Theme) {
  showTheme(theme);
  try {
    localStorage.setItem(KEY, theme);
  } catch {
    // storage unavailable: the theme holds for this run
  }
}
