// Typing narrows a search one keystroke at a time: when the new query contains
// the previous one, every game it finds was also found before, so the previous
// result is searched instead of the whole library (same rule, same order).
import { useDeferredValue, useMemo } from 'react';
import type { GameView } from '../data/types';
import { filterGames, searchGeneration, searchText } from '../data/value';

// Queries are compared as search compares them (searchText), so that "baldur'" narrows
// from "baldur" too. A result found before the pinyin converter arrived may lack pinyin
// matches: it is not narrowed from (generation).
const lastSearch = new WeakMap<readonly GameView[], { query: string; generation: number; found: GameView[] }>();

/** Every game of the list the query finds, in the list's order. */
export function narrowingSearch(list: readonly GameView[], query: string): GameView[] {
  const q = searchText(query);
  const previous = lastSearch.get(list);
  const generation = searchGeneration();
  const source = previous && previous.generation === generation && previous.query.length > 0 && q.includes(previous.query) ? previous.found : list;
  const found = filterGames(source, query);
  lastSearch.set(list, { query: q, generation, found });
  return found;
}

/**
 * The list searched for what the box holds, a render behind the box: the key press
 * draws the typed character at once and the new results in a render of their own, which
 * React drops when the next key comes first. Searching 10,000 games and mounting a screen
 * of new rows together took longer than a frame. `pending` is true while the results
 * shown are still those of an earlier text. A list search only narrows: the results keep
 * the list's order, that is the sort the user chose.
 */
export function useListSearch(list: readonly GameView[], query: string): { shown: GameView[]; pending: boolean } {
  const deferred = useDeferredValue(query);
  const shown = useMemo(() => narrowingSearch(list, deferred), [list, deferred]);
  return { shown, pending: deferred !== query };
}

/**
 * The games a list shows for the text in its box, in the order shown: what the list's
 * export hands over. Searched for the box's own text, so that an export clicked before
 * the results have caught up with the last key still matches what the box says.
 */
export function shownList(list: readonly GameView[], query: string): GameView[] {
  return filterGames(list, query);
}
