// Typing narrows a search one keystroke at a time: when the new query contains
// the previous one, every game it finds was also found before, so the previous
// result is searched instead of the whole library (same rule, same order).
import type { GameView } from '../data/types';
import { searchGames } from '../data/value';

const lastSearch = new WeakMap<readonly GameView[], { query: string; result: GameView[] }>();

function normalise(query: string): string {
  return query.trim().toLocaleLowerCase('zh-CN');
}

export function narrowingSearch(list: readonly GameView[], query: string): GameView[] {
  const q = normalise(query);
  const previous = lastSearch.get(list);
  const source = previous && previous.query.length > 0 && q.includes(previous.query) ? previous.result : list;
  const result = searchGames(source, query);
  lastSearch.set(list, { query: q, result });
  return result;
}
