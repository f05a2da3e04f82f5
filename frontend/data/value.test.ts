import { beforeAll, describe, expect, it } from 'vitest';
import { game, price } from './testing/fixtures';
import { formatPriceSum } from './format';
import { narrowingSearch } from '../views/search';
import {
  acquiredSourceNote,
  acquiredText,
  applyFilter,
  clamp,
  costSortKey,
  daysSince,
  daysSinceAcquired,
  dustText,
  filterCount,
  filterGames,
  filterSummary,
  gameValue,
  isFreeGame,
  normaliseFilter,
  priceBasis,
  priceTotals,
  purchaseSum,
  relativeDays,
  displayName,
  loadPinyin,
  searchGames,
  secondaryName,
  sortByAcquiredNewest,
  sortByAcquiredOldest,
  sortByBasisPrice,
  sortByCollation,
  sortByCost,
  sortByDust,
  sortByName,
  sortByPurchasePrice,
  sortByRecent,
  totalMinutes,
  twoWeekMinutes,
} from './value';
import type { GameView } from './types';

describe('price basis', () => {
  it.each([
    ['purchase wins over store price', { purchasePrice: 98, currentPrice: price(20) }, 98, 'purchase', '入手价'],
    ['a purchase price of 0 still wins', { purchasePrice: 0, currentPrice: price(60) }, 0, 'purchase', '入手价'],
    ['store price when nothing was paid', { currentPrice: price(38.5) }, 38.5, 'current', '当前发售价'],
    ['negative purchase price is not usable', { purchasePrice: -1, currentPrice: price(10) }, 10, 'current', '当前发售价'],
    ['NaN purchase price is not usable', { purchasePrice: Number.NaN }, null, 'missing', '价格待补全'],
    ['store price without a final price', { currentPrice: { ...price(5), finalPrice: null } }, null, 'missing', '价格待补全'],
  ])('%s', (_name, overrides, expectedPrice, source, label) => {
    expect(priceBasis(game(overrides))).toEqual({ price: expectedPrice, source, label });
  });
});

