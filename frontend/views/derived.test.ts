import { describe, expect, it } from 'vitest';
import { derived } from './derived';

describe('derived', () => {
  it('computes once per source, slot and arguments, and keeps one value per slot', () => {
    const library = [1, 2, 3];
    let runs = 0;
    const sum = (offset: number) =>
      derived(library, 'sum', [offset], () => {
        runs += 1;
        return library.reduce((a, b) => a + b, offset);
      });
    expect(sum(0)).toBe(6);
    expect(sum(0)).toBe(6);
    expect(runs).toBe(1);
    expect(sum(10)).toBe(16);
    expect(runs).toBe(2);
    // The slot held only the latest arguments: going back computes again.
    expect(sum(0)).toBe(6);
    expect(runs).toBe(3);
    // Another library (a new bootstrap) never sees the old one's values.
    expect(derived([5], 'sum', [0], () => 5)).toBe(5);
    // Slots of one source are separate.
    expect(derived(library, 'count', [0], () => library.length)).toBe(3);
    expect(sum(0)).toBe(6);
    expect(runs).toBe(3);
  });
});
