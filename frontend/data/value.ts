// The page's arithmetic over game records: price basis, cost per hour and tiers,
// the ranking filter, search, day counts and the list orders. Pure functions only.
import { formatDate } from './format';
import type { GameView, RankingFilter } from './types';

export type PriceSource = 'purchase' | 'current' | 'missing';
export type ValueTone = 'zero' | 'missing' | 'sample' | 'steal' | 'fair' | 'loss' | 'disaster';

export interface PriceBasis {
  price: number | null;
  source: PriceSource;
  label: '入手价' | '当前发售价' | '价格待补全';
}

export interface GameValue {
  cost: number | null;
  totalHours: number;
  days: number;
  tone: ValueTone;
  shortLabel: string;
  fullLabel: string;
  price: number | null;
  priceSource: PriceSource;
  priceLabel: PriceBasis['label'];
  meetsTarget: boolean;
}

export interface TierInfo {
  tone: 'steal' | 'fair' | 'loss' | 'disaster';
  range: string;
  legendLabel: string;
  shortLabel: string;
  fullLabel: string;
}

/** The four fixed tiers, in legend order. */
export const TIERS: readonly TierInfo[] = [
  { tone: 'steal', range: '< ¥2', legendLabel: '血赚', shortLabel: '血赚', fullLabel: '＜2 血赚' },
  { tone: 'fair', range: '¥2 ~ ¥5', legendLabel: '中规中矩', shortLabel: '中规中矩', fullLabel: '2~5 中规中矩' },
  { tone: 'loss', range: '¥5 ~ ¥10', legendLabel: '有点亏', shortLabel: '有点亏', fullLabel: '5~10 有点亏' },
  {
    tone: 'disaster',
    range: '> ¥10',
    legendLabel: '纯大冤种，吃灰亏麻了',
    shortLabel: '纯大冤种',
    fullLabel: '>10 纯大冤种，吃灰亏麻了',
  },
];

const LABELS: Record<ValueTone, { short: string; full: string }> = {
  zero: { short: '暂无性价比', full: '尚未开局，暂无性价比' },
  missing: { short: '待补价', full: '当前发售价和入手价都未填写，暂无性价比' },
  sample: { short: '样本不足', full: '游玩不足 1 小时，暂不估算每小时成本' },
  steal: { short: '血赚', full: '＜2 血赚' },
  fair: { short: '中规中矩', full: '2~5 中规中矩' },
  loss: { short: '有点亏', full: '5~10 有点亏' },
  disaster: { short: '纯大冤种', full: '>10 纯大冤种，吃灰亏麻了' },
};

export const DEFAULT_TARGET_LINE = 2;

