// The page's only road to the back end. Desktop mode calls the native commands;
// browser preview mode works on the bundled demo dataset.
import { LEAN_BOOTSTRAP_ARGS, createNativeBridge, hasNativeBridge } from './bridge';
import type { HostWindow, NativeBridge, WindowOp } from './bridge';
import { ApiError, toApiError } from './errors';
import { openExternalArgs, previewAddress } from './links';
import {
  PREVIEW_DATASET_URL,
  PREVIEW_MESSAGES,
  buildPreviewState,
  clearedPreviewState,
  demoModeError,
  prefsOf,
  readPrefs,
  savedPreviewSettings,
  withFilter,
  withGameDetails,
  writePrefs,
} from './preview';
import type { KeyValueStorage } from './preview';
import { normaliseFilter } from './value';
import type {
  BootstrapPayload,
  ConnectionTestResult,
  EnrichLibraryResult,
  EnrichProgress,
  EnrichResult,
  ExternalKind,
  GameRows,
  GameView,
  HistoryPoint,
  RankingFilter,
  SettingsInput,
  WindowAction,
  WireBootstrap,
} from './types';

export type PageMode = 'desktop' | 'preview';

export interface DataLayer {
  readonly mode: PageMode;
  /** The first screen's view: games may come without their histories and descriptions. */
  getBootstrap(): Promise<BootstrapPayload>;
  /** Histories of the named games, keyed by AppID. */
  getHistory(appIds: number[]): Promise<Record<string, HistoryPoint[]>>;
  /** Store descriptions of the named games, keyed by AppID. */
  getDescriptions(appIds: number[]): Promise<Record<string, string>>;
  loadDemo(): Promise<BootstrapPayload>;
  saveSettings(input: SettingsInput): Promise<BootstrapPayload>;
  testConnection(steamId: string, apiKey: string | null): Promise<ConnectionTestResult>;
  syncLibrary(): Promise<BootstrapPayload>;
  enrichGames(appIds: number[], onProgress?: (progress: EnrichProgress) => void): Promise<EnrichResult>;
  /** Works through every game that lacks store data; runs until done or cancelled. */
  enrichLibrary(onProgress?: (progress: EnrichProgress) => void): Promise<EnrichLibraryResult>;
  /** Asks a running whole-library run to stop; false when none was running. */
  cancelEnrichment(): Promise<boolean>;
  updateGameDetails(appId: number, purchasePrice: number | null, purchaseDate: string | null): Promise<BootstrapPayload>;
  saveRankingFilter(filter: RankingFilter): Promise<BootstrapPayload>;
  clearCache(): Promise<BootstrapPayload>;
  openExternal(kind: ExternalKind, game: Pick<GameView, 'appId' | 'name'> | null): Promise<void>;
  /** Returns the path (desktop) or file name (preview) written, or null when the user cancelled. */
  exportCsv(csv: string, fileName: string): Promise<string | null>;
  openDataFolder(): Promise<void>;
  windowControl(action: WindowAction): Promise<void>;
}

const BOM = '\uFEFF';

function withNormalisedFilter(payload: BootstrapPayload): BootstrapPayload {
  return { ...payload, rankingFilter: normaliseFilter(payload.rankingFilter) };
}

const TEXT_LIST_COLUMNS = new Set(['genres', 'categories', 'developers', 'publishers']);

/** The games back as objects: each row's values, unpacked, under the column names. */
export function gamesFromRows(table: GameRows): GameView[] {
  // Plain loops: this runs over every game before the first screen.
  const { columns, rows, texts, cover } = table;
  const isList = columns.map((c) => TEXT_LIST_COLUMNS.has(c));
  const price = columns.indexOf('currentPrice');
  const image = columns.indexOf('imageUrl');
  const id = columns.indexOf('appId');
  const games: GameView[] = [];
  for (const row of rows) {
    const game: Record<string, unknown> = {};
    for (let k = 0; k < columns.length; k++) {
      let value = row[k];
      if (isList[k]) {
        const indices = value as number[];
        const list = new Array<string>(indices.length);
        for (let j = 0; j < indices.length; j++) list[j] = texts[indices[j] as number] as string;
        value = list;
      } else if (k === price && Array.isArray(value)) {
        value = { finalPrice: value[0], initialPrice: value[1], discountPercent: value[2], currency: value[3], fetchedAt: value[4] };
      } else if (k === image && value === null) {
        value = `${cover[0]}${row[id] as number}${cover[1]}`;
      }
      game[columns[k] as string] = value;
    }
    games.push(game as unknown as GameView);
  }
  return games;
}

