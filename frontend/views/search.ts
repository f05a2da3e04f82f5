// Typing narrows a search one keystroke at a time: when the new query contains
// the previous one, every game it finds was also found before, so the previous
// result is searched instead of the whole library (same rule, same order).
import type { GameView } from '../data/types';
import { filterGames, rankMatches, searchGeneration } from '../data/value';

// The cache keeps the found games unranked, in the list's order, so that narrowing a
// search ranks exactly as a fresh one would.
// A result found before the pinyin converter arrived may lack pinyin matches: it is not
// narrowed from (generation).
const lastSearch = new WeakMap<readonly GameView[], { query: string; generation: number; found: GameView[] }>();

function normalise(query: string): string {
  return query.trim().toLocaleLowerCase('zh-CN');
}

export function narrowingSearch(list: readonly GameView[], query: string): GameView[] {
  const q = normalise(query);
  const previous = lastSearch.get(list);
  const generation = searchGeneration();
  const source = previous && previous.generation === generation && previous.query.length > 0 && q.includes(previous.query) ? previous.found : list;
  const found = filterGames(source, query);
  lastSearch.set(list, { query: q, generation, found });
  return rankMatches(found, query);
}
