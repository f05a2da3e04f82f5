// Store descriptions fetched game by game. The first screen's bootstrap leaves them out
// (a quarter of its bytes with a big library); only the details editor shows one.
import { createContext } from 'react';
import { GameFactsCache, useGameFact } from './gameFacts';
import type { GameFactsFetch } from './gameFacts';
import type { GameView } from './types';

export class DescriptionCache extends GameFactsCache<string> {
  constructor(fetch: GameFactsFetch<string>, later?: (run: () => void) => void) {
    super(fetch, '', later);
  }
}

/** The cache while the shown bootstrap carries no descriptions; null when its games have them. */
export const DescriptionContext = createContext<DescriptionCache | null>(null);

/** The game's store description ("" when it has none); undefined while it is on its way. */
export function useGameDescription(game: GameView): string | undefined {
  return useGameFact(DescriptionContext, game.appId, game.shortDescription);
}
