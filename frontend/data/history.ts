// Playtime histories fetched game by game. The first screen's bootstrap leaves them out
// (they are most of its bytes with a big library); a sparkline asks for its game's points
// when it is drawn.
import { createContext } from 'react';
import { GAME_FACTS_BATCH, GameFactsCache, useGameFact } from './gameFacts';
import type { GameFactsFetch } from './gameFacts';
import type { GameView, HistoryPoint } from './types';

export type HistoryFetch = GameFactsFetch<readonly HistoryPoint[]>;

/** One `get_history` call names at most this many games. */
export const HISTORY_BATCH = GAME_FACTS_BATCH;

const NO_POINTS: readonly HistoryPoint[] = [];

export class HistoryCache extends GameFactsCache<readonly HistoryPoint[]> {
  constructor(fetch: HistoryFetch, later?: (run: () => void) => void) {
    super(fetch, NO_POINTS, later);
  }
}

/** The cache while the shown bootstrap carries no histories; null when its games have them. */
export const HistoryContext = createContext<HistoryCache | null>(null);

/** The game's playtime points: its own, or fetched when the bootstrap left them out. */
export function useGameHistory(game: GameView): readonly HistoryPoint[] {
  return useGameFact(HistoryContext, game.appId, game.history) ?? NO_POINTS;
}
