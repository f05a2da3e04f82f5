// The figures the views show for the preview dataset at its fixed clock, computed
// with the value model alone. They hold for any dataset that follows the demo
// library's description, so they also check the generated dataset when it lands.
import { describe, expect, it } from 'vitest';
import { formatCost, formatCount, formatHoursText, formatMoney, formatPercent } from './format';
import { PREVIEW_CLOCK, previewDataset } from './testing/fixtures';
import {
  applyFilter,
  daysSinceAcquired,
  dustDays,
  gameValue,
  isFreeGame,
  isUsablePrice,
  priceBasis,
  priceTotals,
  purchaseSum,
  relativeDays,
  sortByAcquiredOldest,
  sortByCost,
  sortByDust,
  sortByRecent,
  totalMinutes,
  twoWeekMinutes,
} from './value';

const data = previewDataset();
const games = data.games;
const now = PREVIEW_CLOCK;

describe('preview dataset figures', () => {
  it('library shape', () => {
    expect(games).toHaveLength(36);
    expect(games.filter((g) => g.playtimeMinutes > 0)).toHaveLength(26);
    expect(totalMinutes(games)).toBe(217710);
    expect(formatHoursText(totalMinutes(games))).toBe('3,629 小时');
    expect(games.filter(isFreeGame).map((g) => g.name)).toEqual(['Counter-Strike 2', 'Dota 2']);
    expect(data.cacheStats).toMatchObject({ gameCount: 36, metadataCount: 36, priceCount: 36, historyPoints: 468 });
  });

  it('backlog', () => {
    const filtered = applyFilter(games, data.rankingFilter);
    const ranked = filtered.filter((g) => g.playtimeMinutes === 0);
    expect([ranked.length, filtered.length]).toEqual([10, 34]);
    expect(Math.round((100 * ranked.length) / filtered.length)).toBe(29);
    expect(formatMoney(priceTotals(ranked).total)).toBe('¥1,125');
    expect(ranked.filter((g) => daysSinceAcquired(g, now) >= 365)).toHaveLength(10);
    const oldest = sortByAcquiredOldest(ranked).map((g) => g.name);
    expect(oldest.slice(0, 3)).toEqual(['Left 4 Dead 2', 'Vampire Survivors', 'Red Dead Redemption 2']);
    expect(oldest.slice(-2)).toEqual(['Celeste', 'Hades II']);
  });

  it('dust', () => {
    const ranked = applyFilter(games, data.rankingFilter).filter((g) => g.playtimeMinutes > 0);
    expect(ranked).toHaveLength(24);
    const dated = sortByDust(
      ranked.filter((g) => dustDays(g, now) !== null),
      now,
    );
    const days = dated.map((g) => dustDays(g, now) ?? 0);
    expect(formatCount(Math.round(days.reduce((a, b) => a + b, 0) / days.length))).toBe('319');
    expect(dated[0]?.name).toBe('Portal 2');
    expect(relativeDays(days[0])).toBe('4 年 1 个月前');
    expect([dated[0]?.name, days[0], dated[6]?.name, days[6]]).toEqual(['Portal 2', 1510, 'It Takes Two', 412]);
  });

  it('recent', () => {
    const recorded = games.filter((g) => g.lastPlayed > 0 || g.playtime2weeksMinutes > 0);
    expect(recorded).toHaveLength(26);
    expect(formatHoursText(twoWeekMinutes(recorded))).toBe('40 小时');
    expect(recorded.filter((g) => g.playtime2weeksMinutes > 0)).toHaveLength(7);
    expect(sortByRecent(recorded)[0]?.name).toBe('Counter-Strike 2');
  });

  it('value', () => {
    const priced = games.filter((g) => isUsablePrice(g.currentPrice?.finalPrice));
    const currentSum = priced.reduce((s, g) => s + (g.currentPrice?.finalPrice ?? 0), 0);
    expect([priced.length, formatMoney(currentSum)]).toEqual([36, '¥3,373.7']);
    expect(games.filter((g) => isUsablePrice(g.purchasePrice))).toHaveLength(36);
    expect(formatMoney(purchaseSum(games))).toBe('¥5,074');

    const weightedGames = games.filter((g) => g.playtimeMinutes >= 60 && priceBasis(g).price !== null);
    const weighted =
      (weightedGames.reduce((s, g) => s + (priceBasis(g).price ?? 0), 0) * 60) /
      weightedGames.reduce((s, g) => s + g.playtimeMinutes, 0);
    expect(formatCost(weighted)).toBe('¥1.09');
    expect(formatPercent(weighted / 2)).toBe('54%');

    expect(games.filter((g) => gameValue(g, 2).tone === 'steal')).toHaveLength(13);
    expect(games.filter((g) => g.playtimeMinutes === 0)).toHaveLength(10);
    expect(games.filter((g) => g.playtimeMinutes > 0 && g.playtimeMinutes < 60)).toHaveLength(0);

    const topFive = sortByCost(games.filter((g) => gameValue(g).cost !== null)).slice(0, 5);
    expect(topFive.map((g) => [g.name, formatCost(gameValue(g).cost)])).toEqual([
      ['Counter-Strike 2', '¥0'],
      ['Dota 2', '¥0'],
      ['Cookie Clicker', '¥0.09'],
      ['Terraria', '¥0.11'],
      ['Stardew Valley', '¥0.33'],
    ]);
  });

  it('title report headline', () => {
    expect(data.titles).toMatchObject({ coverage: 1, zeroGames: 10, playedGames: 26, totalMinutes: 217710 });
    expect(data.titles.primary?.name).toBe('开黑搭子头子');
    expect(data.titles.secondary.map((t) => t.name)).toEqual(['独立游戏淘金者', '3A 氪金体验官']);
    expect(data.titleLibrary.categories).toHaveLength(21);
    expect(data.titleLibrary.titles).toHaveLength(28);
  });
});
