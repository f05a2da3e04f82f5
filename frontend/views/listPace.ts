// How fast the lists are changing, for work that is only worth doing once they calm down.
//
// A cover picture that starts loading while its list flies past would cross the screen
// before it had faded in; one that starts while a search is being typed is usually
// replaced by the next key's results. And decoding one of Steam's 1200 × 1800 covers
// takes 40-50 ms of a core, taken from the frames of the scroll or the keys themselves.
// So covers wait while a list moves faster than its own height a second and while keys
// follow each other in a text field, load once that stops, and are decoded in turn
// (below).

/** How far back the speed looks. */
const WINDOW_MS = 200;
/** A list that has sent no scroll event for this long has stopped. */
const STOPPED_MS = 150;
/** Typing has paused once no key has changed a text field for this long. */
const TYPING_PAUSE_MS = 350;

interface Sample {
  at: number;
  top: number;
}

let samples: Sample[] = [];
let scroller: Element | null = null;
let flying = false;
let typing = false;
let stopTimer = 0;
let pauseTimer = 0;
let listening = false;
const waiting = new Set<() => void>();

function releaseIfCalm(): void {
  if (flying || typing) return;
  const runs = [...waiting];
  waiting.clear();
  for (const run of runs) run();
  nextDecode();
}

/** Whether a list whose scroll position went from `from` to `to` moved more than `viewHeight` a second. */
function isFlying(from: Sample, to: Sample, viewHeight: number): boolean {
  const span = to.at - from.at;
  if (span <= 0 || viewHeight <= 0) return false;
  return (Math.abs(to.top - from.top) * 1000) / span > viewHeight;
}

function onScroll(event: Event): void {
  const target = event.target instanceof Element ? event.target : document.scrollingElement;
  if (!target) return;
  const now = performance.now();
  if (target !== scroller) {
    scroller = target;
    samples = [];
  }
  samples.push({ at: now, top: target.scrollTop });
  while (samples.length > 2 && now - (samples[0]?.at ?? now) > WINDOW_MS) samples.shift();
  const first = samples[0];
  const last = samples[samples.length - 1];
  flying = first !== undefined && last !== undefined && isFlying(first, last, target.clientHeight);
  window.clearTimeout(stopTimer);
  if (flying) {
    stopTimer = window.setTimeout(() => {
      flying = false;
      releaseIfCalm();
    }, STOPPED_MS);
  } else releaseIfCalm();
}

function onInput(event: Event): void {
  const field = event.target;
  if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) return;
  typing = true;
  window.clearTimeout(pauseTimer);
  pauseTimer = window.setTimeout(() => {
    typing = false;
    releaseIfCalm();
  }, TYPING_PAUSE_MS);
}

/** Starts watching the lists' scrolling and the keys, once. */
function listen(): void {
  if (listening) return;
  listening = true;
  // Scroll events do not bubble; caught on the way down, every scrolling box's arrive here.
  document.addEventListener('scroll', onScroll, { capture: true, passive: true });
  document.addEventListener('input', onInput, { capture: true, passive: true });
}

/**
 * Runs `work` now, or once no list is flying past and no search is being typed. Returns
 * a function that drops it if it has not run yet.
 */
export function whenListsSettle(work: () => void): () => void {
  listen();
  if (!flying && !typing) {
    work();
    return () => undefined;
  }
  waiting.add(work);
  return () => {
    waiting.delete(work);
  };
}

// Decoding in turn. A list that stops shows a screenful of covers at once, and decoding
// them all together took both cores of a small machine: a scroll started again in that
// moment froze for 300 ms. Pictures decode one at a time, leaving a core to the page, and
// none starts while the lists are busy (above). (WebKit reports at least four cores
// whatever the machine has, so the count cannot choose.)
const decodeSlots = 1;
const DECODE_PATIENCE_MS = 3000;
let decoding = 0;
const decodeQueue: (() => void)[] = [];

function nextDecode(): void {
  if (decoding >= decodeSlots || flying || typing) return;
  const start = decodeQueue.shift();
  if (!start) return;
  decoding += 1;
  start();
}

/**
 * Decodes a loaded image in its turn and then calls `done` (also when decoding fails: a
 * draw then decodes it). Returns a function that gives up the turn; a decode already
 * under way keeps its slot until it ends.
 */
export function decodeInTurn(image: HTMLImageElement, done: () => void): () => void {
  listen();
  let state: 'queued' | 'decoding' | 'over' = 'queued';
  let wanted = true;
  const start = () => {
    state = 'decoding';
    let stuck = 0;
    const finish = () => {
      if (state !== 'decoding') return;
      state = 'over';
      window.clearTimeout(stuck);
      decoding -= 1;
      nextDecode();
      if (wanted) done();
    };
    // A decode that never answered would hold the one slot for good.
    stuck = window.setTimeout(finish, DECODE_PATIENCE_MS);
    void image.decode().then(finish, finish);
  };
  decodeQueue.push(start);
  nextDecode();
  return () => {
    wanted = false;
    if (state === 'queued') decodeQueue.splice(decodeQueue.indexOf(start), 1);
  };
}
