// The figures the backlog, dust, recent and value views and the CSV export show for
// the preview dataset at its fixed clock and target line 2, recomputed with the page's
// own value model, formatters and CSV builder from the dataset the back end generates
// out of its demo library (`kelvora-cmd --now 1793704031 load_demo`, tools/gen-preview.sh).
//
// KELVORA_DEMO_BOOTSTRAP may name another copy of that payload to check (for instance
// a freshly generated one before it is committed).
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { buildCsv, csvCell, csvRow } from './csv';
import { formatCost, formatCount, formatHoursText, formatMoney, formatPercent } from './format';
import type { BootstrapPayload, GameView } from './types';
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
  twoWeekMinutes,
} from './value';
import { DEMO, DEMO_CLOCK as CLOCK, DEMO_TARGET_LINE as TARGET_LINE } from './testing/demo-figures.js';

const DAY = 86400;

const datasetPath = process.env.KELVORA_DEMO_BOOTSTRAP ?? fileURLToPath(new URL('../public/demo-bootstrap.json', import.meta.url));
const libraryPath = fileURLToPath(new URL('../../src/commands/demo_library.json', import.meta.url));

interface DemoGame {
  appId: number;
  name: string;
  playtimeHours: number;
  weeksHours: number;
  lastPlayedDaysAgo: number;
  firstSeenDaysAgo: number;
  purchasePrice: number | null;
  purchaseDate: string | null;
  currentPrice: { finalPrice: number; initialPrice: number; discountPercent: number; currency: string } | null;
  genres: string[];
  categories: string[];
  shortDescription: string;
  releaseDate: string;
  developers: string[];
  publishers: string[];
}

function minutesOf(hours: number): number {
  return Math.round(Math.max(hours, 0) * 60);
}

/** The game as load_demo resolves it at the fixed clock (the fields the views read). */
function resolved(d: DemoGame) {
  return {
    appId: d.appId,
    name: d.name,
    playtimeMinutes: minutesOf(d.playtimeHours),
    playtime2weeksMinutes: minutesOf(d.weeksHours),
    lastPlayed: d.lastPlayedDaysAgo >= 1 ? CLOCK - d.lastPlayedDaysAgo * DAY : 0,
    firstSeenAt: CLOCK - Math.max(d.firstSeenDaysAgo, 0) * DAY,
    purchasePrice: d.purchasePrice,
    purchaseDate: d.purchaseDate,
    currentPrice: d.currentPrice && { ...d.currentPrice, fetchedAt: CLOCK - 7200 },
    genres: d.genres,
    categories: d.categories,
    shortDescription: d.shortDescription,
    releaseDate: d.releaseDate,
    developers: d.developers,
    publishers: d.publishers,
    metadataUpdatedAt: CLOCK - DAY,
  };
}

function viewed(g: GameView) {
  return {
    appId: g.appId,
    name: g.name,
    playtimeMinutes: g.playtimeMinutes,
    playtime2weeksMinutes: g.playtime2weeksMinutes,
    lastPlayed: g.lastPlayed,
    firstSeenAt: g.firstSeenAt,
    purchasePrice: g.purchasePrice,
    purchaseDate: g.purchaseDate,
    currentPrice: g.currentPrice,
    genres: g.genres,
    categories: g.categories,
    shortDescription: g.shortDescription,
    releaseDate: g.releaseDate,
    developers: g.developers,
    publishers: g.publishers,
    metadataUpdatedAt: g.metadataUpdatedAt,
  };
}

const library = JSON.parse(readFileSync(libraryPath, 'utf8')) as { games: DemoGame[] };
const dataset: BootstrapPayload | null = existsSync(datasetPath) ? (JSON.parse(readFileSync(datasetPath, 'utf8')) as BootstrapPayload) : null;

const reason = dataset ? null : `${datasetPath} does not exist yet`;
if (reason) {
  console.warn(`demo figures skipped: ${reason}; generate it with tools/gen-preview.sh`);
}