describe('value tiers decided in whole fen', () => {
  it.each([
    // minutes, yuan, tone, cost
    [600, 20, 'fair', 2],
    [600, 19.99, 'steal', 1.999],
    [600, 50, 'fair', 5],
    [600, 50.01, 'loss', 5.001],
    [600, 100, 'loss', 10],
    [600, 100.01, 'disaster', 10.001],
    [60, 2, 'fair', 2],
    [600, 0, 'steal', 0],
    [90, 0.01, 'steal', (0.01 * 60) / 90],
  ])('%i minutes at ¥%d → %s', (minutes, yuan, tone, cost) => {
    const v = gameValue(game({ playtimeMinutes: minutes, purchasePrice: yuan }));
    expect(v.tone).toBe(tone);
    expect(v.cost).toBeCloseTo(cost, 10);
  });

  it('target line marks ¥2/h as meeting 2 but not 1.99', () => {
    const g = game({ playtimeMinutes: 600, purchasePrice: 20 });
    expect(gameValue(g, 2).meetsTarget).toBe(true);
    expect(gameValue(g, 1.99).meetsTarget).toBe(false);
    expect(gameValue(g).meetsTarget).toBe(true);
  });

  it('target line never goes below one fen per hour', () => {
    const free = game({ playtimeMinutes: 600, purchasePrice: 0 });
    expect(gameValue(free, 0).meetsTarget).toBe(true);
    const cheap = game({ playtimeMinutes: 6000, purchasePrice: 2 });
    expect(gameValue(game({ playtimeMinutes: 6000, purchasePrice: 1 }), 0).meetsTarget).toBe(true);
    expect(gameValue(cheap, 0).meetsTarget).toBe(false);
  });

  it('states without a cost', () => {
    const sample = gameValue(game({ playtimeMinutes: 59, purchasePrice: 500 }));
    expect(sample).toMatchObject({ tone: 'sample', cost: null, meetsTarget: false, shortLabel: '样本不足', price: 500 });
    expect(sample.totalHours).toBeCloseTo(59 / 60);

    const zero = gameValue(game({ playtimeMinutes: 0, currentPrice: price(30) }));
    expect(zero).toMatchObject({
      tone: 'zero',
      totalHours: 0,
      days: 0,
      cost: null,
      price: 30,
      priceSource: 'current',
      fullLabel: '尚未开局，暂无性价比',
    });

    const missing = gameValue(game({ playtimeMinutes: 10 }));
    expect(missing).toMatchObject({ tone: 'missing', price: null, priceLabel: '价格待补全', shortLabel: '待补价' });
    expect(missing.days).toBeCloseTo(10 / 60 / 24);
  });

  it('labels of the four tiers', () => {
    const labels = [
      [600, 10, '＜2 血赚', '血赚'],
      [600, 30, '2~5 中规中矩', '中规中矩'],
      [600, 80, '5~10 有点亏', '有点亏'],
      [600, 300, '>10 纯大冤种，吃灰亏麻了', '纯大冤种'],
    ] as const;
    for (const [m, p, full, short] of labels) {
      const v = gameValue(game({ playtimeMinutes: m, purchasePrice: p }));
      expect([v.fullLabel, v.shortLabel]).toEqual([full, short]);
    }
  });

  it('cost sort key is infinite without a cost', () => {
    expect(costSortKey(game({ playtimeMinutes: 0, purchasePrice: 10 }))).toBe(Infinity);
    expect(costSortKey(game({ playtimeMinutes: 30, purchasePrice: 10 }))).toBe(Infinity);
    expect(costSortKey(game({ playtimeMinutes: 300 }))).toBe(Infinity);
    expect(costSortKey(game({ playtimeMinutes: 600, purchasePrice: 20 }))).toBe(2);
  });
});

describe('is free', () => {
  it.each([
    ['paid 0 and flagged free', { purchasePrice: 0, isFree: true }, true],
    ['paid 12 though flagged free', { purchasePrice: 12, isFree: true }, false],
    ['store price 0 / 0', { currentPrice: price(0, 0) }, true],
    ['full discount is not free', { currentPrice: price(0, 98, 100) }, false],
    ['no store price, no flag', {}, false],
    ['non-finite store price', { currentPrice: { ...price(0), initialPrice: null } }, false],
  ])('%s', (_name, overrides, expected) => {
    expect(isFreeGame(game(overrides))).toBe(expected);
  });
});

describe('ranking filter', () => {
  it('normalises defensively', () => {
    expect(normaliseFilter({ excludedAppIds: [730, '570', 730, -1, 2.5, 570] })).toEqual({
      excludeFreeGames: true,
      excludeNeverPlayed: false,
      excludedAppIds: [730, 570],
    });
    expect(normaliseFilter(undefined)).toEqual({ excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [] });
    expect(normaliseFilter({ excludeFreeGames: false, excludeNeverPlayed: 'yes', excludedAppIds: 'x' })).toEqual({
      excludeFreeGames: false,
      excludeNeverPlayed: false,
      excludedAppIds: [],
    });
    expect(normaliseFilter({ excludedAppIds: [9007199254740991, 9007199254740992] }).excludedAppIds).toEqual([9007199254740991]);
  });

  it('two missing filters never share their list', () => {
    const a = normaliseFilter(null);
    a.excludedAppIds.push(1);
    expect(normaliseFilter(null).excludedAppIds).toEqual([]);
  });

  it('applies exclusions in order', () => {
    const games = [
      game({ appId: 1, playtimeMinutes: 10 }),
      game({ appId: 2, playtimeMinutes: 0, isFree: true }),
      game({ appId: 3, playtimeMinutes: 0 }),
      game({ appId: 4, playtimeMinutes: 5 }),
    ];
    const ids = (f: unknown) => applyFilter(games, f).map((g) => g.appId);
    expect(ids(undefined)).toEqual([1, 3, 4]);
    expect(ids({ excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [4] })).toEqual([1]);
    expect(ids({ excludeFreeGames: false })).toEqual([1, 2, 3, 4]);
  });

  it('summary and count', () => {
    const f = { excludeFreeGames: true, excludeNeverPlayed: true, excludedAppIds: [1, 2, 3] };
    expect(filterSummary(f)).toEqual(['免费游戏', '0 分钟游戏', '3 款手动排除']);
    expect(filterCount(f)).toBe(5);
    expect(filterSummary({ excludeFreeGames: false })).toEqual([]);
    expect(filterCount({ excludeFreeGames: false })).toBe(0);
  });
});