export function fromWire(payload: WireBootstrap): BootstrapPayload {
  const { games } = payload;
  return Array.isArray(games) ? { ...payload, games } : { ...payload, games: gamesFromRows(games) };
}

async function guarded<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (failure) {
    throw toApiError(failure);
  }
}

const WINDOW_OPS: Record<WindowAction, WindowOp> = {
  minimize: 'minimize',
  maximize: 'toggleMaximize',
  close: 'close',
  startDrag: 'startDrag',
};

export function createDesktopDataLayer(bridge: NativeBridge): DataLayer {
  return {
    mode: 'desktop',
    // The window prepares this very question while the page loads.
    getBootstrap: () => guarded(async () => withNormalisedFilter(fromWire(await bridge.invoke('get_bootstrap', LEAN_BOOTSTRAP_ARGS)))),
    getHistory: (appIds) => guarded(() => bridge.invoke('get_history', { appIds })),
    getDescriptions: (appIds) => guarded(() => bridge.invoke('get_descriptions', { appIds })),
    loadDemo: () => guarded(async () => withNormalisedFilter(await bridge.invoke('load_demo', null))),
    saveSettings: (input) => guarded(() => bridge.invoke('save_settings', { input })),
    testConnection: (steamId, apiKey) =>
      guarded(() => bridge.invoke('test_connection', { steamId, apiKey: apiKey !== null && apiKey.length > 0 ? apiKey : null })),
    syncLibrary: () => guarded(() => bridge.invoke('sync_library', null)),
    enrichGames: (appIds, onProgress) =>
      guarded(async () => {
        const unsubscribe = onProgress ? bridge.subscribe('enrich-progress', (payload) => onProgress(payload as EnrichProgress)) : null;
        try {
          return await bridge.invoke('enrich_games', { appIds, force: false });
        } finally {
          unsubscribe?.();
        }
      }),
    enrichLibrary: (onProgress) =>
      guarded(async () => {
        const unsubscribe = onProgress ? bridge.subscribe('enrich-progress', (payload) => onProgress(payload as EnrichProgress)) : null;
        try {
          return await bridge.invoke('enrich_library', { force: false });
        } finally {
          unsubscribe?.();
        }
      }),
    cancelEnrichment: () => guarded(async () => (await bridge.invoke('cancel_enrichment', {})).cancelled === true),
    updateGameDetails: (appId, purchasePrice, purchaseDate) =>
      guarded(() => bridge.invoke('update_game_details', { appId, purchasePrice, purchaseDate })),
    saveRankingFilter: (filter) => guarded(() => bridge.invoke('save_ranking_filter', { input: normaliseFilter(filter) })),
    clearCache: () => guarded(() => bridge.invoke('clear_cache', null)),
    openExternal: (kind, game) =>
      guarded(async () => {
        await bridge.invoke('open_external', openExternalArgs(kind, game));
      }),
    exportCsv: (csv, fileName) =>
      guarded(async () => {
        const path = await bridge.saveDialog(fileName);
        if (path === null) return null;
        return bridge.invoke('export_csv', { path, contents: BOM + csv });
      }),
    openDataFolder: () =>
      guarded(async () => {
        await bridge.invoke('open_data_folder', null);
      }),
    windowControl: async (action) => {
      try {
        await bridge.windowOp(WINDOW_OPS[action]);
      } catch {
        // Window controls have nothing useful to report.
      }
    },
  };
}

export interface PreviewEnvironment {
  fetchDataset(): Promise<unknown>;
  storage: KeyValueStorage | null;
  openWindow(url: string): void;
  download(fileName: string, contents: string, mediaType: string): void;
  nowSeconds(): number;
}