export function isUsablePrice(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

export function priceBasis(game: GameView): PriceBasis {
  if (isUsablePrice(game.purchasePrice)) return { price: game.purchasePrice, source: 'purchase', label: '入手价' };
  const current = game.currentPrice?.finalPrice;
  if (isUsablePrice(current)) return { price: current, source: 'current', label: '当前发售价' };
  return { price: null, source: 'missing', label: '价格待补全' };
}

function withTone(tone: ValueTone, basis: PriceBasis, totalHours: number, days: number, cost: number | null, meetsTarget: boolean): GameValue {
  const labels = LABELS[tone];
  return {
    cost,
    totalHours,
    days,
    tone,
    shortLabel: labels.short,
    fullLabel: labels.full,
    price: basis.price,
    priceSource: basis.source,
    priceLabel: basis.label,
    meetsTarget,
  };
}

/**
 * Cost of one hour of play and its tier. The tier is decided in whole fen and
 * minutes so that exactly ¥2, ¥5 and ¥10 per hour land on the documented side.
 */
export function gameValue(game: GameView, targetLine: number = DEFAULT_TARGET_LINE): GameValue {
  const m = game.playtimeMinutes;
  const basis = priceBasis(game);
  if (!(m > 0)) return withTone('zero', basis, 0, 0, null, false);
  const hours = m / 60;
  const days = hours / 24;
  if (basis.price === null) return withTone('missing', basis, hours, days, null, false);
  if (m < 60) return withTone('sample', basis, hours, days, null, false);
  const fen = Math.max(0, Math.round(basis.price * 100));
  const minutes = Math.max(1, m);
  const a = fen * 60;
  const tone: ValueTone = a < 200 * minutes ? 'steal' : a <= 500 * minutes ? 'fair' : a <= 1000 * minutes ? 'loss' : 'disaster';
  const cost = (fen * 60) / (minutes * 100);
  const meets = a <= Math.max(0.01, targetLine) * minutes * 100;
  return withTone(tone, basis, hours, days, cost, meets);
}

/** Same figure as gameValue(game).cost, without building the whole value (sorts call it per game). */
export function costSortKey(game: GameView): number {
  const m = game.playtimeMinutes;
  if (!(m >= 60)) return Number.POSITIVE_INFINITY;
  const price = priceBasis(game).price;
  if (price === null) return Number.POSITIVE_INFINITY;
  const fen = Math.max(0, Math.round(price * 100));
  return (fen * 60) / (Math.max(1, m) * 100);
}

export interface PriceTotals {
  total: number;
  purchaseCount: number;
  currentCount: number;
  missingCount: number;
}

export function priceTotals(games: readonly GameView[]): PriceTotals {
  const totals: PriceTotals = { total: 0, purchaseCount: 0, currentCount: 0, missingCount: 0 };
  for (const game of games) {
    const basis = priceBasis(game);
    if (basis.price === null) {
      totals.missingCount += 1;
      continue;
    }
    totals.total += basis.price;
    if (basis.source === 'purchase') totals.purchaseCount += 1;
    else totals.currentCount += 1;
  }
  return totals;
}

export function isFreeGame(game: GameView): boolean {
  const paid = game.purchasePrice;
  if (typeof paid === 'number' && Number.isFinite(paid) && paid > 0) return false;
  if (game.isFree === true) return true;
  const current = game.currentPrice;
  if (!current) return false;
  const { initialPrice, finalPrice } = current;
  return (
    typeof initialPrice === 'number' &&
    typeof finalPrice === 'number' &&
    Number.isFinite(initialPrice) &&
    Number.isFinite(finalPrice) &&
    initialPrice <= 0 &&
    finalPrice <= 0
  );
}

// ---------------------------------------------------------------- ranking filter

export function defaultFilter(): RankingFilter {
  return { excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [] };
}

/** Reads a stored or typed filter defensively: the page never trusts its shape. */
export function normaliseFilter(filter: unknown): RankingFilter {
  if (filter === null || filter === undefined || typeof filter !== 'object') return defaultFilter();
  const raw = filter as { excludeFreeGames?: unknown; excludeNeverPlayed?: unknown; excludedAppIds?: unknown };
  const ids: number[] = [];
  if (Array.isArray(raw.excludedAppIds)) {
    const seen = new Set<number>();
    for (const entry of raw.excludedAppIds as unknown[]) {
      if (typeof entry !== 'number' || !Number.isInteger(entry) || entry <= 0 || entry > Number.MAX_SAFE_INTEGER) {
        continue;
      }
      if (seen.has(entry)) continue;
      seen.add(entry);
      ids.push(entry);
    }
  }
  return {
    excludeFreeGames: raw.excludeFreeGames !== false,
    excludeNeverPlayed: raw.excludeNeverPlayed === true,
    excludedAppIds: ids,
  };
}

export function applyFilter(games: readonly GameView[], filter: unknown): GameView[] {
  const f = normaliseFilter(filter);
  const excluded = new Set(f.excludedAppIds);
  return games.filter(
    (game) => !excluded.has(game.appId) && !(f.excludeFreeGames && isFreeGame(game)) && !(f.excludeNeverPlayed && game.playtimeMinutes === 0),
  );
}

export function filterSummary(filter: unknown): string[] {
  const f = normaliseFilter(filter);
  const parts: string[] = [];
  if (f.excludeFreeGames) parts.push('免费游戏');
  if (f.excludeNeverPlayed) parts.push('0 分钟游戏');
  if (f.excludedAppIds.length > 0) parts.push(`${f.excludedAppIds.length} 款手动排除`);
  return parts;
}

export function filterCount(filter: unknown): number {
  const f = normaliseFilter(filter);
  return (f.excludeFreeGames ? 1 : 0) + (f.excludeNeverPlayed ? 1 : 0) + f.excludedAppIds.length;
}

// ---------------------------------------------------------------- search

// zh-CN has no tailored case mapping, so the default Unicode lower-case mapping is
// the zh-CN one; toLowerCase gives it several times faster than toLocaleLowerCase.
function lower(text: string): string {
  return text.toLowerCase();
}

/** The name a player knows a game by: the Chinese one when the store gave it. */
export function displayName(game: Pick<GameView, 'name' | 'localizedName'>): string {
  const local = game.localizedName?.trim();
  return local ? local : game.name;
}

/** The English name as a quieter second line, or null when it would only repeat the first. */
export function secondaryName(game: Pick<GameView, 'name' | 'localizedName'>): string | null {
  const first = displayName(game);
  return first !== game.name && lower(first) !== lower(game.name.trim()) ? game.name : null;
}

interface SearchKeys {
  /** Both names, as search text. */
  names: string;
  /** The Chinese name still waits for the pinyin converter. */
  pinyinPending: boolean;
  /** Full pinyin and initials of the Chinese name, letters and digits only ("" when none). */
  pinyin: string;
  initials: string;
  /** Names, tags, developers and publishers in one text: a query may run from the name into the tags. */
  all: string;
}

const HAN = /\p{Script=Han}/u;
const NOT_ALNUM = /[^a-z0-9]/g;
const LATIN_KEY = /^[a-z0-9]+$/;
// Punctuation, symbols, spaces and invisible characters never decide whether a game is found.
const NOT_SEARCHED = /[\p{P}\p{S}\p{Z}\p{C}]/gu;
// The same, and the accents that the compatibility decomposition splits off their letters.
const NOT_SEARCHED_OR_MARK = /[\p{M}\p{P}\p{S}\p{Z}\p{C}]/gu;
// Printable ASCII (control characters are gone by then) and the CJK ideographs come out of
// the decomposition as they went in.
const UNDECOMPOSED = /^[ -\x7f\u3400-\u4dbf\u4e00-\u9fff]*$/;

/**
 * A text as search compares it: lower case, without punctuation, symbols, spaces or
 * accents, full-width letters and digits as plain ones. So "baldurs gate" finds
 * "Baldur's Gate 3", "sekiro shadows" finds "Sekiro: Shadows Die Twice", "黑神话悟空" finds
 * "黑神话：悟空" and "half life" finds "Half-Life". Names and queries go through the same
 * rule, and it works character by character, so a query that contains an earlier one
 * still finds only games the earlier one found.
 */
export function searchText(text: string): string {
  // Symbols go first: the decomposition would spell ™ as "TM".
  const kept = text.replace(NOT_SEARCHED, '');
  if (UNDECOMPOSED.test(kept)) return lower(kept);
  // A final sigma is lower-cased by its place in the word: make it one letter wherever it stands.
  return lower(kept.normalize('NFKD').replace(NOT_SEARCHED_OR_MARK, '')).replaceAll('ς', 'σ');
}

// Keys are built once per game object: a library keeps its objects until the next
// bootstrap, so pinyin is converted once per library, not on every key press.
const searchKeys = new WeakMap<GameView, SearchKeys>();

// The converter and its dictionary are half of the page's script, and no first screen needs
// them: they load as a chunk of their own once the page is up (loadPinyin).
let toSyllables: ((text: string) => string[]) | null = null;
let pinyinLoad: Promise<void> | null = null;
let pinyinGeneration = 0;

/** Loads the pinyin converter (once); search keys built before it gain pinyin when next used. */
export function loadPinyin(): Promise<void> {
  pinyinLoad ??= import('pinyin-pro').then(({ pinyin }) => {
    toSyllables = (text) => pinyin(text, { toneType: 'none', type: 'array', nonZh: 'consecutive', v: true });
    pinyinGeneration += 1;
  });
  return pinyinLoad;
}

/** Changes when searches may find more than before (the pinyin converter arrived). */
export function searchGeneration(): number {
  return pinyinGeneration;
}

function pinyinKeys(text: string): [string, string] {
  if (!HAN.test(text) || !toSyllables) return ['', ''];
  const syllables = toSyllables(text);
  let full = '';
  let initials = '';
  for (const s of syllables) {
    const key = lower(s).replace(NOT_ALNUM, '');
    full += key;
    // A run of letters or digits outside the Chinese characters ("3" in 博德之门3) counts whole.
    initials += HAN.test(s) || /^[a-z]+$/.test(key) ? key.slice(0, 1) : key;
  }
  return [full, initials];
}

function keysOf(game: GameView): SearchKeys {
  let keys = searchKeys.get(game);
  if (keys === undefined) {
    const local = game.localizedName?.trim() ?? '';
    const [full, initials] = pinyinKeys(local);
    const names = searchText(`${local} ${game.name}`);
    keys = {
      names,
      pinyinPending: toSyllables === null && HAN.test(local),
      pinyin: full,
      initials,
      // searchText drops the spaces between the fields, so the names' text is the start of this one.
      all: names + searchText([...game.genres, ...game.categories, ...game.developers, ...game.publishers].join(' ')),
    };
    searchKeys.set(game, keys);
  } else if (keys.pinyinPending && toSyllables !== null) {
    [keys.pinyin, keys.initials] = pinyinKeys(game.localizedName?.trim() ?? '');
    keys.pinyinPending = false;
  }
  return keys;
}

/** Builds the search keys of every game ahead of the first search (pinyin is the slow part). */
export function prepareSearch(games: readonly GameView[]): void {
  for (const game of games) keysOf(game);
}

const enum Match {
  None = 0,
  Name = 1,
  Other = 2,
}

function matchGame(game: GameView, q: string, compact: string): Match {
  const keys = keysOf(game);
  if (keys.names.includes(q)) return Match.Name;
  // Substrings, not prefixes, so that a longer query only ever finds fewer games.
  if (compact.length > 0 && (keys.pinyin.includes(compact) || keys.initials.includes(compact))) return Match.Name;
  if (keys.all.includes(q)) return Match.Other;
  return Match.None;
}

function prepareQuery(query: string): [string, string] {
  const q = searchText(query);
  // Pinyin is typed in Latin letters, with or without spaces or apostrophes between syllables.
  return [q, LATIN_KEY.test(q) ? q : ''];
}

/**
 * Every game the query finds, in the list's own order: what a list's search box shows,
 * so that the sort the user chose still holds. A query without a letter, digit or
 * character to look for (blank, or punctuation only) keeps the whole list.
 */
export function filterGames(games: readonly GameView[], query: string): GameView[] {
  const [q, compact] = prepareQuery(query);
  if (q.length === 0) return games.slice();
  return games.filter((game) => matchGame(game, q, compact) !== Match.None);
}

/** Orders found games for the global search: matches in a name first, then those in tags or makers; each group keeps the list's order. */
export function rankMatches(found: readonly GameView[], query: string): GameView[] {
  const [q, compact] = prepareQuery(query);
  if (q.length === 0) return found.slice();
  const names: GameView[] = [];
  const others: GameView[] = [];
  for (const game of found) (matchGame(game, q, compact) === Match.Name ? names : others).push(game);
  return names.length === 0 || others.length === 0 ? found.slice() : names.concat(others);
}

/** The global search: every game the query finds, best matches first. */
export function searchGames(games: readonly GameView[], query: string): GameView[] {
  return rankMatches(filterGames(games, query), query);
}

// ---------------------------------------------------------------- days

export const DAY_SECONDS = 86400;

export function daysSince(seconds: number | null | undefined, now: number): number | null {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return null;
  return Math.max(0, Math.floor((now - seconds) / DAY_SECONDS));
}

export function dustDays(game: GameView, now: number): number | null {
  return daysSince(game.lastPlayed, now);
}

function parseDateParts(text: string | null | undefined): [number, number, number] | null {
  if (typeof text !== 'string') return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1) return null;
  const lastDay = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > lastDay) return null;
  return [year, month, day];
}

