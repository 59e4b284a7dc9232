// Reads that a screen's first frame does without are sent once that frame is drawn: in the
// window an answer that comes in meanwhile redraws the screen in the milliseconds the frame needs.
import { useEffect, useState } from 'react';

/** Runs `run` once the next frame has been drawn; the returned function cancels it. */
export function afterDraw(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** False until the first frame after the component's mount has been drawn. */
export function useDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => afterDraw(() => setDrawn(true)), []);
  return drawn;
}
