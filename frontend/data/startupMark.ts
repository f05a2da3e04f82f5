// A performance mark for the moment the first full screen with the library's figures has
// been drawn, so start-up can be timed from the page's own clock.
import { useLayoutEffect } from 'react';

export const FIRST_SCREEN_MARK = 'kelvora-first-screen';

let marked = false;

/** Sets the mark once, after the frame that shows `ready` content has been painted. */
export function useFirstScreenMark(ready: boolean): void {
  // A layout effect runs as the content is committed, before the frame that shows it; a
  // passive one may run only after that frame, and the mark would land a frame late.
  useLayoutEffect(() => {
    if (!ready || marked || typeof performance === 'undefined' || typeof requestAnimationFrame === 'undefined') return;
    marked = true;
    performance.mark('kelvora-first-screen-committed');
    // The animation frame runs before that frame's paint; the task queued from it runs after.
    requestAnimationFrame(() => {
      setTimeout(() => performance.mark(FIRST_SCREEN_MARK), 0);
    });
  }, [ready]);
}
