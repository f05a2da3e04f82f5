import { describe, expect, it } from 'vitest';
import { sparkCurve } from './sparkline';
import type { SparkCurve } from './sparkline';

/** The smallest y of the drawn curve, found by walking every segment finely. */
function sampledTop(curve: SparkCurve): number {
  let top = curve.start.y;
  let from = curve.start;
  for (const { c1, c2, end } of curve.segments) {
    for (let i = 0; i <= 2000; i += 1) {
      const t = i / 2000;
      const u = 1 - t;
      top = Math.min(top, u * u * u * from.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y);
    }
    from = end;
  }
  return top;
}

const at = (minutes: number[]) => minutes.map((m, i) => ({ ts: 1_700_000_000 + i * 86_400, minutes: m }));

describe('sparkCurve', () => {
  // The area's fade starts where the drawn curve is highest, which between points can be
  // above every point (a smooth curve overshoots a sharp rise).
  it.each([
    ['a rise', [0, 600]],
    ['a peak', [0, 600, 0]],
    ['a sharp rise that levels off', [0, 0, 600, 600, 600]],
    ['a zigzag', [10, 500, 20, 480, 30, 460]],
    ['flat', [120, 120, 120]],
  ])('finds the top of %s', (_name, minutes) => {
    const curve = sparkCurve(at(minutes));
    expect(curve.top).toBeCloseTo(sampledTop(curve), 3);
  });

  it('spans the box from the first point to the last, in time order, and ignores unusable points', () => {
    const curve = sparkCurve([
      { ts: 3, minutes: 300 },
      { ts: 1, minutes: 100 },
      { ts: 2, minutes: Number.NaN },
      { ts: 2, minutes: 200 },
    ]);
    expect(curve.start).toEqual({ x: 3, y: 56 });
    expect(curve.last).toEqual({ x: 237, y: 8 });
    expect(curve.segments).toHaveLength(2);
    expect(curve.segments[0]!.end).toEqual({ x: 120, y: 32 });
  });

  it('draws a flat line along the bottom when there are no points', () => {
    const curve = sparkCurve(null);
    expect(curve.start).toEqual({ x: 3, y: 56 });
    expect(curve.last).toEqual({ x: 237, y: 56 });
    expect(curve.top).toBe(56);
  });
});
