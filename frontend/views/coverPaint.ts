// Painting a cover into canvases of its own size.
//
// Without a GPU, WebKit paints the whole scrolled area again on every frame. A cover built
// of elements (a gradient, a grain, initials and a shade, each clipped to the cover's
// rounded corners) cost a grid about 8 ms of every scrolled frame; the same cover painted
// once into a canvas is copied. So the drawn cover ("face") and the picture are canvases
// that carry their own rounded corners and shade, and the cover element clips nothing.

import { canvasBox, sizedContext } from './canvasPainters';
import type { CanvasBox } from './canvasPainters';

/** Corner radii in device pixels: top left, top right, bottom right, bottom left. */
export type Radii = readonly [number, number, number, number];

/** A canvas's box in device pixels, its corners and its text's font, read from the cover it sits in. */
export interface CoverBox extends CanvasBox {
  radii: Radii;
  /** The cover's font size in CSS pixels and its font family, for the initials. */
  fontSize: number;
  fontFamily: string;
}

/** The box a cover canvas is drawn at, or null while it is not laid out. */
export function coverBox(canvas: HTMLCanvasElement): CoverBox | null {
  const size = canvasBox(canvas);
  if (!size) return null;
  const { width, height, ratio } = size;
  const cover = canvas.parentElement;
  if (!cover) return { width, height, ratio, radii: [0, 0, 0, 0], fontSize: 16, fontFamily: 'sans-serif' };
  const style = getComputedStyle(cover);
  const px = (value: string) => Number.parseFloat(value) || 0;
  const top = px(style.borderTopWidth);
  const right = px(style.borderRightWidth);
  const bottom = px(style.borderBottomWidth);
  const left = px(style.borderLeftWidth);
  // The canvas fills the padding box, whose corners are the border's less its width.
  const inner = (radius: string, ...widths: number[]) => Math.max(0, px(radius) - Math.max(...widths)) * ratio;
  return {
    width,
    height,
    ratio,
    radii: [
      inner(style.borderTopLeftRadius, top, left),
      inner(style.borderTopRightRadius, top, right),
      inner(style.borderBottomRightRadius, bottom, right),
      inner(style.borderBottomLeftRadius, bottom, left),
    ],
    fontSize: px(style.fontSize) || 16,
    fontFamily: style.fontFamily || 'sans-serif',
  };
}

function roundedPath(ctx: CanvasRenderingContext2D, width: number, height: number, radii: Radii): void {
  const limit = Math.min(width, height) / 2;
  const [tl, tr, br, bl] = radii.map((r) => Math.min(r, limit)) as unknown as Radii;
  ctx.beginPath();
  ctx.moveTo(tl, 0);
  ctx.lineTo(width - tr, 0);
  ctx.arcTo(width, 0, width, tr, tr);
  ctx.lineTo(width, height - br);
  ctx.arcTo(width, height, width - br, height, br);
  ctx.lineTo(bl, height);
  ctx.arcTo(0, height, 0, height - bl, bl);
  ctx.lineTo(0, tl);
  ctx.arcTo(0, 0, tl, 0, tl);
  ctx.closePath();
}

/**
 * The ends of a CSS `linear-gradient(<angle>deg, …)` over a box: the line through the
 * centre at that angle (0 points up, clockwise), long enough that the corners get the
 * first and last colours.
 */
function gradientLine(width: number, height: number, degrees: number): [number, number, number, number] {
  const angle = (degrees * Math.PI) / 180;
  const dx = Math.sin(angle);
  const dy = -Math.cos(angle);
  const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2;
  return [width / 2 - dx * half, height / 2 - dy * half, width / 2 + dx * half, height / 2 + dy * half];
}

/** The shade over the lower 55 % that keeps the badge and hover text readable on any cover. */
function paintShade(ctx: CanvasRenderingContext2D, width: number, height: number): void {
  const top = height * 0.45;
  const shade = ctx.createLinearGradient(0, top, 0, height);
  shade.addColorStop(0, 'rgba(0, 0, 0, 0)');
  shade.addColorStop(1, 'rgba(0, 0, 0, 0.55)');
  ctx.fillStyle = shade;
  ctx.fillRect(0, top, width, height - top);
}

