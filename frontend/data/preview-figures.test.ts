// The figures the views show for the preview dataset at its fixed clock, computed
// with the value model alone. They hold for any dataset that follows the demo
// library's description.
import { describe, expect, it } from 'vitest';
import { formatCost, formatCount, formatHoursText, formatMoney, formatPercent } from './format';
import { DEMO, DEMO_TARGET_LINE } from './testing/demo-figures.js';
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
    expect(games).toHaveLength(DEMO.games);
    expect(games.filter((g) => g.playtimeMinutes > 0)).toHaveLength(DEMO.playedGames);
    expect(totalMinutes(games)).toBe(DEMO.totalMinutes);
    expect(formatHoursText(totalMinutes(games))).toBe(DEMO.totalHoursText);
    expect(games.filter(isFreeGame).map((g) => g.name)).toEqual(DEMO.freeGames);
    expect(data.cacheStats).toMatchObject({
      gameCount: DEMO.games,
      metadataCount: DEMO.games,
      priceCount: DEMO.games,
      historyPoints: DEMO.historyPoints,
    });
  });

  it('backlog', () => {
    const filtered = applyFilter(games, data.rankingFilter);
    const ranked = filtered.filter((g) => g.playtimeMinutes === 0);
    expect([ranked.length, filtered.length]).toEqual([DEMO.backlog.shown, DEMO.backlog.filtered]);
    expect(Math.round((100 * ranked.length) / filtered.length)).toBe(DEMO.backlog.sharePercent);
    expect(formatMoney(priceTotals(ranked).total)).toBe(DEMO.backlog.sleepingValueText);
    expect(ranked.filter((g) => daysSinceAcquired(g, now) >= 365)).toHaveLength(DEMO.backlog.shown);
    const oldest = sortByAcquiredOldest(ranked).map((g) => g.name);
    expect(oldest.slice(0, 3)).toEqual(DEMO.backlog.firstThree);
    expect(oldest.slice(-2)).toEqual(DEMO.backlog.lastTwo);
  });

  it('dust', () => {
    const ranked = applyFilter(games, data.rankingFilter).filter((g) => g.playtimeMinutes > 0);
    expect(ranked).toHaveLength(DEMO.dust.games);
    const dated = sortByDust(
      ranked.filter((g) => dustDays(g, now) !== null),
      now,
    );
    const days = dated.map((g) => dustDays(g, now) ?? 0);
    expect(formatCount(Math.round(days.reduce((a, b) => a + b, 0) / days.length))).toBe(String(DEMO.dust.averageDays));
    expect(dated[0]?.name).toBe(DEMO.dust.first.name);
    expect(relativeDays(days[0])).toBe(DEMO.dust.first.agoText);
    expect([dated[0]?.name, days[0], dated[6]?.name, days[6]]).toEqual([
      DEMO.dust.first.name,
      DEMO.dust.first.days,
      DEMO.dust.last.name,
      DEMO.dust.last.days,
    ]);
  });

  it('recent', () => {
    const recorded = games.filter((g) => g.lastPlayed > 0 || g.playtime2weeksMinutes > 0);
    expect(recorded).toHaveLength(DEMO.recent.recorded);
    expect(formatHoursText(twoWeekMinutes(recorded))).toBe(DEMO.recent.twoWeeksText);
    expect(recorded.filter((g) => g.playtime2weeksMinutes > 0)).toHaveLength(DEMO.recent.playedInTwoWeeks);
    expect(sortByRecent(recorded)[0]?.name).toBe(DEMO.recent.latest);
  });

  it('value', () => {
    const priced = games.filter((g) => isUsablePrice(g.currentPrice?.finalPrice));
    const currentSum = priced.reduce((s, g) => s + (g.currentPrice?.finalPrice ?? 0), 0);
    expect([priced.length, formatMoney(currentSum)]).toEqual([DEMO.games, DEMO.value.currentPriceSumText]);
    expect(games.filter((g) => isUsablePrice(g.purchasePrice))).toHaveLength(DEMO.games);
    expect(formatMoney(purchaseSum(games))).toBe(DEMO.value.purchaseSumText);

    const weightedGames = games.filter((g) => g.playtimeMinutes >= 60 && priceBasis(g).price !== null);
    const weighted =
      (weightedGames.reduce((s, g) => s + (priceBasis(g).price ?? 0), 0) * 60) / weightedGames.reduce((s, g) => s + g.playtimeMinutes, 0);
    expect(formatCost(weighted)).toBe(DEMO.value.weightedCostText);
    expect(formatPercent(weighted / DEMO_TARGET_LINE)).toBe(DEMO.value.targetShareText);

    expect(games.filter((g) => gameValue(g, DEMO_TARGET_LINE).tone === 'steal')).toHaveLength(DEMO.value.steals);
    expect(games.filter((g) => g.playtimeMinutes === 0)).toHaveLength(DEMO.unstartedGames);
    expect(games.filter((g) => g.playtimeMinutes > 0 && g.playtimeMinutes < 60)).toHaveLength(0);

    const topFive = sortByCost(games.filter((g) => gameValue(g).cost !== null)).slice(0, 5);
    expect(topFive.map((g) => [g.name, formatCost(gameValue(g).cost)])).toEqual(DEMO.value.cheapestFive);
  });

  it('title report headline', () => {
    expect(data.titles).toMatchObject({
      coverage: 1,
      zeroGames: DEMO.unstartedGames,
      playedGames: DEMO.playedGames,
      totalMinutes: DEMO.totalMinutes,
    });
    expect(data.titles.primary?.name).toBe(DEMO.titles.primary);
    expect(data.titles.secondary.map((t) => t.name)).toEqual(DEMO.titles.secondary);
    expect(data.titleLibrary.categories).toHaveLength(DEMO.titles.categories);
    expect(data.titleLibrary.titles).toHaveLength(DEMO.titles.titles);
  });
});
