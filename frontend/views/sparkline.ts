// Geometry of the playtime curve: a 240 × 64 box, smooth cubic segments.
import type { HistoryPoint } from '../data/types';

export interface SparkGeometry {
  line: string;
  area: string;
  last: { x: number; y: number };
}

const W = 240;
const H = 64;

function fmt(n: number): string {
  return n.toFixed(2);
}

export function sparkGeometry(points: readonly HistoryPoint[] | null | undefined): SparkGeometry {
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
  const first = pts[0] ?? { x: 120, y: 56 };
  const last = pts[n - 1] ?? first;
  let line = `M${fmt(first.x)},${fmt(first.y)}`;
  for (let i = 0; i < n - 1; i += 1) {
    const p0 = pts[i - 1] ?? pts[i]!;
    const p1 = pts[i]!;
    const p2 = pts[i + 1]!;
    const p3 = pts[i + 2] ?? p2;
    const c1x = p1.x + (p2.x - p0.x) / 6;
    const c1y = p1.y + (p2.y - p0.y) / 6;
    const c2x = p2.x - (p3.x - p1.x) / 6;
    const c2y = p2.y - (p3.y - p1.y) / 6;
    line += ` C${fmt(c1x)},${fmt(c1y)} ${fmt(c2x)},${fmt(c2y)} ${fmt(p2.x)},${fmt(p2.y)}`;
  }
  const area = `${line} L${fmt(last.x)},${fmt(H)} L${fmt(first.x)},${fmt(H)} Z`;
  return { line, area, last };
}

export const SPARK_BOX = { width: W, height: H };