// A face's gradient, grain and shade depend only on its colours and box, which few covers
// differ in: painted once per kind and copied.
const FACE_BASES_KEPT = 64;
const faceBases = new Map<string, HTMLCanvasElement>();

function faceBase(box: CoverBox, from: string, to: string): HTMLCanvasElement | null {
  const key = `${from}${to}:${box.width}x${box.height}:${box.radii.join()}:${box.ratio}`;
  const kept = faceBases.get(key);
  if (kept) return kept;
  const base = document.createElement('canvas');
  const ctx = sizedContext(base, box);
  if (!ctx) return null;
  const { width, height, ratio } = box;
  roundedPath(ctx, width, height, box.radii);
  ctx.clip();
  const [x0, y0, x1, y1] = gradientLine(width, height, 150);
  const gradient = ctx.createLinearGradient(x0, y0, x1, y1);
  gradient.addColorStop(0, from);
  gradient.addColorStop(1, to);
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, width, height);
  // The grain: a faint white dot every 3 px.
  const tile = document.createElement('canvas');
  const size = Math.max(1, Math.round(3 * ratio));
  tile.width = size;
  tile.height = size;
  const tileCtx = tile.getContext('2d');
  if (tileCtx) {
    const dot = tileCtx.createRadialGradient(size / 2, size / 2, 0, size / 2, size / 2, 0.7 * ratio);
    dot.addColorStop(0, 'rgba(255, 255, 255, 0.056)');
    dot.addColorStop(0.5 / 0.7, 'rgba(255, 255, 255, 0.056)');
    dot.addColorStop(1, 'rgba(255, 255, 255, 0)');
    tileCtx.fillStyle = dot;
    tileCtx.fillRect(0, 0, size, size);
    const grain = ctx.createPattern(tile, 'repeat');
    if (grain) {
      ctx.fillStyle = grain;
      ctx.fillRect(0, 0, width, height);
    }
  }
  paintShade(ctx, width, height);
  if (faceBases.size >= FACE_BASES_KEPT) faceBases.clear();
  faceBases.set(key, base);
  return base;
}

/** Paints the drawn cover: the pair's gradient and grain, the initials, the shade. */
export function paintFace(canvas: HTMLCanvasElement, box: CoverBox, colours: readonly [string, string], initials: string): boolean {
  const base = faceBase(box, colours[0], colours[1]);
  const ctx = sizedContext(canvas, box);
  if (!base || !ctx) return false;
  ctx.clearRect(0, 0, box.width, box.height);
  ctx.drawImage(base, 0, 0);
  const fontSize = 2.1 * box.fontSize * box.ratio;
  ctx.font = `700 ${fontSize}px ${box.fontFamily}`;
  if ('letterSpacing' in ctx) ctx.letterSpacing = `${0.04 * fontSize}px`;
  ctx.fillStyle = '#fff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(initials, box.width / 2, box.height / 2);
  return true;
}

/**
 * Paints a loaded picture cropped and centred as `object-fit: cover` would show it, in the
 * cover's corners and under its shade. Steam's covers are 1200 × 1800: drawn by the engine
 * at a card's size they were scaled again on every painted frame.
 */
export function paintPicture(canvas: HTMLCanvasElement, box: CoverBox, image: HTMLImageElement): boolean {
  const sourceWidth = image.naturalWidth;
  const sourceHeight = image.naturalHeight;
  if (sourceWidth === 0 || sourceHeight === 0) return false;
  const ctx = sizedContext(canvas, box);
  if (!ctx) return false;
  const { width, height } = box;
  const scale = Math.max(width / sourceWidth, height / sourceHeight);
  const cropWidth = width / scale;
  const cropHeight = height / scale;
  ctx.clearRect(0, 0, width, height);
  ctx.save();
  roundedPath(ctx, width, height, box.radii);
  ctx.clip();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, (sourceWidth - cropWidth) / 2, (sourceHeight - cropHeight) / 2, cropWidth, cropHeight, 0, 0, width, height);
  paintShade(ctx, width, height);
  ctx.restore();
  return true;
}