describe.skipIf(reason !== null)('demo dataset figures at the preview clock', () => {
  // Only reached with a dataset; the fallback keeps collection safe when it is skipped.
  const data = dataset ?? ({ games: [] } as unknown as BootstrapPayload);
  const games = data.games;

  // A hand-made or stale dataset fails here rather than passing figures by chance.
  it('is the load_demo view of the demo library', () => {
    expect(games.map(viewed)).toEqual(library.games.map(resolved));
    expect(data.demoMode).toBe(true);
    expect(data.dataPath).toBe('本地演示数据（未写入磁盘）');
    expect(data.settings).toMatchObject({ hasApiKey: false, valueThreshold: TARGET_LINE, lastSyncAt: CLOCK - 7200 });
    expect(data.sync).toEqual({ syncedAt: CLOCK - 7200, gameCount: DEMO.games, source: 'demo', durationMs: 1280 });
    expect(data.cacheStats).toEqual({
      gameCount: DEMO.games,
      metadataCount: DEMO.games,
      priceCount: DEMO.games,
      historyPoints: DEMO.historyPoints,
      dataBytes: 0,
    });
    expect(data.titles.generatedAt).toBe(CLOCK);
    const played = games.filter((g) => g.playtimeMinutes > 0);
    expect(played.every((g) => g.history.length === 18 && g.history[17]!.ts === g.lastPlayed)).toBe(true);
    expect(games.filter((g) => g.playtimeMinutes === 0).every((g) => g.history.length === 0)).toBe(true);
    expect(games.filter(isFreeGame).map((g) => g.name)).toEqual(DEMO.freeGames);
  });

  const backlog = DEMO.backlog;
  it(`backlog: ${backlog.shown} of ${backlog.filtered}, ${backlog.sleepingValueText}, ${backlog.sharePercent}%, all waiting a year, oldest first`, () => {
    const filtered = applyFilter(games, data.rankingFilter);
    const ranked = filtered.filter((g) => g.playtimeMinutes === 0);
    expect([ranked.length, filtered.length]).toEqual([backlog.shown, backlog.filtered]);
    expect(`${formatCount(ranked.length)} 款`).toBe(`${backlog.shown} 款`);
    expect(`占筛选后书库 ${Math.round((100 * ranked.length) / filtered.length)}%`).toBe(`占筛选后书库 ${backlog.sharePercent}%`);
    const totals = priceTotals(ranked);
    expect(formatMoney(totals.total)).toBe(backlog.sleepingValueText);
    expect(totals.missingCount).toBe(0);
    expect(ranked.filter((g) => daysSinceAcquired(g, CLOCK) >= 365)).toHaveLength(backlog.shown);
    const oldest = sortByAcquiredOldest(ranked).map((g) => g.name);
    expect(oldest.slice(0, 3)).toEqual(backlog.firstThree);
    expect(oldest.slice(-2)).toEqual(backlog.lastTwo);
  });

  const dust = DEMO.dust;
  it(`dust: ${dust.games} games, ${dust.averageDays} days on average, ${dust.first.name} the dustiest, ${dust.bars} bars down to ${dust.last.name}`, () => {
    const ranked = applyFilter(games, data.rankingFilter).filter((g) => g.playtimeMinutes > 0);
    expect(ranked).toHaveLength(dust.games);
    const dated = sortByDust(
      ranked.filter((g) => dustDays(g, CLOCK) !== null),
      CLOCK,
    );
    expect(dated).toHaveLength(dust.games);
    const days = dated.map((g) => dustDays(g, CLOCK)!);
    expect(`${formatCount(Math.round(days.reduce((a, b) => a + b, 0) / days.length))} 天`).toBe(`${dust.averageDays} 天`);
    expect([dated[0]!.name, relativeDays(days[0])]).toEqual([dust.first.name, dust.first.agoText]);
    const bars = dated.slice(0, dust.bars).map((g, i) => [g.name, `${formatCount(days[i]!)} 天`]);
    expect(bars[0]).toEqual([dust.first.name, dust.first.daysText]);
    expect(bars[dust.bars - 1]).toEqual([dust.last.name, dust.last.daysText]);
    // The next is clearly behind, so the last bar does not hang on a tie.
    expect(days[dust.bars]).toBeLessThan(dust.last.days);
  });

  const recent = DEMO.recent;
  it(`recent: ${recent.recorded} recorded, ${recent.twoWeeksText} over ${recent.playedInTwoWeeks} games in two weeks, ${recent.latest} latest`, () => {
    const recorded = games.filter((g) => g.lastPlayed > 0 || g.playtime2weeksMinutes > 0);
    expect(recorded).toHaveLength(recent.recorded);
    expect(formatHoursText(twoWeekMinutes(recorded))).toBe(recent.twoWeeksText);
    expect(`${formatCount(recorded.filter((g) => g.playtime2weeksMinutes > 0).length)} 款有新增`).toBe(`${recent.playedInTwoWeeks} 款有新增`);
    const latest = sortByRecent(recorded)[0]!;
    expect(latest.name).toBe(recent.latest);
    expect(relativeDays(Math.max(0, Math.floor((CLOCK - latest.lastPlayed) / DAY)))).toBe('昨天');
  });

  const value = DEMO.value;
  it(`value: prices, weighted cost, ${value.steals} steals and the top five`, () => {
    const priced = games.filter((g) => isUsablePrice(g.currentPrice?.finalPrice));
    const currentSum = priced.reduce((s, g) => s + (g.currentPrice?.finalPrice ?? 0), 0);
    expect([priced.length, formatMoney(currentSum)]).toEqual([DEMO.games, value.currentPriceSumText]);
    expect(games.filter((g) => isUsablePrice(g.purchasePrice))).toHaveLength(DEMO.games);
    expect(formatMoney(purchaseSum(games))).toBe(value.purchaseSumText);

    const weightedGames = games.filter((g) => g.playtimeMinutes >= 60 && priceBasis(g).price !== null);
    const weighted = (weightedGames.reduce((s, g) => s + priceBasis(g).price!, 0) * 60) / weightedGames.reduce((s, g) => s + g.playtimeMinutes, 0);
    expect(formatCost(weighted)).toBe(value.weightedCostText);
    expect(formatPercent(weighted / Math.max(0.01, TARGET_LINE))).toBe(value.targetShareText);

    expect(games.filter((g) => gameValue(g, TARGET_LINE).tone === 'steal')).toHaveLength(value.steals);
    expect(games.filter((g) => g.playtimeMinutes === 0)).toHaveLength(DEMO.unstartedGames);
    expect(games.filter((g) => g.playtimeMinutes > 0 && g.playtimeMinutes < 60)).toHaveLength(0);

    const costed = sortByCost(games.filter((g) => gameValue(g, TARGET_LINE).cost !== null));
    expect(costed.slice(0, 5).map((g) => [g.name, formatCost(gameValue(g, TARGET_LINE).cost)])).toEqual(value.cheapestFive);
    // The sixth costs visibly more, so the fifth place does not hang on rounding.
    expect(gameValue(costed[5]!, TARGET_LINE).cost!).toBeGreaterThan(0.335);
  });

  it('CSV rows of ELDEN RING and Hades II', () => {
    const byName = (name: string) => games.find((g) => g.name === name)!;
    const line = (g: GameView) => csvRow(g, CLOCK, TARGET_LINE).map(csvCell).join(',');
    const elden =
      'ELDEN RING,1245620,187,7.77,298,298,298,入手价,1.60,＜2 血赚,36,2024.06.21,2026-09-28,"FromSoftware, Inc.",Action / RPG / Single-player / Online Co-op / Steam Achievements,艾尔登法环';
    const hades2 =
      'Hades II,1145350,0,0.00,108,108,108,入手价,,尚未开局，暂无性价比,,2025.09.20,,Supergiant Games,Action / Indie / RPG / Single-player / Steam Achievements,';
    expect(line(byName('ELDEN RING'))).toBe(elden);
    expect(line(byName('Hades II'))).toBe(hades2);
    const table = buildCsv(games, CLOCK, TARGET_LINE).split('\r\n');
    expect(table).toHaveLength(DEMO.games + 1);
    expect(table).toContain(elden);
    expect(table).toContain(hades2);
  });
});
