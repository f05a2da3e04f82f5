// Browser preview: the page opened without the native window works on an
// in-memory copy of the bundled demo dataset and refuses everything that needs
// Steam, the data file or the file system.
import { ApiError } from './errors';
import { previewAddress } from './links';
import { clamp, normaliseFilter } from './value';
import { ACCENTS, THEMES } from './types';
import type { BootstrapPayload, RankingFilter, SettingsInput, TitleLibrary, TitleReport } from './types';

export const PREVIEW_PREFS_KEY = 'kelvora-preview-prefs';
export const PREVIEW_DATASET_URL = '/demo-bootstrap.json';
export const PREVIEW_CLEARED_PATH = '浏览器预览：清理只作用于当前内存';

export const PREVIEW_MESSAGES = {
  demoMissing: '没有找到演示数据，请通过桌面端启动或重新构建前端。',
  testConnection: '浏览器预览无法访问 Steam Web API。请在桌面端填写凭据后测试。',
  sync: '浏览器预览无法连接 Steam。请运行桌面端同步你的真实游戏库。',
  enrich: '演示数据已完整，无需补全。真实数据请在桌面端操作。',
} as const;

export interface PreviewPrefs {
  theme?: unknown;
  accent?: unknown;
  valueThreshold?: unknown;
  proxyUrl?: unknown;
  autoEnrich?: unknown;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readPrefs(storage: KeyValueStorage | null): PreviewPrefs {
  try {
    const text = storage?.getItem(PREVIEW_PREFS_KEY);
    if (!text) return {};
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as PreviewPrefs) : {};
  } catch {
    return {};
  }
}

export function writePrefs(storage: KeyValueStorage | null, prefs: PreviewPrefs): void {
  try {
    storage?.setItem(PREVIEW_PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // Storage may be full or disabled; the preview simply forgets.
  }
}

function clampThreshold(value: unknown): number {
  return clamp(typeof value === 'number' ? value : Number.NaN, 0.1, 4.99);
}

/** Deep copy of the dataset with the stored display preferences laid over it. */
export function buildPreviewState(dataset: BootstrapPayload, prefs: PreviewPrefs): BootstrapPayload {
  const state = structuredClone(dataset);
  state.rankingFilter = normaliseFilter(state.rankingFilter);
  const s = state.settings;
  if (typeof prefs.theme === 'string' && (THEMES as readonly string[]).includes(prefs.theme)) s.theme = prefs.theme;
  if (typeof prefs.accent === 'string' && (ACCENTS as readonly string[]).includes(prefs.accent)) s.accent = prefs.accent;
  s.valueThreshold = clampThreshold(prefs.valueThreshold !== undefined ? prefs.valueThreshold : s.valueThreshold);
  if (prefs.proxyUrl !== undefined && typeof prefs.proxyUrl === 'string') s.proxyUrl = prefs.proxyUrl;
  if (prefs.autoEnrich !== undefined && typeof prefs.autoEnrich === 'boolean') s.autoEnrich = prefs.autoEnrich;
  return state;
}

export function emptyTitleReport(library: TitleLibrary, now: number): TitleReport {
  const categories = new Map(library.categories.map((c) => [c.id, c]));
  return {
    primary: null,
    secondary: [],
    categories: [],
    allTitles: library.titles.map((t) => {
      const category = categories.get(t.category);
      return {
        id: t.id,
        category: t.category,
        categoryLabel: category ? category.label : '',
        accent: category ? category.accent : '#BDBDBD',
        name: t.name,
        description: t.description,
        tier: t.tier,
        unlocked: false,
        active: false,
        minutes: 0,
        share: 0,
      };
    }),
    coverage: 0,
    zeroRatio: 0,
    zeroGames: 0,
    playedGames: 0,
    totalMinutes: 0,
    summary: '同步游戏库后，这里会生成你的专属称号。',
    generatedAt: now,
  };
}

/**
 * The demo with its library emptied, in memory. The desktop window's demo keeps its own
 * data-path line and the real file's size: nothing on disk changed.
 */
export function clearedPreviewState(state: BootstrapPayload, now: number, kept?: { dataPath: string; dataBytes: number }): BootstrapPayload {
  const next = structuredClone(state);
  next.games = [];
  next.rankingFilter = { ...normaliseFilter(next.rankingFilter), excludedAppIds: [] };
  next.profile = null;
  next.sync = null;
  next.titles = emptyTitleReport(next.titleLibrary, now);
  next.cacheStats = { gameCount: 0, metadataCount: 0, priceCount: 0, historyPoints: 0, dataBytes: kept?.dataBytes ?? 0 };
  next.settings.lastSyncAt = null;
  next.dataPath = kept?.dataPath ?? PREVIEW_CLEARED_PATH;
  next.demoMode = true;
  return next;
}

export function savedPreviewSettings(state: BootstrapPayload, input: SettingsInput): BootstrapPayload {
  const next = structuredClone(state);
  next.settings = {
    ...next.settings,
    steamId: input.steamId,
    theme: input.theme,
    accent: input.accent,
    valueThreshold: clampThreshold(input.valueThreshold),
    proxyUrl: input.proxyUrl,
    autoEnrich: input.autoEnrich,
    hasApiKey: false,
  };
  return next;
}

export function prefsOf(state: BootstrapPayload): PreviewPrefs {
  const s = state.settings;
  return {
    theme: s.theme,
    accent: s.accent,
    valueThreshold: s.valueThreshold,
    proxyUrl: s.proxyUrl,
    autoEnrich: s.autoEnrich,
  };
}

export function withGameDetails(state: BootstrapPayload, appId: number, purchasePrice: number | null, purchaseDate: string | null): BootstrapPayload {
  const next = structuredClone(state);
  const game = next.games.find((g) => g.appId === appId);
  if (game) {
    game.purchasePrice = purchasePrice;
    game.purchaseDate = purchaseDate;
  }
  return next;
}

export function withFilter(state: BootstrapPayload, filter: RankingFilter): BootstrapPayload {
  const next = structuredClone(state);
  next.rankingFilter = normaliseFilter(filter);
  return next;
}

export { previewAddress };

export function demoModeError(message: string): ApiError {
  return new ApiError(message, 'DEMO_MODE');
}