/** Local midnight of a "YYYY-MM-DD" date in whole seconds, or null when it is not a date. */
export function localMidnight(text: string | null | undefined): number | null {
  const parts = parseDateParts(text);
  if (!parts) return null;
  const d = new Date(parts[0], parts[1] - 1, parts[2]);
  d.setFullYear(parts[0]);
  return Math.floor(d.getTime() / 1000);
}

/** UTC midnight of a "YYYY-MM-DD" date in whole seconds, or null when it is not a date. */
export function utcMidnight(text: string | null | undefined): number | null {
  const parts = parseDateParts(text);
  if (!parts) return null;
  const d = new Date(Date.UTC(parts[0], parts[1] - 1, parts[2]));
  d.setUTCFullYear(parts[0]);
  return Math.floor(d.getTime() / 1000);
}

export function acquiredMoment(game: GameView): number {
  return localMidnight(game.purchaseDate) ?? game.firstSeenAt;
}

export function daysSinceAcquired(game: GameView, now: number): number {
  return Math.max(0, Math.floor((now - acquiredMoment(game)) / DAY_SECONDS));
}

export function relativeDays(days: number | null | undefined): string {
  if (days === null || days === undefined || !Number.isFinite(days)) return '记录缺失';
  const d = Math.floor(days);
  if (d <= 0) return '今天';
  if (d === 1) return '昨天';
  if (d < 30) return `${d} 天前`;
  if (d < 365) return `${Math.floor(d / 30)} 个月前`;
  const years = Math.floor(d / 365);
  const months = Math.floor((d % 365) / 30);
  return months > 0 ? `${years} 年 ${months} 个月前` : `${years} 年前`;
}

