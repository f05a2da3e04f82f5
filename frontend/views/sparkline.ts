// The playtime curve: smooth cubic segments through a game's points in a 240 × 64 box,
// stretched to the box it is shown in, painted into a canvas.
//
// As an SVG (a filled area under a gradient, a line, a dot) every recent card laid out
// and painted a small vector scene, again on every scrolled frame without a GPU. Painted
// once into a canvas, a scrolled frame only copies it.
import type { HistoryPoint } from '../data/types';
import { canvasBox, sizedContext } from './canvasPainters';
import type { CanvasBox } from './canvasPainters';

const W = 240;
const H = 64;

interface Point {
  x: number;
  y: number;
}

/** One cubic segment: two control points and its end. */
interface Segment {
  c1: Point;
  c2: Point;
  end: Point;
}

export interface SparkCurve {
  start: Point;
  segments: Segment[];
  last: Point;
  /** The highest the drawn curve reaches (smallest y), where the area's fade starts. */
  top: number;
}

/** The smallest y a cubic from y0 to y3 with control values y1, y2 takes on [0, 1]. */
function cubicTop(y0: number, y1: number, y2: number, y3: number): number {
  const at = (t: number) => {
    const u = 1 - t;
    return u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
  };
  let top = Math.min(y0, y3);
  // Where the derivative a t² + b t + c is zero.
  const a = 3 * (-y0 + 3 * y1 - 3 * y2 + y3);
  const b = 6 * (y0 - 2 * y1 + y2);
  const c = 3 * (y1 - y0);
  const roots: number[] = [];
  if (Math.abs(a) < 1e-9) {
    if (Math.abs(b) > 1e-9) roots.push(-c / b);
  } else {
    const d = b * b - 4 * a * c;
    if (d >= 0) roots.push((-b + Math.sqrt(d)) / (2 * a), (-b - Math.sqrt(d)) / (2 * a));
  }
  for (const t of roots) if (t > 0 && t < 1) top = Math.min(top, at(t));
  return top;
}

export function sparkCurve(points: readonly HistoryPoint[] | null | undefined): SparkCurve {
  const kept = (points ?? [])
    .filter((p) => typeof p.minutes === 'number' && Number.isFinite(p.minutes))
    .slice()
    .sort((a, b) => a.ts - b.ts);
  const values = kept.length > 0 ? kept.map((p) => Math.max(0, p.minutes)) : [0, 0, 0];
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const span = hi - lo !== 0 ? hi - lo : Math.max(1, hi * 0.1);
  const n = values.length;
  const pts = values.map((v, k) => ({
    x: n === 1 ? 120 : 3 + (k / (n - 1)) * 234,
    y: 56 - ((v - lo) / span) * 48,
  }));
  const start = pts[0] ?? { x: 120, y: 56 };
  const segments: Segment[] = [];
  let top = start.y;
  for (let i = 0; i < n - 1; i += 1) {
    const p0 = pts[i - 1] ?? pts[i]!;
    const p1 = pts[i]!;
    const p2 = pts[i + 1]!;
    const p3 = pts[i + 2] ?? p2;
    const c1 = { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 };
    const c2 = { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 };
    segments.push({ c1, c2, end: p2 });
    top = Math.min(top, cubicTop(p1.y, c1.y, c2.y, p2.y));
  }
  return { start, segments, last: pts[n - 1] ?? start, top };
}

/** A sparkline canvas's box, and the colour its tone gives it. */
export interface SparkBox extends CanvasBox {
  colour: string;
}

export function sparkBox(canvas: HTMLCanvasElement): SparkBox | null {
  const box = canvasBox(canvas);
  return box && { ...box, colour: getComputedStyle(canvas).color };
}

/**
 * Paints the curve stretched over `box` in its colour: the area under it fading from 30 %
 * at the curve's top to nothing at the bottom, a 1.8 px line with round ends, and a dot
 * (stretched with the box) on the last point.
 */
export function paintSparkline(canvas: HTMLCanvasElement, box: SparkBox, curve: SparkCurve): void {
  const { colour } = box;
  const ctx = sizedContext(canvas, box);
  if (!ctx) return;
  const sx = box.width / W;
  const sy = box.height / H;
  const trace = () => {
    ctx.moveTo(curve.start.x * sx, curve.start.y * sy);
    for (const { c1, c2, end } of curve.segments) ctx.bezierCurveTo(c1.x * sx, c1.y * sy, c2.x * sx, c2.y * sy, end.x * sx, end.y * sy);
  };
  ctx.clearRect(0, 0, box.width, box.height);
  ctx.fillStyle = colour;
  ctx.strokeStyle = colour;

  // The area in full colour, then faded by a mask, so the colour need not be taken apart.
  ctx.beginPath();
  trace();
  ctx.lineTo(curve.last.x * sx, box.height);
  ctx.lineTo(curve.start.x * sx, box.height);
  ctx.closePath();
  ctx.fill();
  const fade = ctx.createLinearGradient(0, curve.top * sy, 0, box.height);
  fade.addColorStop(0, 'rgba(0, 0, 0, 0.3)');
  fade.addColorStop(1, 'rgba(0, 0, 0, 0)');
  ctx.globalCompositeOperation = 'destination-in';
  ctx.fillStyle = fade;
  ctx.fillRect(0, 0, box.width, box.height);
  ctx.globalCompositeOperation = 'source-over';
  ctx.fillStyle = colour;

  ctx.beginPath();
  trace();
  ctx.lineWidth = 1.8 * box.ratio;
  ctx.lineCap = 'round';
  ctx.stroke();

  ctx.beginPath();
  ctx.ellipse(curve.last.x * sx, curve.last.y * sy, 2.6 * sx, 2.6 * sy, 0, 0, 2 * Math.PI);
  ctx.fill();
}
