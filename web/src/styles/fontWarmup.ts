// The first family of each font token starts loading before the first render, and the first
// frame waits for it (within its own time limit). Text laid out while its face is still loading
// sends WebKit down the rest of the stack, a fontconfig lookup for each name the system lacks
// (about 100 ms on Linux for the frame's three stacks), and is laid out again once the face
// arrives; the faces are the program's own files and load in a few milliseconds.
export const FONT_TOKENS = ['--font-sans', '--font-display', '--font-mono'] as const;

/** The first family of a CSS font-family list, without its quotes; null for an empty list. */
export function firstFamily(stack: string): string | null {
  const m = /^\s*(?:"([^"]*)"|'([^']*)'|([^,]*))/.exec(stack);
  const name = (m?.[1] ?? m?.[2] ?? m?.[3] ?? '').trim();
  return name || null;
}

/** Starts the loads; settles once each has ended, a face that fails included (its text falls
 *  back as it would anyway). */
export function warmFonts(
  root: Element = document.documentElement,
  fonts: FontFaceSet | undefined = document.fonts,
): Promise<void> {
  if (!fonts) return Promise.resolve();
  const style = getComputedStyle(root);
  const loads = FONT_TOKENS.map((token) => firstFamily(style.getPropertyValue(token)))
    .filter((family): family is string => family !== null)
    .map((family) => fonts.load(`1em "${family}"`));
  return Promise.allSettled(loads).then(() => {});
}
