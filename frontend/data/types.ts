// Shapes of the JSON the back end sends. Field names and nullability mirror the
// wire format exactly: every field is always present, absent values are null.

export type Theme = 'system' | 'light' | 'dark';
export type Accent = 'violet' | 'brass' | 'forest' | 'wine' | 'ink';

export const THEMES: readonly Theme[] = ['system', 'light', 'dark'];
export const ACCENTS: readonly Accent[] = ['violet', 'brass', 'forest', 'wine', 'ink'];

export interface PriceSnapshot {
  finalPrice: number | null;
  initialPrice: number | null;
  discountPercent: number;
  currency: string;
  fetchedAt: number;
}

export interface HistoryPoint {
  ts: number;
  minutes: number;
}

export interface GameView {
  appId: number;
  name: string;
  /** The store's Simplified Chinese name; null (or absent, from an older back end) when none. */
  localizedName?: string | null;
  playtimeMinutes: number;
  playtime2weeksMinutes: number;
  /** 0 means never played. */
  lastPlayed: number;
  firstSeenAt: number;
  imageUrl: string;
  purchasePrice: number | null;
  /** "YYYY-MM-DD" */
  purchaseDate: string | null;
  currentPrice: PriceSnapshot | null;
  genres: string[];
  categories: string[];
  shortDescription: string;
  releaseDate: string;
  developers: string[];
  publishers: string[];
  metadataUpdatedAt: number | null;
  history: HistoryPoint[];
  isFree: boolean;
}

export interface SettingsView {
  steamId: string;
  hasApiKey: boolean;
  /** A key is saved but cannot be opened now (locked or absent keyring); older back ends omit it. */
  apiKeyUnavailable?: boolean;
  /** Kept as text: an older or hand-edited store may hold anything. */
  theme: Theme | string;
  accent: Accent | string;
  valueThreshold: number;
  proxyUrl: string;
  autoEnrich: boolean;
  lastSyncAt: number | null;
}

export interface RankingFilter {
  excludeFreeGames: boolean;
  excludeNeverPlayed: boolean;
  excludedAppIds: number[];
}

export interface PlayerProfile {
  steamId: string;
  personaName: string;
  avatarUrl: string;
  profileUrl: string;
}

export interface SyncMeta {
  syncedAt: number;
  gameCount: number;
  source: string;
  durationMs: number;
}

export interface TitleCard {
  id: string;
  category: string;
  categoryLabel: string;
  accent: string;
  name: string;
  description: string;
  minutes: number;
  share: number;
}

export interface CategoryShare {
  id: string;
  label: string;
  accent: string;
  minutes: number;
  share: number;
}

export interface TitleStatus {
  id: string;
  category: string;
  categoryLabel: string;
  accent: string;
  name: string;
  description: string;
  tier: number;
  unlocked: boolean;
  active: boolean;
  minutes: number;
  share: number;
}

export interface TitleReport {
  primary: TitleCard | null;
  secondary: TitleCard[];
  categories: CategoryShare[];
  allTitles: TitleStatus[];
  coverage: number;
  zeroRatio: number;
  zeroGames: number;
  playedGames: number;
  totalMinutes: number;
  summary: string;
  generatedAt: number;
}

export interface TitleCategoryDef {
  id: string;
  label: string;
  accent: string;
}

export interface TitleDef {
  id: string;
  category: string;
  name: string;
  description: string;
  tier: number;
}

export interface TitleLibrary {
  version: number;
  categories: TitleCategoryDef[];
  titles: TitleDef[];
}

export interface CacheStats {
  gameCount: number;
  metadataCount: number;
  priceCount: number;
  historyPoints: number;
  dataBytes: number;
}

export interface BootstrapPayload {
  settings: SettingsView;
  games: GameView[];
  rankingFilter: RankingFilter;
  profile: PlayerProfile | null;
  sync: SyncMeta | null;
  titles: TitleReport;
  titleLibrary: TitleLibrary;
  cacheStats: CacheStats;
  dataPath: string;
  demoMode: boolean;
  appVersion: string;
  /** Absent in older payloads and in preview mode. */
  enrichment?: EnrichmentStatus;
  /** Set when the games came without their histories (see data/history.ts). */
  historyOmitted?: boolean;
  /** Set when the games came without their store descriptions (see data/descriptions.ts). */
  descriptionsOmitted?: boolean;
}

/**
 * A bootstrap's games packed as the back end sends a big library: one row of values per
 * game, in the order of `columns`, as in a GameView except that the text lists (genres,
 * categories, developers, publishers) hold indices into `texts`, the current price is
 * `[finalPrice, initialPrice, discountPercent, currency, fetchedAt]`, and a null
 * `imageUrl` stands for `cover[0] + appId + cover[1]`.
 */
export interface GameRows {
  columns: string[];
  rows: unknown[][];
  texts: string[];
  cover: [string, string];
}

/** The bootstrap as the back end may send it: the games as objects or as rows. */
export type WireBootstrap = Omit<BootstrapPayload, 'games'> & { games: GameView[] | GameRows };

export interface SettingsInput {
  steamId: string;
  apiKey: string | null;
  clearApiKey: boolean;
  theme: string;
  accent: string;
  valueThreshold: number;
  proxyUrl: string;
  autoEnrich: boolean;
}

export interface ConnectionTestResult {
  profile: PlayerProfile;
  gameCount: number;
}

export interface EnrichProgress {
  done: number;
  total: number;
  appId: number;
  name: string;
  ok: boolean;
  /** Whole-library runs only: estimated seconds left. */
  etaSeconds?: number;
}

export interface EnrichResult {
  updated: number;
  failed: number;
  games: GameView[];
  titles: TitleReport;
  coverage: number;
  errors: string[];
}

/** A whole-library run's result: the batch result, then how the run ended. */
export interface EnrichLibraryResult extends EnrichResult {
  cancelled: boolean;
  remaining: number;
}

/** Where whole-library enrichment stands. */
export interface EnrichmentStatus {
  running: boolean;
  /** The last run was cut off by the program ending, not finished or cancelled. */
  interrupted: boolean;
  /** Games a run would fetch now. */
  remaining: number;
}

export type ExternalKind = 'apikey' | 'store' | 'guide' | 'tieba';

export type WindowAction = 'minimize' | 'maximize' | 'close' | 'startDrag';
