import { describe, expect, it } from 'vitest';
import { HISTORY_BATCH, HistoryCache } from './history';
import type { HistoryPoint } from './types';

interface Ask {
  appIds: number[];
  resolve: (answer: Record<string, HistoryPoint[]>) => void;
  reject: (failure: unknown) => void;
}

/** A cache over a fetch the test answers by hand, with its deferred work run on demand. */
function harness() {
  const asks: Ask[] = [];
  const queued: (() => void)[] = [];
  const cache = new HistoryCache(
    (appIds) => new Promise((resolve, reject) => asks.push({ appIds, resolve, reject })),
    (run) => queued.push(run),
  );
  let notified = 0;
  cache.subscribe(() => (notified += 1));
  const runLater = async () => {
    for (const run of queued.splice(0)) run();
    await Promise.resolve();
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { cache, asks, runLater, settle, notified: () => notified };
}

const point = (ts: number, minutes: number): HistoryPoint => ({ ts, minutes });

describe('HistoryCache', () => {
  it('sends the asks of one render together, each game once, in batches', async () => {
    const { cache, asks, runLater } = harness();
    const ids = Array.from({ length: HISTORY_BATCH + 3 }, (_, i) => i + 1);
    for (const id of ids) cache.request(id);
    cache.request(1);
    await runLater();
    expect(asks.map((a) => a.appIds.length)).toEqual([HISTORY_BATCH]);
    asks[0]!.resolve({});
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(asks.map((a) => a.appIds)).toEqual([ids.slice(0, HISTORY_BATCH), ids.slice(HISTORY_BATCH)]);
  });

  it('keeps the answer, with no points for games the answer leaves out, and tells its listeners', async () => {
    const { cache, asks, runLater, settle, notified } = harness();
    cache.request(10);
    cache.request(20);
    await runLater();
    asks[0]!.resolve({ '10': [point(1, 5), point(2, 9)] });
    await settle();
    expect(cache.peek(10)).toEqual([point(1, 5), point(2, 9)]);
    expect(cache.peek(20)).toEqual([]);
    expect(notified()).toBe(1);
    cache.request(10);
    await runLater();
    expect(asks).toHaveLength(1);
  });

  it('leaves games unknown after a failed fetch, so a later drawing asks again', async () => {
    const { cache, asks, runLater, settle, notified } = harness();
    cache.request(7);
    await runLater();
    asks[0]!.reject(new Error('gone'));
    await settle();
    expect(cache.peek(7)).toBeUndefined();
    expect(notified()).toBe(0);
    cache.request(7);
    await runLater();
    expect(asks.map((a) => a.appIds)).toEqual([[7], [7]]);
  });

  it('drops an answer that arrives after clear(): it may predate a sync', async () => {
    const { cache, asks, runLater, settle } = harness();
    cache.request(3);
    await runLater();
    cache.clear();
    asks[0]!.resolve({ '3': [point(1, 1)] });
    await settle();
    expect(cache.peek(3)).toBeUndefined();
    cache.request(3);
    await runLater();
    expect(asks).toHaveLength(2);
    asks[1]!.resolve({ '3': [point(5, 50)] });
    await settle();
    expect(cache.peek(3)).toEqual([point(5, 50)]);
  });
});
