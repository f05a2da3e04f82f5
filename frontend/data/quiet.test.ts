import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { quietScheduler } from './quiet';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});

afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  const target = new EventTarget();
  const timers = { setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  const whenQuiet = quietScheduler(target, () => Date.now(), timers, 800, 5000);
  const input = (name = 'keydown') => target.dispatchEvent(new Event(name));
  return { whenQuiet, input };
}

describe('waiting for a pause', () => {
  it('runs at once when nobody types', async () => {
    const { whenQuiet } = setup();
    const fn = vi.fn();
    whenQuiet(fn);
    await vi.advanceTimersByTimeAsync(0);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('waits until 800 ms after the last keystroke or scroll', async () => {
    const { whenQuiet, input } = setup();
    const fn = vi.fn();
    input();
    whenQuiet(fn);
    await vi.advanceTimersByTimeAsync(500);
    input('wheel');
    await vi.advanceTimersByTimeAsync(799);
    expect(fn).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('gives up waiting after 5 s of steady input', async () => {
    const { whenQuiet, input } = setup();
    const fn = vi.fn();
    whenQuiet(fn);
    for (let t = 0; t < 4900; t += 100) {
      input('scroll');
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(fn).not.toHaveBeenCalled();
    input('input');
    await vi.advanceTimersByTimeAsync(100);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('a called-off wait never runs', async () => {
    const { whenQuiet, input } = setup();
    const dropped = vi.fn();
    input();
    whenQuiet(dropped)();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(dropped).not.toHaveBeenCalled();
  });
});
