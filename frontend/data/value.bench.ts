import { bench, describe } from 'vitest';
import { syntheticLibrary } from './testing/synthetic';
import { gameValue, sortByCost, sortByDust } from './value';

const NOW = 1793704031;
const games = syntheticLibrary(10_000, NOW);

describe('value model over 10,000 games', () => {
  bench('values + dust order + value-table sort', () => {
    for (const g of games) gameValue(g, 2);
    sortByDust(games, NOW);
    sortByCost(games);
  });
});
