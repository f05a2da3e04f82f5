// Playtime histories fetched game by game. The first screen's bootstrap leaves them out
// (they are most of its bytes with a big library); a sparkline asks for its game's points
// when it is drawn, and the asks of one render go to the back end together.
import { createContext, useContext, useEffect, useSyncExternalStore } from 'react';
import type { GameView, HistoryPoint } from './types';

export type HistoryFetch = (appIds: number[]) => Promise<Record<string, HistoryPoint[]>>;

/** One `get_history` call names at most this many games. */
export const HISTORY_BATCH = 500;

const NO_POINTS: readonly HistoryPoint[] = [];

export class HistoryCache {
  private readonly points = new Map<number, readonly HistoryPoint[]>();
  private readonly asked = new Set<number>();
  private queue: number[] = [];
  private flushing = false;
  private generation = 0;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly fetch: HistoryFetch,
    private readonly later: (run: () => void) => void = (run) => setTimeout(run, 0),
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** The points once fetched; undefined while they are not (yet) known. */
  peek(appId: number): readonly HistoryPoint[] | undefined {
    return this.points.get(appId);
  }

  /** Queues a fetch of the game's points unless they are known or on their way. */
  request(appId: number): void {
    if (this.points.has(appId) || this.asked.has(appId)) return;
    this.asked.add(appId);
    this.queue.push(appId);
    if (!this.flushing) {
      this.flushing = true;
      this.later(() => void this.flush());
    }
  }

  /** Forgets everything: histories change with a sync, a cleared cache or the demo. */
  clear(): void {
    this.generation += 1;
    this.points.clear();
    this.asked.clear();
    this.queue = [];
    this.flushing = false;
    this.notify();
  }

  private async flush(): Promise<void> {
    const generation = this.generation;
    while (this.queue.length > 0 && generation === this.generation) {
      const batch = this.queue.splice(0, HISTORY_BATCH);
      let answer: Record<string, HistoryPoint[]> | null;
      try {
        answer = await this.fetch(batch);
      } catch {
        answer = null;
      }
      if (generation !== this.generation) return;
      for (const appId of batch) {
        this.asked.delete(appId);
        // A failed fetch leaves the game unknown, so a later drawing asks again.
        if (answer) this.points.set(appId, answer[String(appId)] ?? NO_POINTS);
      }
      if (answer) this.notify();
    }
    if (generation === this.generation) this.flushing = false;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The cache while the shown bootstrap carries no histories; null when its games have them. */
export const HistoryContext = createContext<HistoryCache | null>(null);

const noSubscription = () => () => {};

/** The game's playtime points: its own, or fetched when the bootstrap left them out. */
export function useGameHistory(game: GameView): readonly HistoryPoint[] {
  const cache = useContext(HistoryContext);
  const fetched = useSyncExternalStore(cache ? cache.subscribe : noSubscription, () => cache?.peek(game.appId));
  useEffect(() => {
    if (cache && fetched === undefined) cache.request(game.appId);
  }, [cache, fetched, game.appId]);
  if (!cache) return game.history;
  return fetched ?? NO_POINTS;
}
