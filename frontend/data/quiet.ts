// Waits for a pause in the user's typing and scrolling. A long library's figures
// are re-read during enrichment runs; parsing and redrawing them takes the main
// thread for a moment, which is unnoticed between keystrokes but not during them.
import type { Timers } from './controller';

/** Runs `fn` once the user pauses, or after the longest wait; the returned function calls it off. */
export type WhenQuiet = (fn: () => void) => () => void;

export const QUIET_MS = 800;
export const LONGEST_WAIT_MS = 5000;

const INPUT_EVENTS = ['keydown', 'input', 'wheel', 'scroll', 'pointerdown', 'touchmove'] as const;

export function quietScheduler(
  target: Pick<EventTarget, 'addEventListener'>,
  now: () => number,
  timers: Pick<Timers, 'setTimeout' | 'clearTimeout'>,
  quietMs = QUIET_MS,
  longestWaitMs = LONGEST_WAIT_MS,
): WhenQuiet {
  // A passive listener that notes the time costs nothing measurable, so it stays for the page's life.
  let lastInput = Number.NEGATIVE_INFINITY;
  const onInput = () => {
    lastInput = now();
  };
  for (const name of INPUT_EVENTS) target.addEventListener(name, onInput, { capture: true, passive: true });

  return (fn) => {
    const started = now();
    let handle: unknown = null;
    let settled = false;
    const check = () => {
      handle = null;
      const t = now();
      const quietLeft = lastInput + quietMs - t;
      const waitLeft = started + longestWaitMs - t;
      if (quietLeft <= 0 || waitLeft <= 0) {
        settled = true;
        fn();
        return;
      }
      handle = timers.setTimeout(check, Math.min(quietLeft, waitLeft));
    };
    // A turn of the event loop first, so input already queued is seen.
    handle = timers.setTimeout(check, 0);
    return () => {
      if (settled) return;
      settled = true;
      if (handle !== null) timers.clearTimeout(handle);
    };
  };
}