export function createPreviewDataLayer(env: PreviewEnvironment): DataLayer {
  let dataset: BootstrapPayload | null = null;
  let state: BootstrapPayload | null = null;

  async function current(): Promise<BootstrapPayload> {
    if (state) return state;
    if (!dataset) dataset = (await env.fetchDataset()) as BootstrapPayload;
    state = buildPreviewState(dataset, readPrefs(env.storage));
    return state;
  }

  async function replace(change: (s: BootstrapPayload) => BootstrapPayload): Promise<BootstrapPayload> {
    state = change(await current());
    return state;
  }

  return {
    mode: 'preview',
    getBootstrap: () => guarded(current),
    getHistory: (appIds) =>
      guarded(async () => {
        const wanted = new Set(appIds);
        return Object.fromEntries((await current()).games.filter((g) => wanted.has(g.appId)).map((g) => [String(g.appId), g.history]));
      }),
    getDescriptions: (appIds) =>
      guarded(async () => {
        const wanted = new Set(appIds);
        return Object.fromEntries((await current()).games.filter((g) => wanted.has(g.appId)).map((g) => [String(g.appId), g.shortDescription]));
      }),
    loadDemo: () =>
      guarded(() => {
        dataset = null;
        state = null;
        return current();
      }),
    saveSettings: (input) =>
      guarded(async () => {
        const next = await replace((s) => savedPreviewSettings(s, input));
        writePrefs(env.storage, prefsOf(next));
        return next;
      }),
    testConnection: () => Promise.reject(demoModeError(PREVIEW_MESSAGES.testConnection)),
    syncLibrary: () => Promise.reject(demoModeError(PREVIEW_MESSAGES.sync)),
    enrichGames: () => Promise.reject(demoModeError(PREVIEW_MESSAGES.enrich)),
    enrichLibrary: () => Promise.reject(demoModeError(PREVIEW_MESSAGES.enrich)),
    cancelEnrichment: () => Promise.resolve(false),
    updateGameDetails: (appId, price, date) => guarded(() => replace((s) => withGameDetails(s, appId, price, date))),
    saveRankingFilter: (filter) => guarded(() => replace((s) => withFilter(s, filter))),
    clearCache: () => guarded(() => replace((s) => clearedPreviewState(s, env.nowSeconds()))),
    openExternal: (kind, game) =>
      guarded(async () => {
        env.openWindow(previewAddress(kind, game));
      }),
    exportCsv: (csv, fileName) =>
      guarded(async () => {
        env.download(fileName, BOM + csv, 'text/csv;charset=utf-8');
        return fileName;
      }),
    openDataFolder: async () => {},
    windowControl: async () => {},
  };
}

/** Browser implementations of the preview's outside world. */
export function browserPreviewEnvironment(): PreviewEnvironment {
  let storage: KeyValueStorage | null;
  try {
    storage = window.localStorage;
  } catch {
    // Storage can be blocked outright (privacy settings); the preview then keeps nothing.
    storage = null;
  }
  return {
    async fetchDataset() {
      let response: Response;
      try {
        response = await fetch(PREVIEW_DATASET_URL, { cache: 'no-store' });
      } catch {
        throw new ApiError(PREVIEW_MESSAGES.demoMissing, 'DEMO_MISSING');
      }
      if (!response.ok) throw new ApiError(PREVIEW_MESSAGES.demoMissing, 'DEMO_MISSING');
      try {
        return (await response.json()) as unknown;
      } catch {
        throw new ApiError(PREVIEW_MESSAGES.demoMissing, 'DEMO_MISSING');
      }
    },
    storage,
    openWindow(url) {
      window.open(url, '_blank', 'noopener,noreferrer');
    },
    download(fileName, contents, mediaType) {
      const blob = new Blob([contents], { type: mediaType });
      const href = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = href;
      link.download = fileName;
      link.rel = 'noopener';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(href), 0);
    },
    nowSeconds: () => Math.floor(Date.now() / 1000),
  };
}

/** Decides the page mode once, at start, and wires the matching data layer. */
export function createDataLayer(host: HostWindow = window as unknown as HostWindow): DataLayer {
  if (hasNativeBridge(host)) return createDesktopDataLayer(createNativeBridge(host));
  return createPreviewDataLayer(browserPreviewEnvironment());
}
