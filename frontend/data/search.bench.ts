import { bench, describe } from 'vitest';
import { narrowingSearch } from '../views/search';
import { syntheticLibrary } from './testing/synthetic';
import type { GameView } from './types';
import { loadPinyin, prepareSearch, searchGames } from './value';

const NOW = 1793704031;

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

// Keys (pinyin above all) are built once per library: the first pass is the cost a
// library pays once, in idle slices after it loads.
const games = syntheticLibrary(10_000, NOW);
await loadPinyin();
const withChinese = games.filter((g) => g.localizedName).length;
const t0 = performance.now();
prepareSearch(games);
const prepMs = performance.now() - t0;

// What typing does: each key press searches the list again, narrowing from the last result.
const typed = ['h', 'he', 'hei', 'heis', 'heish', 'k', 'kd', 'kdq', '黑', '黑神', 's', 'st', 'sta', 'star', 'rpg', 'dev'];
function typeAll(list: readonly GameView[]): void {
  for (const q of typed) narrowingSearch(list, q);
}
for (let i = 0; i < 5; i++) typeAll(games.slice());
const perKey: number[] = [];
for (let i = 0; i < 20; i++) {
  const list = games.slice(); // a fresh list: no narrowing carried over between rounds
  for (const q of typed) {
    const s = performance.now();
    narrowingSearch(list, q);
    perKey.push(performance.now() - s);
  }
}
const fresh: number[] = [];
for (let i = 0; i < 20; i++) {
  for (const q of ['kdq', '黑神', 'star', 'rpg']) {
    const s = performance.now();
    searchGames(games, q);
    fresh.push(performance.now() - s);
  }
}
console.log(
  `search over 10,000 games (${withChinese} with a Chinese name): keys built once in ${prepMs.toFixed(0)} ms; ` +
    `per key while typing median ${median(perKey).toFixed(2)} ms, max ${Math.max(...perKey).toFixed(2)} ms; ` +
    `a whole-library search median ${median(fresh).toFixed(2)} ms`,
);

describe('search over 10,000 games', () => {
  bench('typing a query key by key', () => typeAll(games.slice()));
});