export function dustText(game: GameView, now: number): string {
  if (!(game.playtimeMinutes > 0)) return '从未启动';
  return relativeDays(dustDays(game, now));
}

function hasPurchaseDate(game: GameView): game is GameView & { purchaseDate: string } {
  return typeof game.purchaseDate === 'string' && game.purchaseDate.length > 0;
}

export function acquiredText(game: GameView): string {
  if (hasPurchaseDate(game)) return game.purchaseDate.replaceAll('-', '.');
  return `${formatDate(game.firstSeenAt)} 首次收录`;
}

export function acquiredSourceNote(game: GameView): string {
  return hasPurchaseDate(game) ? '手动记录的购买日期' : 'Steam WebAPI 不提供购买日期，此处为首次收录时间';
}

// ---------------------------------------------------------------- sorts

const collator = new Intl.Collator('zh-CN');
const primaryCollator = new Intl.Collator('zh-CN', { sensitivity: 'base' });

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

// Characters that each make exactly one collation element of their own (no
// contraction with a neighbour, no expansion): ASCII letters, digits and the space,
// and the basic CJK block (whose elements never form a prefix of one another).
function isSimpleChar(code: number): boolean {
  return (
    code === 0x20 ||
    (code >= 0x30 && code <= 0x39) ||
    (code >= 0x41 && code <= 0x5a) ||
    (code >= 0x61 && code <= 0x7a) ||
    (code >= 0x4e00 && code <= 0x9fff)
  );
}

