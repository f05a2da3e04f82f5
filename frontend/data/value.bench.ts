import { bench, describe } from 'vitest';
import { syntheticLibrary } from './testing/synthetic';
import { gameValue, sortByCost, sortByDust } from './value';

const NOW = 1793704031;
const games = syntheticLibrary(10_000, NOW);

function redraw(): void {
  for (const g of games) gameValue(g, 2);
  sortByDust(games, NOW);
  sortByCost(games);
}

// Wall time suffers when other processes share the cores; the process's own CPU
// time does not, so both are printed (median of 40 runs after 10 warm-ups).
function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}
for (let i = 0; i < 10; i++) redraw();
const wall: number[] = [];
const cpu: number[] = [];
for (let i = 0; i < 40; i++) {
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  redraw();
  wall.push(performance.now() - t0);
  const used = process.cpuUsage(c0);
  cpu.push((used.user + used.system) / 1000);
}
console.log(
  `10,000 games, values + dust order + value-table sort: median wall ${median(wall).toFixed(2)} ms, median CPU ${median(cpu).toFixed(2)} ms`,
);

describe('value model over 10,000 games', () => {
  bench('values + dust order + value-table sort', redraw);
});
