// Canvases the page paints itself (cover faces and pictures, sparklines), kept painted.
//
// One ResizeObserver serves them all: it paints a canvas when it is first laid out (before
// that frame is painted) and again when its box changes size (a resized window, a narrower
// column). Sizes are read for the whole batch before any is painted, so that a bitmap's new
// size cannot make the next read lay the page out again. A canvas painted in the theme's or
// accent's colours is painted again when either changes.

/** A canvas's box in device pixels. */
export interface CanvasBox {
  width: number;
  height: number;
  ratio: number;
}

interface Painter {
  read: (canvas: HTMLCanvasElement) => CanvasBox | null;
  paint: (box: CanvasBox) => void;
}

const painters = new WeakMap<Element, Painter>();
const painted = new WeakSet<Element>();
// Only canvases that follow the look; a cover's colours are the same in every theme.
const followingLooks = new Set<HTMLCanvasElement>();
let resizes: ResizeObserver | null = null;
let looks: MutationObserver | null = null;

/** The canvas's box, or null while it is not laid out. */
export function canvasBox(canvas: HTMLCanvasElement): CanvasBox | null {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(canvas.offsetWidth * ratio);
  const height = Math.round(canvas.offsetHeight * ratio);
  return width === 0 || height === 0 ? null : { width, height, ratio };
}

/** The canvas's 2D context, its bitmap first sized to the box. */
export function sizedContext(canvas: HTMLCanvasElement, box: CanvasBox): CanvasRenderingContext2D | null {
  if (canvas.width !== box.width) canvas.width = box.width;
  if (canvas.height !== box.height) canvas.height = box.height;
  return canvas.getContext('2d');
}

function paintAll(canvases: Iterable<HTMLCanvasElement>, onlyResized: boolean): void {
  const due: [Painter, CanvasBox][] = [];
  for (const canvas of canvases) {
    const painter = painters.get(canvas);
    if (!painter) continue;
    const box = painter.read(canvas);
    if (!box) {
      // Not laid out now (hidden, say): painted afresh when it is, even at the same size.
      painted.delete(canvas);
      continue;
    }
    if (onlyResized && painted.has(canvas) && box.width === canvas.width && box.height === canvas.height) continue;
    painted.add(canvas);
    due.push([painter, box]);
  }
  for (const [painter, box] of due) painter.paint(box);
}

/**
 * Keeps `canvas` painted by `paint` at the box `read` gives. `alreadyPainted`: it holds its
 * picture at its present size, so only a change of size paints it again. `followLooks`: it
 * is painted again when the theme or the accent changes.
 */
export function paintOnResize<B extends CanvasBox>(
  canvas: HTMLCanvasElement,
  read: (canvas: HTMLCanvasElement) => B | null,
  paint: (box: B) => void,
  { alreadyPainted = false, followLooks = false }: { alreadyPainted?: boolean; followLooks?: boolean } = {},
): void {
  painters.set(canvas, { read, paint: paint as (box: CanvasBox) => void });
  if (alreadyPainted) painted.add(canvas);
  else painted.delete(canvas);
  if (followLooks) {
    followingLooks.add(canvas);
    if (!looks) {
      looks = new MutationObserver(() => paintAll([...followingLooks], false));
      looks.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-accent'] });
    }
  }
  if (typeof ResizeObserver !== 'function') return;
  resizes ??= new ResizeObserver((entries) =>
    paintAll(
      entries.map((entry) => entry.target).filter((target): target is HTMLCanvasElement => target instanceof HTMLCanvasElement),
      true,
    ),
  );
  // A canvas observed afresh is reported once it is laid out, whatever its size.
  resizes.unobserve(canvas);
  resizes.observe(canvas);
}

export function stopPainting(canvas: HTMLCanvasElement): void {
  painters.delete(canvas);
  followingLooks.delete(canvas);
  resizes?.unobserve(canvas);
}