const SIMPLE_LIMIT = 0xa000;

/**
 * Stable sort in zh-CN collation order. Every simple character met at the start
 * of a name gets its primary rank; two names whose leading runs of simple
 * characters differ in rank before either run ends are ordered by that
 * difference, which is what the full comparison decides at primary strength.
 * Only the remaining pairs pay for a collator call, which on large libraries
 * cuts the collation work several times over.
 */
export function sortByCollation<T>(items: readonly T[], nameOf: (item: T) => string): T[] {
  const keyed = items.map((item) => ({ item, name: nameOf(item) }));
  const ranks = new Int32Array(SIMPLE_LIMIT);
  const seen: string[] = [];
  for (const { name } of keyed) {
    for (let i = 0; i < name.length; i++) {
      const code = name.charCodeAt(i);
      if (!isSimpleChar(code)) break;
      if (ranks[code] === 0) {
        ranks[code] = -1;
        seen.push(String.fromCharCode(code));
      }
    }
  }
  seen.sort(primaryCollator.compare);
  let rank = 1;
  for (let i = 0; i < seen.length; i++) {
    const current = seen[i] as string;
    if (i > 0 && primaryCollator.compare(seen[i - 1] as string, current) !== 0) rank += 1;
    ranks[current.charCodeAt(0)] = rank;
  }
  keyed.sort((x, y) => {
    const a = x.name;
    const b = y.name;
    const length = Math.min(a.length, b.length);
    for (let i = 0; i < length; i++) {
      const ca = a.charCodeAt(i);
      const cb = b.charCodeAt(i);
      const ra = ca < SIMPLE_LIMIT ? (ranks[ca] ?? 0) : 0;
      const rb = cb < SIMPLE_LIMIT ? (ranks[cb] ?? 0) : 0;
      if (ra <= 0 || rb <= 0) break;
      if (ra !== rb) return ra - rb;
    }
    return collator.compare(a, b);
  });
  return keyed.map((entry) => entry.item);
}

