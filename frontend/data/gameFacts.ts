// Facts about single games fetched on demand, for the parts a lean bootstrap leaves out.
// The asks made during one render go to the back end together, in batches.
import { useContext, useEffect, useSyncExternalStore } from 'react';
import type { Context } from 'react';

export type GameFactsFetch<T> = (appIds: number[]) => Promise<Record<string, T>>;

/** One fetch names at most this many games (the back end takes up to 2000). */
export const GAME_FACTS_BATCH = 500;

export class GameFactsCache<T> {
  private readonly facts = new Map<number, T>();
  private readonly asked = new Set<number>();
  private queue: number[] = [];
  private flushing = false;
  private generation = 0;
  private readonly listeners = new Set<() => void>();

  /** `missing` stands for a game the answer leaves out. */
  constructor(
    private readonly fetch: GameFactsFetch<T>,
    private readonly missing: T,
    private readonly later: (run: () => void) => void = (run) => setTimeout(run, 0),
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** The fact once fetched; undefined while it is not (yet) known. */
  peek(appId: number): T | undefined {
    return this.facts.get(appId);
  }

  /** Queues a fetch of the game's fact unless it is known or on its way. */
  request(appId: number): void {
    if (this.facts.has(appId) || this.asked.has(appId)) return;
    this.asked.add(appId);
    this.queue.push(appId);
    if (!this.flushing) {
      this.flushing = true;
      this.later(() => void this.flush());
    }
  }

  /** Forgets everything, for when the library behind the answers changed. */
  clear(): void {
    this.generation += 1;
    this.facts.clear();
    this.asked.clear();
    this.queue = [];
    this.flushing = false;
    this.notify();
  }

  private async flush(): Promise<void> {
    const generation = this.generation;
    while (this.queue.length > 0 && generation === this.generation) {
      const batch = this.queue.splice(0, GAME_FACTS_BATCH);
      let answer: Record<string, T> | null;
      try {
        answer = await this.fetch(batch);
      } catch {
        answer = null;
      }
      if (generation !== this.generation) return;
      for (const appId of batch) {
        this.asked.delete(appId);
        // A failed fetch leaves the game unknown, so a later drawing asks again.
        if (answer) this.facts.set(appId, answer[String(appId)] ?? this.missing);
      }
      if (answer) this.notify();
    }
    if (generation === this.generation) this.flushing = false;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

const noSubscription = () => () => {};

/**
 * A game's fact from the cache in `context`, asked for when not yet known; undefined until
 * it arrives. Without a cache (the bootstrap carried the facts) it returns `own`.
 */
export function useGameFact<T>(context: Context<GameFactsCache<T> | null>, appId: number, own: T): T | undefined {
  const cache = useContext(context);
  const fetched = useSyncExternalStore(cache ? cache.subscribe : noSubscription, () => cache?.peek(appId));
  useEffect(() => {
    if (cache && fetched === undefined) cache.request(appId);
  }, [cache, fetched, appId]);
  return cache ? fetched : own;
}