describe('search', () => {
  const games = [
    game({ appId: 1, name: 'ELDEN RING', genres: ['Action', 'RPG'], developers: ['FromSoftware, Inc.'] }),
    game({ appId: 2, name: 'Stardew Valley', genres: ['Simulation'], categories: ['Online Co-op'] }),
    game({ appId: 3, name: '黑神话：悟空', genres: ['动作'], publishers: ['Game Science'] }),
  ];
  const ids = (q: string) => searchGames(games, q).map((g) => g.appId);

  it.each([
    ['rpg', [1]],
    ['  RPG ', [1]],
    ['  ', [1, 2, 3]],
    ['', [1, 2, 3]],
    ['悟空', [3]],
    ['fromsoftware, inc', [1]],
    // a query may span two neighbouring fields
    ['valley simulation', [2]],
    ['simulation online', [2]],
    ['zzz', []],
  ])('%j', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });
});

describe('search ignores punctuation, symbols, spaces and accents', () => {
  const games = [
    game({ appId: 1, name: "Baldur's Gate 3", genres: ['RPG'] }),
    game({ appId: 2, name: 'Sekiro: Shadows Die Twice', categories: ['Single-player'] }),
    game({ appId: 3, name: 'Black Myth: Wukong', localizedName: '黑神话：悟空' }),
    game({ appId: 4, name: 'Half-Life', categories: ['Online Co-op'] }),
    game({ appId: 5, name: 'ELDEN RING™', developers: ['FromSoftware, Inc.'] }),
    game({ appId: 6, name: 'Pokémon Café ReMix' }),
    game({ appId: 7, name: 'Ｆｕｌｌ Ｗｉｄｔｈ' }),
    game({ appId: 8, name: 'Κόσμος' }),
  ];
  const ids = (q: string) => filterGames(games, q).map((g) => g.appId);

  it.each([
    ['baldurs gate', [1]],
    ['BALDURS GATE 3', [1]],
    ['baldur’s', [1]],
    ['baldursgate', [1]],
    ['sekiro shadows', [2]],
    ['sekiro: shadows die', [2]],
    ['sekiro — shadows', [2]],
    ['黑神话悟空', [3]],
    ['黑神话·悟空', [3]],
    ['黑神话，悟空', [3]],
    ['half life', [4]],
    ['halflife', [4]],
    ['online coop', [4]],
    ['elden ring', [5]],
    ['elden ring®', [5]],
    // ™ is dropped, not spelled out as "TM"
    ['ringtm', []],
    ['fromsoftware inc', [5]],
    ['pokemon cafe', [6]],
    ['POKÉMON', [6]],
    ['full width', [7]],
    ['ｗｉｄｔｈ', [7]],
    // the final sigma and σ are one letter
    ['ΚΟΣΜΟΣ', [8]],
    ['σμοσ', [8]],
    ['gate 4', []],
  ])('%j finds %j', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it('a query with nothing to look for keeps the whole list, like a blank one', () => {
    for (const q of ["'", ' · ', '：', '™']) expect(ids(q)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });
});

// Runs before anything in this file loads the converter (it loads once per page).
describe('search before the pinyin converter has loaded', () => {
  it('matches characters and Latin names at once, and pinyin once the converter is there, even when narrowing', async () => {
    const list = [game({ appId: 1, name: 'Hollow Knight', localizedName: '空洞骑士' }), game({ appId: 7, name: 'Kd Tools' })];
    const found = (games: readonly GameView[]) => games.map((g) => g.appId);
    expect(found(searchGames(list, '空洞'))).toEqual([1]);
    expect(found(narrowingSearch(list, 'kd'))).toEqual([7]);
    await loadPinyin();
    // Narrowing from the result found without pinyin would lose 空洞骑士 (kdqs).
    expect(found(narrowingSearch(list, 'kdq'))).toEqual([1]);
    expect(found(searchGames(list, 'kd'))).toEqual([1, 7]);
  });
});

describe('Chinese names and pinyin in search', () => {
  beforeAll(() => loadPinyin());
  const games = [
    game({ appId: 1, name: 'Hollow Knight', localizedName: '空洞骑士', genres: ['Metroidvania'] }),
    game({ appId: 2, name: "Baldur's Gate 3", localizedName: '博德之门3', genres: ['RPG'] }),
    game({ appId: 3, name: 'Black Myth: Wukong', localizedName: '黑神话：悟空', genres: ['动作'] }),
    game({ appId: 4, name: 'Kong Tools', genres: ['Utilities'], developers: ['Hollow Studio'] }),
    game({ appId: 5, name: 'Dota 2', localizedName: null, genres: ['Strategy'] }),
    game({ appId: 6, name: 'Studio Game', developers: ['Black Myth Fans'] }),
  ];
  const ids = (q: string) => searchGames(games, q).map((g) => g.appId);

  it.each([
    ['空洞', [1]],
    ['博德', [2]],
    ['黑神话', [3]],
    ['kongdongqishi', [1]],
    ['kong dong', [1]],
    ['kdqs', [1]],
    ['KDQS', [1]],
    ['bdzm3', [2]],
    ['bodezhimen', [2]],
    ['wukong', [3]],
    ['hollow knight', [1]],
    ['dota', [5]],
    ['qishi', [1]],
    ['kdqx', []],
  ])('%j finds %j', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it('ranks name matches before tag and maker matches, each group in list order', () => {
    // 4 matches "hollow" only by its developer; 1 by its English name.
    expect(ids('hollow')).toEqual([1, 4]);
    expect(searchGames([games[3]!, games[0]!], 'hollow').map((g) => g.appId)).toEqual([1, 4]);
    // "black myth": 6 by developer, 3 by name; "kong": 4 by name, 1 by pinyin name, 3 by pinyin of 悟空.
    expect(searchGames([games[5]!, games[2]!], 'black myth').map((g) => g.appId)).toEqual([3, 6]);
    expect(ids('kong')).toEqual([1, 3, 4]);
  });

  it('a list search keeps the list order; only the global search ranks', () => {
    // 4 matches "hollow" by its developer, 1 by its name: the list's own order stays.
    const list = [games[3]!, games[0]!];
    expect(narrowingSearch(list, 'hollow').map((g) => g.appId)).toEqual([4, 1]);
    expect(searchGames(list, 'hollow').map((g) => g.appId)).toEqual([1, 4]);
  });

  it('a narrowed search finds what a fresh one finds, in the same order', () => {
    const list = [games[5]!, games[3]!, games[0]!, games[2]!, games[1]!];
    for (const typed of [
      ['h', 'ho', 'hol', 'holl'],
      ['s', 'st', 'stu', 'studio'],
      // Punctuation typed in the middle of a query narrows like any other key.
      ['b', 'bal', 'baldur', "baldur'", "baldur's", "baldur's g", 'baldurs ga'],
      ['黑', '黑神话', '黑神话：', '黑神话：悟', '黑神话悟空'],
    ]) {
      for (const q of typed) expect(narrowingSearch(list, q)).toEqual(filterGames(list, q));
    }
  });

  it.each([
    ['黑神话悟空', [3]],
    ['heishenhuawukong', [3]],
    ['hshwk', [3]],
    ["bo'de", [2]],
    ['baldurs', [2]],
  ])('punctuation aside, %j still finds %j by name or pinyin', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it('shows the Chinese name first and the English one only when different', () => {
    expect([displayName(games[0]!), secondaryName(games[0]!)]).toEqual(['空洞骑士', 'Hollow Knight']);
    expect([displayName(games[4]!), secondaryName(games[4]!)]).toEqual(['Dota 2', null]);
    expect(secondaryName({ name: 'Dota 2', localizedName: 'DOTA 2' })).toBeNull();
    expect(displayName({ name: 'X', localizedName: '   ' })).toBe('X');
  });
});

describe('day counts and relative days', () => {
  it.each([
    [null, '记录缺失'],
    [0, '今天'],
    [1, '昨天'],
    [29, '29 天前'],
    [30, '1 个月前'],
    [360, '12 个月前'],
    [364, '12 个月前'],
    [365, '1 年前'],
    [395, '1 年 1 个月前'],
    [729, '1 年 12 个月前'],
    [730, '2 年前'],
    [1510, '4 年 1 个月前'],
  ])('%s days → %s', (days, text) => {
    expect(relativeDays(days)).toBe(text);
  });

  it('days since', () => {
    const now = 1_000_000_000;
    expect(daysSince(0, now)).toBeNull();
    expect(daysSince(-5, now)).toBeNull();
    expect(daysSince(null, now)).toBeNull();
    expect(daysSince(now - 86399, now)).toBe(0);
    expect(daysSince(now - 86400, now)).toBe(1);
    // a last play in the future counts as today
    expect(daysSince(now + 5000, now)).toBe(0);
    expect(dustText(game({ playtimeMinutes: 5, lastPlayed: now + 5000 }), now)).toBe('今天');
    expect(dustText(game({ playtimeMinutes: 0, lastPlayed: now - 86400 * 3 }), now)).toBe('从未启动');
    expect(dustText(game({ playtimeMinutes: 5, lastPlayed: 0 }), now)).toBe('记录缺失');
  });

  it('acquired text and note', () => {
    const bought = game({ purchaseDate: '2024-06-21' });
    expect(acquiredText(bought)).toBe('2024.06.21');
    expect(acquiredSourceNote(bought)).toBe('手动记录的购买日期');
    const seen = game({ firstSeenAt: Date.UTC(2026, 8, 28, 12) / 1000 });
    expect(acquiredText(seen)).toBe('2026/09/28 首次收录');
    expect(acquiredSourceNote(seen)).toBe('Steam WebAPI 不提供购买日期，此处为首次收录时间');
  });

  it('days since acquired reads a purchase date as local midnight', () => {
    const local = new Date(2024, 0, 1).getTime() / 1000;
    const g = game({ purchaseDate: '2024-01-01', firstSeenAt: 1 });
    expect(daysSinceAcquired(g, local + 365 * 86400)).toBe(365);
    expect(daysSinceAcquired(g, local + 365 * 86400 - 1)).toBe(364);
    // a date that does not exist falls back to the first-seen time
    expect(daysSinceAcquired(game({ purchaseDate: '2024-02-30', firstSeenAt: local }), local + 86400)).toBe(1);
  });
});

describe('sorts are stable and follow their keys', () => {
  const now = 2_000_000_000;
  const day = 86400;

  it('dust: dated first by most days, undated by most minutes', () => {
    const games = [
      game({ appId: 1, playtimeMinutes: 500, lastPlayed: 0 }),
      game({ appId: 2, playtimeMinutes: 50, lastPlayed: now - 10 * day }),
      game({ appId: 3, playtimeMinutes: 900, lastPlayed: 0 }),
      game({ appId: 4, playtimeMinutes: 60, lastPlayed: now - 40 * day }),
      game({ appId: 5, playtimeMinutes: 70, lastPlayed: now - 10 * day }),
    ];
    expect(sortByDust(games, now).map((g) => g.appId)).toEqual([4, 2, 5, 3, 1]);
  });

  it('recent: last play, then two-week minutes, then incoming order', () => {
    const games = [
      game({ appId: 1, lastPlayed: 100, playtime2weeksMinutes: 0 }),
      game({ appId: 2, lastPlayed: 200, playtime2weeksMinutes: 0 }),
      game({ appId: 3, lastPlayed: 100, playtime2weeksMinutes: 30 }),
      game({ appId: 4, lastPlayed: 0, playtime2weeksMinutes: 30 }),
      game({ appId: 5, lastPlayed: 100, playtime2weeksMinutes: 0 }),
    ];
    expect(sortByRecent(games).map((g) => g.appId)).toEqual([2, 3, 1, 5, 4]);
  });

  it('acquired: purchase date at UTC midnight, else first seen; oldest ties by name', () => {
    const utc = Date.UTC(2024, 5, 21) / 1000;
    const games = [
      game({ appId: 1, name: 'b', purchaseDate: '2024-06-21' }),
      game({ appId: 2, name: 'a', firstSeenAt: utc }),
      game({ appId: 3, name: 'c', firstSeenAt: utc - 1 }),
      game({ appId: 4, name: 'd', firstSeenAt: utc + 1 }),
    ];
    expect(sortByAcquiredOldest(games).map((g) => g.appId)).toEqual([3, 2, 1, 4]);
    expect(sortByAcquiredNewest(games).map((g) => g.appId)).toEqual([4, 1, 2, 3]);
  });

  it('prices: missing purchase counts as 0, missing basis as −1', () => {
    const games = [
      game({ appId: 1 }),
      game({ appId: 2, purchasePrice: 0 }),
      game({ appId: 3, currentPrice: price(30) }),
      game({ appId: 4, purchasePrice: 10 }),
    ];
    expect(sortByPurchasePrice(games).map((g) => g.appId)).toEqual([4, 1, 2, 3]);
    expect(sortByBasisPrice(games).map((g) => g.appId)).toEqual([3, 4, 2, 1]);
  });

  it('cost: cheapest first, no cost last in name order, equal costs stable', () => {
    const games = [
      game({ appId: 1, name: 'Zelda', playtimeMinutes: 0, purchasePrice: 10 }),
      game({ appId: 2, name: 'B', playtimeMinutes: 600, purchasePrice: 20 }),
      game({ appId: 3, name: 'Apple', playtimeMinutes: 30, purchasePrice: 10 }),
      game({ appId: 4, name: 'A', playtimeMinutes: 600, purchasePrice: 20 }),
      game({ appId: 5, name: 'C', playtimeMinutes: 600, purchasePrice: 5 }),
      game({ appId: 6, name: 'Mango', playtimeMinutes: 120 }),
    ];
    expect(sortByCost(games).map((g) => g.appId)).toEqual([5, 2, 4, 3, 6, 1]);
  });

  it('name order is pinyin for Chinese names', () => {
    const names = ['植物大战僵尸', '艾尔登法环', '博德之门3', '黑神话'];
    expect(sortByName(names.map((name, i) => game({ appId: i, name }))).map((g) => g.name)).toEqual([
      '艾尔登法环',
      '博德之门3',
      '黑神话',
      '植物大战僵尸',
    ]);
  });

  it('name order follows the name shown, the Chinese one where there is one', () => {
    const games = [
      game({ appId: 1, name: 'Black Myth: Wukong', localizedName: '黑神话：悟空' }),
      game({ appId: 2, name: 'ELDEN RING', localizedName: '艾尔登法环' }),
      game({ appId: 3, name: "Baldur's Gate 3", localizedName: '博德之门3' }),
      game({ appId: 4, name: '植物大战僵尸', localizedName: '  ' }),
    ];
    expect(sortByName(games).map((g) => g.appId)).toEqual([2, 3, 1, 4]);
  });
});

describe('sums, totals and clamp', () => {
  it('price totals count games by basis source', () => {
    const games = [game({ purchasePrice: 48 }), game({ currentPrice: price(24) }), game({}), game({ purchasePrice: 0, currentPrice: price(99) })];
    expect(priceTotals(games)).toEqual({ total: 72, purchaseCount: 2, currentCount: 1, missingCount: 1 });
  });

  it.each([
    ['only unknown prices', [game({}), game({ currentPrice: { ...price(5), finalPrice: null } })], '价格待补全'],
    ['free games with a known price of 0', [game({ purchasePrice: 0 }), game({ currentPrice: price(0) })], '免费'],
    ['known prices beside unknown ones', [game({ purchasePrice: 48 }), game({}), game({ currentPrice: price(24) })], '¥72'],
    ['a known 0 beside an unknown price', [game({ purchasePrice: 0 }), game({})], '免费'],
    ['no games', [], '免费'],
  ])('a sum of prices over %s reads %j', (_name, games, text) => {
    const totals = priceTotals(games);
    expect(formatPriceSum(totals.total, totals.purchaseCount + totals.currentCount, totals.missingCount, '价格待补全')).toBe(text);
  });

  it('sums', () => {
    const games = [
      game({ purchasePrice: 10.5, playtimeMinutes: 60, playtime2weeksMinutes: 5 }),
      game({ purchasePrice: null, playtimeMinutes: 30, playtime2weeksMinutes: 0 }),
    ];
    expect(purchaseSum(games)).toBe(10.5);
    expect(totalMinutes(games)).toBe(90);
    expect(twoWeekMinutes(games)).toBe(5);
  });

  it.each([
    [5, 0.1, 4.99, 4.99],
    [0.04, 0.1, 4.99, 0.1],
    [2, 0.1, 4.99, 2],
    [Number.NaN, 0.1, 4.99, 0.1],
    [Infinity, 0.1, 4.99, 0.1],
  ])('clamp(%d, %d, %d) = %d', (v, lo, hi, expected) => {
    expect(clamp(v, lo, hi)).toBe(expected);
  });
});

describe('collation shortcut', () => {
  it('orders exactly as the full zh-CN collator does', () => {
    const collator = new Intl.Collator('zh-CN');
    let seed = 7;
    const rand = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return seed / 4294967296;
    };
    // Kept as a dense table: one piece per line would run to seventy lines.
    // prettier-ignore
    const pieces = [
      'a', 'A', 'b', 'B', 'z', 'Z', '0', '9', ' ', '-', ':', '（', '：', 'æ', 'ß', 'é', 'e\u0301', 'ｅ',
      '艾', '尔', '登', '黑', '神', '话', '博', '德', '长', '行', '重', '乐', '的', '一', '丁', '龥', '〇',
      'Ⅲ', '™', '🎮', '\u3000', 'ı', 'İ', 'Ǆ', 'ǅ', 'ŀ', 'L', 'l', 'ch', 'Ch', ' ', '  ', 'Star', 'star', 'Stär', '10', '2', 'x', '\t', '_', "'", '.', 'ａ', '𠀀',
    ];
    for (let round = 0; round < 80; round++) {
      const names = Array.from({ length: 300 }, () =>
        Array.from({ length: 1 + Math.floor(rand() * 4) }, () => {
          if (rand() < 0.25) return String.fromCharCode(0x4e00 + Math.floor(rand() * (0x9fff - 0x4e00)));
          return pieces[Math.floor(rand() * pieces.length)] ?? 'a';
        }).join(''),
      );
      const fast = sortByCollation(names, (n) => n);
      const full = names.slice().sort(collator.compare);
      expect(fast).toEqual(full);
    }
  });
});