/** Sorts by precomputed keys; Array.prototype.sort is stable, so ties keep incoming order. */
function sortByKey<K>(games: readonly GameView[], key: (g: GameView) => K, compare: (a: K, b: K, ga: GameView, gb: GameView) => number): GameView[] {
  const decorated = games.map((game) => ({ game, key: key(game) }));
  decorated.sort((x, y) => compare(x.key, y.key, x.game, y.game));
  return decorated.map((entry) => entry.game);
}

export function sortByDust(games: readonly GameView[], now: number): GameView[] {
  return sortByKey(
    games,
    (g) => dustDays(g, now),
    (a, b, ga, gb) => {
      if (a !== null && b !== null) return b - a;
      if (a !== null) return -1;
      if (b !== null) return 1;
      return gb.playtimeMinutes - ga.playtimeMinutes;
    },
  );
}

export function sortByRecent(games: readonly GameView[]): GameView[] {
  return games.slice().sort((a, b) => b.lastPlayed - a.lastPlayed || b.playtime2weeksMinutes - a.playtime2weeksMinutes);
}

function acquiredSortKey(game: GameView): number {
  return utcMidnight(game.purchaseDate) ?? game.firstSeenAt;
}

export function sortByAcquiredOldest(games: readonly GameView[]): GameView[] {
  return sortByKey(games, acquiredSortKey, (a, b, ga, gb) => a - b || compareNames(ga.name, gb.name));
}

export function sortByAcquiredNewest(games: readonly GameView[]): GameView[] {
  return sortByKey(games, acquiredSortKey, (a, b) => b - a);
}

function finiteOr(value: number | null | undefined, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function sortByPurchasePrice(games: readonly GameView[]): GameView[] {
  return sortByKey(
    games,
    (g) => finiteOr(g.purchasePrice, 0),
    (a, b) => b - a,
  );
}

export function sortByBasisPrice(games: readonly GameView[]): GameView[] {
  return sortByKey(
    games,
    (g) => priceBasis(g).price ?? -1,
    (a, b) => b - a,
  );
}

export function sortByCost(games: readonly GameView[]): GameView[] {
  // Costed games sort by number; only the rest need the (much slower) collation.
  const costed: { game: GameView; key: number }[] = [];
  const uncosted: GameView[] = [];
  for (const game of games) {
    const key = costSortKey(game);
    if (key === Number.POSITIVE_INFINITY) uncosted.push(game);
    else costed.push({ game, key });
  }
  costed.sort((x, y) => x.key - y.key);
  return [...costed.map((entry) => entry.game), ...sortByCollation(uncosted, (g) => g.name)];
}

export function sortByHours(games: readonly GameView[]): GameView[] {
  return games.slice().sort((a, b) => b.playtimeMinutes - a.playtimeMinutes);
}

export function sortByTwoWeeks(games: readonly GameView[]): GameView[] {
  return games.slice().sort((a, b) => b.playtime2weeksMinutes - a.playtime2weeksMinutes);
}

/** By the name the page shows (the Chinese one when the store gave one), pinyin order for Chinese. */
export function sortByName(games: readonly GameView[]): GameView[] {
  return sortByCollation(games, displayName);
}

// ---------------------------------------------------------------- sums

export function purchaseSum(games: readonly GameView[]): number {
  let sum = 0;
  for (const game of games) sum += finiteOr(game.purchasePrice, 0);
  return sum;
}

export function totalMinutes(games: readonly GameView[]): number {
  let sum = 0;
  for (const game of games) sum += game.playtimeMinutes;
  return sum;
}

export function twoWeekMinutes(games: readonly GameView[]): number {
  let sum = 0;
  for (const game of games) sum += game.playtime2weeksMinutes;
  return sum;
}

export function clamp(value: number, low: number, high: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return low;
  return Math.min(high, Math.max(low, value));
}
