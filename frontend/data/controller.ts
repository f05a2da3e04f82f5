// The application controller: one state record the page is drawn from, and the
// user-level flows that change it. No React here; the hook in useController.ts
// binds it to components.
import type { DataLayer, PageMode } from './api';
import { buildCsv, csvFileName } from './csv';
import type { ExportLabel } from './csv';
import {
  ENRICHMENT_MESSAGES,
  REFRESH_EVERY_GAMES,
  STARTING_RUN,
  isConnectionFailure,
  outcomeToast,
  remainingOf,
  withProgress,
  withRefreshedFigures,
} from './enrichment';
import type { LibraryRun, ResumeReason } from './enrichment';
import { toApiError } from './errors';
import { DescriptionCache } from './descriptions';
import { HistoryCache } from './history';
import type { ApiError } from './errors';
import { fixedDecimals } from './format';
import { PREVIEW_MESSAGES, clearedPreviewState, withGameDetails } from './preview';
import type { WhenQuiet } from './quiet';
import { clamp, DEFAULT_TARGET_LINE, normaliseFilter } from './value';
import type {
  BootstrapPayload,
  EnrichProgress,
  EnrichResult,
  ExternalKind,
  GameView,
  RankingFilter,
  SettingsInput,
  SettingsView,
  WindowAction,
} from './types';

export type ViewId = 'backlog' | 'dust' | 'recent' | 'value' | 'guides' | 'titles';
export const VIEW_IDS: readonly ViewId[] = ['backlog', 'dust', 'recent', 'value', 'guides', 'titles'];

export type ToastTone = 'success' | 'error' | 'info';

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
}

export interface Confirmation {
  title: string;
  message: string;
  confirmLabel: string;
  tone: 'primary' | 'danger';
  action: () => Promise<void>;
}

export interface AppState {
  readonly mode: PageMode;
  readonly bootstrap: BootstrapPayload | null;
  /**
   * The settings in the data file, as the back end last reported them (desktop window only).
   * While the demo is shown they are what the settings panel edits.
   */
  readonly storedSettings: SettingsView | null;
  readonly loading: boolean;
  readonly loadError: string | null;
  readonly currentView: ViewId;
  readonly searchOpen: boolean;
  readonly settingsOpen: boolean;
  readonly filterDialogOpen: boolean;
  readonly detailGame: number | null;
  readonly syncing: boolean;
  readonly enriching: boolean;
  readonly enrichStatus: string | null;
  /** The whole-library run the page is waiting on, or null. */
  readonly libraryRun: LibraryRun | null;
  /**
   * Why the page offers to continue the whole-library run: it was cut off (a kill or a
   * crash), or it paused because the network failed; null when nothing is offered.
   */
  readonly resumeOffer: ResumeReason | null;
  readonly toasts: readonly Toast[];
  readonly pendingConfirmation: Confirmation | null;
  readonly confirmationBusy: boolean;
  /** "Now" for every day count, in whole seconds. */
  readonly pageClock: number;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface ControllerOptions {
  /** Wall clock in milliseconds. */
  now?: () => number;
  timers?: Timers;
  /** Scrolls the main scroll area back to its top. */
  scrollMainToTop?: () => void;
  /** Writes the accent the page is drawn in (data-accent on the root element). */
  applyAccent?: (accent: string) => void;
  /** Holds back work that takes the main thread until the user pauses; at once when omitted. */
  whenQuiet?: WhenQuiet;
}

export const TOAST_LIMIT = 4;
export const TOAST_LIFETIME_MS = 4200;
export const PAGE_CLOCK_INTERVAL_MS = 60_000;
export const AUTO_ENRICH_DELAY_MS = 260;
export const THRESHOLD_SAVE_DELAY_MS = 450;
export const ENRICH_BATCH = 30;

export const MESSAGES = {
  syncNeedsCredentials: '先填写 Steam64ID 与 Web API Key，再同步游戏库。',
  enrichPreview: '浏览器预览无法请求 Steam 商店接口。',
  enrichAllComplete: '所有游戏的商店标签和当前发售价都已补全。',
  thresholdNotSaved: '目标线没有保存：',
  settingsSavedDemo: '演示设置已更新。',
  settingsSaved: '设置已保存到本机。',
  detailsSaved: '入手信息已保存到本机。',
  filterDemo: '演示模式：排行筛选只在本次预览生效。',
  filterSaved: '排行筛选已保存到本机。',
  exportEmpty: '这个清单还是空的，没有可导出的内容。',
  exportDone: 'CSV 已导出。',
  clearTitle: '清除本地缓存？',
  clearMessage: '游戏库、商店标签、价格、历史快照、手动入手信息和排行排除名单都会被删除。主题、API Key 与代理设置会保留。这个操作无法撤销。',
  clearConfirm: '确认清除',
  cleared: '本地缓存已清除。',
  demoLoaded: '已载入演示数据，不会写入真实缓存。',
  leaveDemoPreview: '浏览器预览没有真实游戏库，请运行桌面端退出演示。',
  leftDemo: '已退出演示，回到本地真实数据。',
  dataFolderPreview: '浏览器预览没有本地数据目录。',
  settingsSavedBesideDemo: '设置已保存到本机，演示数据保持不变。',
  detailsDemo: '演示模式：入手信息只在本次演示中生效，不会写入本机。',
  clearDemoTitle: '清除演示数据？',
  clearDemoMessage: '只清空本次演示在内存中的数据，本机的游戏库、缓存和设置都不会改动。退出演示即可回到真实数据。',
  clearedDemo: '演示模式：已清空本次演示的数据，本机缓存没有改动。',
  enrichDemo: '演示数据已完整，不会请求 Steam 商店；退出演示后再补全你的游戏库。',
} as const;

/** The demo drawn in the user's own theme and accent: appearance is the user's, not the demo's. */
export function withUserLooks(demo: BootstrapPayload, stored: SettingsView | null): BootstrapPayload {
  if (!stored) return demo;
  return { ...demo, settings: { ...demo.settings, theme: stored.theme, accent: stored.accent } };
}

/** The settings the settings panel edits: the stored ones, also while the desktop window shows the demo. */
export function selectEditableSettings(state: AppState): SettingsView | null {
  const bootstrap = state.bootstrap;
  if (!bootstrap) return null;
  if (state.mode === 'desktop' && bootstrap.demoMode) return state.storedSettings;
  return bootstrap.settings;
}

/** Games that still lack store data, in library order. */
export function enrichCandidates(games: readonly GameView[]): GameView[] {
  return games.filter(
    (g) =>
      g.metadataUpdatedAt === null ||
      g.metadataUpdatedAt === undefined ||
      g.metadataUpdatedAt === 0 ||
      g.currentPrice === null ||
      g.currentPrice === undefined ||
      (g.genres.length === 0 && g.categories.length === 0),
  );
}

/** Lays an enrichment result over the bootstrap current when it arrives. */
export function mergeEnrichResult(bootstrap: BootstrapPayload, result: EnrichResult): BootstrapPayload {
  const metadataCount = result.games.filter((g) => typeof g.metadataUpdatedAt === 'number' && g.metadataUpdatedAt > 0).length;
  return {
    ...bootstrap,
    games: result.games,
    titles: { ...result.titles, coverage: result.coverage },
    cacheStats: { ...bootstrap.cacheStats, metadataCount },
    // The result's games carry their histories and descriptions.
    historyOmitted: false,
    descriptionsOmitted: false,
  };
}

/** Target line as the slider sets it: two decimals, within 0.1 … 4.99. */
export function normaliseThreshold(value: number): number {
  return clamp(Math.round(value * 100) / 100, 0.1, 4.99);
}

const defaultTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface AppActions {
  navigate(view: ViewId): void;
  sync(): Promise<void>;
  /** Starts enrichment over the given bootstrap (the current one when omitted). */
  enrich(from?: BootstrapPayload | null): Promise<void>;
  /** Starts enriching every game that lacks store data; resolves when the run ends. */
  enrichLibrary(): Promise<void>;
  cancelEnrichment(): Promise<void>;
  dismissResumeOffer(): void;
  changeThreshold(value: number): void;
  /** Rejects with the ApiError for the settings panel to show. */
  saveSettings(input: SettingsInput): Promise<void>;
  /** Resolves with the success line; rejects with the ApiError. */
  testConnection(steamId: string, apiKey: string | null): Promise<string>;
  /** Rejects with the ApiError for the details editor to show. */
  saveGameDetails(appId: number, purchasePrice: number | null, purchaseDate: string | null): Promise<void>;
  /** Rejects with the ApiError (also shown as a toast); the dialog stays open. */
  saveRankingFilter(filter: RankingFilter): Promise<void>;
  openExternal(kind: ExternalKind, game: Pick<GameView, 'appId' | 'name'> | null): Promise<void>;
  exportList(games: readonly GameView[], label: ExportLabel): Promise<void>;
  requestClearCache(): void;
  confirm(): Promise<void>;
  cancelConfirmation(): void;
  loadDemo(): Promise<void>;
  leaveDemo(): Promise<void>;
  openDataFolder(): Promise<void>;
  openSettings(): void;
  closeSettings(): void;
  /** Live accent preview from the settings panel; undone by closeSettings. */
  previewAccent(accent: string): void;
  openSearch(): void;
  closeSearch(): void;
  openFilterDialog(): void;
  closeFilterDialog(): void;
  openDetails(appId: number): void;
  closeDetails(): void;
  pushToast(message: string, tone?: ToastTone): void;
  dismissToast(id: number): void;
  windowControl(action: WindowAction): void;
}

export class AppController {
  private state: AppState;
  private readonly listeners = new Set<() => void>();
  private readonly api: DataLayer;
  private readonly now: () => number;
  private readonly timers: Timers;
  private readonly scrollMainToTop: () => void;
  private readonly applyAccent: (accent: string) => void;
  /** Histories the shown bootstrap left out, fetched as sparklines are drawn. */
  readonly histories: HistoryCache;
  /** Store descriptions the shown bootstrap left out, fetched as details open. */
  readonly descriptions: DescriptionCache;

  private toastCounter = 0;
  private enrichGuard = false;
  private runDoneAtRefresh = 0;
  private refreshSeq = 0;
  private refreshStage: 'idle' | 'waiting' | 'reading' = 'idle';
  private refreshAgain = false;
  private cancelQuietWait: (() => void) | null = null;
  private readonly whenQuiet: WhenQuiet;
  private thresholdTimer: unknown = null;
  private clockTimer: unknown = null;
  private readonly pendingTimers = new Set<unknown>();
  private generation = 0;
  private early: Promise<BootstrapPayload> | null = null;
  private users = 0;

  readonly actions: AppActions;

  constructor(api: DataLayer, options: ControllerOptions = {}) {
    this.api = api;
    this.histories = new HistoryCache((appIds) => this.api.getHistory(appIds));
    this.descriptions = new DescriptionCache((appIds) => this.api.getDescriptions(appIds));
    this.now = options.now ?? (() => Date.now());
    this.timers = options.timers ?? defaultTimers;
    this.scrollMainToTop = options.scrollMainToTop ?? (() => {});
    this.applyAccent = options.applyAccent ?? (() => {});
    this.whenQuiet =
      options.whenQuiet ??
      ((fn) => {
        fn();
        return () => {};
      });
    this.state = {
      mode: api.mode,
      bootstrap: null,
      storedSettings: null,
      loading: true,
      loadError: null,
      currentView: 'backlog',
      searchOpen: false,
      settingsOpen: false,
      filterDialogOpen: false,
      detailGame: null,
      syncing: false,
      enriching: false,
      enrichStatus: null,
      libraryRun: null,
      resumeOffer: null,
      toasts: [],
      pendingConfirmation: null,
      confirmationBusy: false,
      pageClock: Math.floor(this.now() / 1000),
    };
    this.actions = {
      navigate: (view) => this.navigate(view),
      sync: () => this.sync(),
      enrich: (from) => this.enrich(from === undefined ? this.state.bootstrap : from),
      enrichLibrary: () => this.enrichLibrary(this.state.bootstrap),
      cancelEnrichment: () => this.cancelEnrichment(),
      dismissResumeOffer: () => this.set({ resumeOffer: null }),
      changeThreshold: (value) => this.changeThreshold(value),
      saveSettings: (input) => this.saveSettings(input),
      testConnection: (steamId, apiKey) => this.testConnection(steamId, apiKey),
      saveGameDetails: (appId, price, date) => this.saveGameDetails(appId, price, date),
      saveRankingFilter: (filter) => this.saveRankingFilter(filter),
      openExternal: (kind, game) => this.openExternal(kind, game),
      exportList: (games, label) => this.exportList(games, label),
      requestClearCache: () => this.requestClearCache(),
      confirm: () => this.confirm(),
      cancelConfirmation: () => this.set({ pendingConfirmation: null }),
      loadDemo: () => this.loadDemo(),
      leaveDemo: () => this.leaveDemo(),
      openDataFolder: () => this.openDataFolder(),
      openSettings: () => this.set({ settingsOpen: true }),
      closeSettings: () => this.closeSettings(),
      previewAccent: (accent) => this.applyAccent(accent),
      openSearch: () => this.set({ searchOpen: true }),
      closeSearch: () => this.set({ searchOpen: false }),
      openFilterDialog: () => this.set({ filterDialogOpen: true }),
      closeFilterDialog: () => this.set({ filterDialogOpen: false }),
      openDetails: (appId) => {
        // Asked on the click, so the trip overlaps the dialog's first render.
        if (this.state.bootstrap?.descriptionsOmitted === true) this.descriptions.request(appId);
        this.set({ detailGame: appId });
      },
      closeDetails: () => this.set({ detailGame: null }),
      pushToast: (message, tone) => this.pushToast(message, tone ?? 'info'),
      dismissToast: (id) => this.set({ toasts: this.state.toasts.filter((t) => t.id !== id) }),
      windowControl: (action) => {
        void this.api.windowControl(action);
      },
    };
  }

  // ------------------------------------------------------------ store plumbing

  getState = (): AppState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(patch: Partial<AppState>): void {
    // Every real view the back end answers carries the stored settings; the demo's never do.
    if (patch.bootstrap && !patch.bootstrap.demoMode && this.api.mode === 'desktop' && patch.storedSettings === undefined) {
      patch = { ...patch, storedSettings: patch.bootstrap.settings };
    }
    // A view with histories may follow a sync or a cleared cache: what was fetched may be stale.
    if (patch.bootstrap && patch.bootstrap.historyOmitted !== true) this.histories.clear();
    // Any new view may follow fresh store data (an enrichment run's refresh, for one).
    if (patch.bootstrap && patch.bootstrap !== this.state.bootstrap) this.descriptions.clear();
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private later(fn: () => void, ms: number): unknown {
    const handle = this.timers.setTimeout(() => {
      this.pendingTimers.delete(handle);
      fn();
    }, ms);
    this.pendingTimers.add(handle);
    return handle;
  }

  private cancel(handle: unknown): void {
    if (handle === null) return;
    this.timers.clearTimeout(handle);
    this.pendingTimers.delete(handle);
  }

  private get demo(): boolean {
    return this.state.bootstrap?.demoMode === true;
  }

  /**
   * The desktop window shows the demo: the back end keeps no demo, so every edit of it
   * stays in this page and nothing of it may be sent to the real store.
   */
  private get desktopDemo(): boolean {
    return this.api.mode === 'desktop' && this.demo;
  }

  // ------------------------------------------------------------ lifecycle

  /**
   * Asks for the library before the page first renders. An answer that arrives before
   * `start` is shown at once, so that first render can already be the library rather than
   * the loading screen; `start` takes the answer either way and does not ask again.
   */
  preload(): void {
    if (this.early !== null || this.users > 0) return;
    const early = this.api.getBootstrap();
    this.early = early;
    early.then(
      (bootstrap) => {
        if (this.early === early) this.set({ bootstrap, loadError: null, loading: false });
      },
      // A failure is reported by `start`, which waits on the same answer.
      () => {},
    );
  }

  /**
   * Runs the initial load and starts the page clock. Calls are counted: only the
   * first start works and only the matching last dispose stops; a start after
   * that begins afresh.
   */
  start(): void {
    this.users += 1;
    if (this.users > 1) return;
    const generation = ++this.generation;
    this.clockTimer = this.timers.setInterval(() => {
      this.set({ pageClock: Math.floor(this.now() / 1000) });
    }, PAGE_CLOCK_INTERVAL_MS);
    const early = this.early;
    this.early = null;
    const clock = Math.floor(this.now() / 1000);
    // A preloaded library already on screen stays; no loading screen in between.
    if (early === null || this.state.loading) this.set({ loading: true, pageClock: clock });
    else if (clock !== this.state.pageClock) this.set({ pageClock: clock });
    (early ?? this.api.getBootstrap()).then(
      (bootstrap) => {
        if (generation !== this.generation) return;
        if (bootstrap !== this.state.bootstrap || this.state.loading) this.set({ bootstrap, loadError: null, loading: false });
        this.resumeInterruptedRun(bootstrap);
      },
      (failure: unknown) => {
        if (generation !== this.generation) return;
        this.set({ loadError: toApiError(failure).message, loading: false });
      },
    );
  }

  /** Stops every timer; results of the initial load that arrive later are dropped. */
  dispose(): void {
    if (this.users === 0) return;
    this.users -= 1;
    if (this.users > 0) return;
    this.generation += 1;
    if (this.clockTimer !== null) this.timers.clearInterval(this.clockTimer);
    this.clockTimer = null;
    for (const handle of this.pendingTimers) this.timers.clearTimeout(handle);
    this.pendingTimers.clear();
    this.thresholdTimer = null;
    this.cancelQuietWait?.();
    this.cancelQuietWait = null;
    this.refreshStage = 'idle';
    this.refreshAgain = false;
  }

  // ------------------------------------------------------------ toasts

  private pushToast(message: string, tone: ToastTone): void {
    const toast: Toast = { id: ++this.toastCounter, message, tone };
    this.set({ toasts: [...this.state.toasts.slice(-(TOAST_LIMIT - 1)), toast] });
    this.later(() => {
      if (this.state.toasts.some((t) => t.id === toast.id)) {
        this.set({ toasts: this.state.toasts.filter((t) => t.id !== toast.id) });
      }
    }, TOAST_LIFETIME_MS);
  }

  private errorToast(failure: unknown): ApiError {
    const error = toApiError(failure);
    this.pushToast(error.message, 'error');
    return error;
  }

  // ------------------------------------------------------------ flows

  private navigate(view: ViewId): void {
    this.set({ currentView: view, searchOpen: false });
    this.scrollMainToTop();
  }

  private async sync(): Promise<void> {
    if (this.api.mode === 'preview') {
      this.pushToast(PREVIEW_MESSAGES.sync, 'info');
      return;
    }
    const bootstrap = this.state.bootstrap;
    // The buttons are disabled while syncing; a keyboard repeat must not start a second run either.
    if (!bootstrap || this.state.syncing) return;
    // Syncing from the demo syncs the real library, with the stored credentials.
    const credentials = this.desktopDemo ? this.state.storedSettings : bootstrap.settings;
    if (!credentials || credentials.steamId.length === 0 || !credentials.hasApiKey) {
      this.set({ settingsOpen: true });
      this.pushToast(MESSAGES.syncNeedsCredentials, 'info');
      return;
    }
    this.set({ syncing: true });
    try {
      const result = await this.api.syncLibrary();
      this.set({ bootstrap: result, settingsOpen: false });
      const duration = result.sync ? `，用时 ${fixedDecimals(result.sync.durationMs / 1000, 1)} 秒` : '';
      this.pushToast(`已同步 ${result.games.length} 款游戏${duration}。`, 'success');
      if (result.settings.autoEnrich) {
        this.later(() => {
          void this.enrichLibrary(this.state.bootstrap);
        }, AUTO_ENRICH_DELAY_MS);
      }
    } catch (failure) {
      this.errorToast(failure);
    } finally {
      this.set({ syncing: false });
    }
  }

  private async enrich(from: BootstrapPayload | null): Promise<void> {
    if (this.api.mode === 'preview') {
      this.pushToast(MESSAGES.enrichPreview, 'info');
      return;
    }
    if (from?.demoMode) {
      this.pushToast(MESSAGES.enrichDemo, 'info');
      return;
    }
    if (this.enrichGuard || this.state.libraryRun !== null) return;
    if (!from) return;
    const candidates = enrichCandidates(from.games).slice(0, ENRICH_BATCH);
    if (candidates.length === 0) {
      this.pushToast(MESSAGES.enrichAllComplete, 'success');
      return;
    }
    this.enrichGuard = true;
    this.set({ enriching: true, enrichStatus: `准备补全 ${candidates.length} 款游戏的商店信息…` });
    try {
      const result = await this.api.enrichGames(
        candidates.map((g) => g.appId),
        (progress) => {
          this.set({ enrichStatus: `正在补全 ${progress.done}/${progress.total}：${progress.name}` });
        },
      );
      const current = this.state.bootstrap;
      const suffix = result.failed > 0 ? `，${result.failed} 款失败` : '';
      this.set({
        bootstrap: current ? mergeEnrichResult(current, result) : current,
        enrichStatus: `补全完成：更新 ${result.updated} 款${suffix}。`,
      });
      this.pushToast(`商店信息补全完成：更新 ${result.updated} 款${suffix}。`, result.failed > 0 ? 'info' : 'success');
      const firstError = result.errors[0];
      if (firstError !== undefined) this.pushToast(firstError, 'info');
    } catch (failure) {
      this.set({ enrichStatus: null });
      this.errorToast(failure);
    } finally {
      this.enrichGuard = false;
      this.set({ enriching: false });
    }
  }

  /**
   * A run cut off by a kill or a crash goes on by itself when the user asked for
   * automatic enrichment; otherwise the page offers to continue it.
   */
  private resumeInterruptedRun(bootstrap: BootstrapPayload): void {
    if (this.api.mode !== 'desktop' || bootstrap.demoMode) return;
    const enrichment = bootstrap.enrichment;
    if (!enrichment || !enrichment.interrupted || enrichment.running) return;
    if (bootstrap.settings.autoEnrich) {
      this.later(() => {
        void this.enrichLibrary(this.state.bootstrap);
      }, AUTO_ENRICH_DELAY_MS);
    } else {
      this.set({ resumeOffer: 'interrupted' });
    }
  }

  private async enrichLibrary(from: BootstrapPayload | null): Promise<void> {
    if (this.api.mode === 'preview') {
      this.pushToast(MESSAGES.enrichPreview, 'info');
      return;
    }
    if (from?.demoMode) {
      this.pushToast(MESSAGES.enrichDemo, 'info');
      return;
    }
    if (this.enrichGuard || this.state.libraryRun !== null || !from) return;
    if (remainingOf(from, () => enrichCandidates(from.games).length) === 0) {
      this.set({ resumeOffer: null });
      this.pushToast(MESSAGES.enrichAllComplete, 'success');
      return;
    }
    this.runDoneAtRefresh = 0;
    this.set({ libraryRun: STARTING_RUN, resumeOffer: null });
    try {
      const result = await this.api.enrichLibrary((progress) => this.onRunProgress(progress));
      // The run's own answer is newer than any re-read still on its way.
      this.refreshSeq += 1;
      const current = this.state.bootstrap;
      if (current) {
        const merged = mergeEnrichResult(current, result);
        this.set({ bootstrap: { ...merged, enrichment: { running: false, interrupted: false, remaining: result.remaining } } });
      }
      const outcome = outcomeToast(result);
      this.pushToast(outcome.message, outcome.tone);
      const firstError = result.errors[0];
      if (firstError !== undefined) this.pushToast(firstError, 'info');
    } catch (failure) {
      const error = toApiError(failure);
      if (isConnectionFailure(error)) {
        // The run stopped itself; the games it did not reach stay due for later.
        this.pushToast(ENRICHMENT_MESSAGES.offline + error.message, 'error');
        this.set({ resumeOffer: 'offline' });
      } else {
        this.pushToast(error.message, 'error');
      }
    } finally {
      this.set({ libraryRun: null });
    }
    // Prices and file figures, and whatever a failed run stored before it stopped.
    this.refreshFigures();
  }

  private onRunProgress(progress: EnrichProgress): void {
    const run = this.state.libraryRun;
    if (!run) return;
    const next = withProgress(run, progress);
    this.set({ libraryRun: next });
    if (next.done - this.runDoneAtRefresh >= REFRESH_EVERY_GAMES) {
      this.runDoneAtRefresh = next.done;
      this.refreshFigures();
    }
  }

  /**
   * Re-reads the bootstrap and lays its figures over the page once the user
   * pauses: one read at a time, and the latest answer wins.
   */
  private refreshFigures(): void {
    if (this.refreshStage === 'waiting') return;
    if (this.refreshStage === 'reading') {
      this.refreshAgain = true;
      return;
    }
    this.refreshStage = 'waiting';
    this.cancelQuietWait = this.whenQuiet(() => {
      this.cancelQuietWait = null;
      this.readFigures();
    });
  }

  private readFigures(): void {
    this.refreshStage = 'reading';
    const seq = ++this.refreshSeq;
    const generation = this.generation;
    this.api
      .getBootstrap()
      .then(
        (fresh) => {
          const current = this.state.bootstrap;
          if (seq === this.refreshSeq && generation === this.generation && current && current.demoMode === fresh.demoMode) {
            this.set({ bootstrap: withRefreshedFigures(current, fresh) });
          }
        },
        () => {
          // A missed re-read only delays the figures; the next one or the run's end brings them.
        },
      )
      .finally(() => {
        if (generation !== this.generation) return;
        this.refreshStage = 'idle';
        if (this.refreshAgain) {
          this.refreshAgain = false;
          this.refreshFigures();
        }
      });
  }

  private async cancelEnrichment(): Promise<void> {
    const run = this.state.libraryRun;
    if (!run || run.cancelling) return;
    this.set({ libraryRun: { ...run, cancelling: true } });
    try {
      await this.api.cancelEnrichment();
    } catch (failure) {
      const live = this.state.libraryRun;
      if (live) this.set({ libraryRun: { ...live, cancelling: false } });
      this.pushToast(ENRICHMENT_MESSAGES.cancelFailed + toApiError(failure).message, 'error');
    }
  }

  private changeThreshold(value: number): void {
    const threshold = normaliseThreshold(value);
    const bootstrap = this.state.bootstrap;
    if (bootstrap) {
      this.set({ bootstrap: { ...bootstrap, settings: { ...bootstrap.settings, valueThreshold: threshold } } });
    }
    // The demo's target line is the demo's: moved in memory, never saved.
    if (this.desktopDemo) return;
    this.cancel(this.thresholdTimer);
    this.thresholdTimer = this.later(() => {
      this.thresholdTimer = null;
      void this.saveThreshold();
    }, THRESHOLD_SAVE_DELAY_MS);
  }

  private async saveThreshold(): Promise<void> {
    // The stored settings, not the shown ones: the demo may have been loaded since the move.
    const s = this.api.mode === 'desktop' ? this.state.storedSettings : this.state.bootstrap?.settings;
    if (!s) return;
    try {
      const result = await this.api.saveSettings({
        steamId: s.steamId,
        apiKey: null,
        clearApiKey: false,
        theme: s.theme,
        accent: s.accent,
        valueThreshold: s.valueThreshold,
        proxyUrl: s.proxyUrl,
        autoEnrich: s.autoEnrich,
      });
      const current = this.state.bootstrap;
      if (!current) {
        this.set({ bootstrap: result });
        return;
      }
      if (current.demoMode !== result.demoMode) {
        this.set({ storedSettings: result.settings });
        return;
      }
      // A newer slider position waiting to be saved must not jump back to this older answer.
      const settings = this.thresholdTimer !== null ? { ...result.settings, valueThreshold: current.settings.valueThreshold } : result.settings;
      this.set({ bootstrap: { ...current, settings } });
    } catch (failure) {
      this.pushToast(MESSAGES.thresholdNotSaved + toApiError(failure).message, 'error');
    }
  }

  private async saveSettings(input: SettingsInput): Promise<void> {
    let result: BootstrapPayload;
    try {
      result = await this.api.saveSettings(input);
    } catch (failure) {
      throw toApiError(failure);
    }
    const current = this.state.bootstrap;
    if (current?.demoMode && !result.demoMode) {
      // Saved to the real store; the demo stays on screen, in the new looks.
      this.set({ bootstrap: withUserLooks(current, result.settings), storedSettings: result.settings, settingsOpen: false });
      this.pushToast(MESSAGES.settingsSavedBesideDemo, 'success');
      return;
    }
    this.set({ bootstrap: result, settingsOpen: false });
    this.pushToast(result.demoMode ? MESSAGES.settingsSavedDemo : MESSAGES.settingsSaved, 'success');
  }

  private async testConnection(steamId: string, apiKey: string | null): Promise<string> {
    try {
      const result = await this.api.testConnection(steamId, apiKey);
      return `连接成功：${result.profile.personaName}，游戏库 ${result.gameCount} 款。`;
    } catch (failure) {
      throw toApiError(failure);
    }
  }

  private async saveGameDetails(appId: number, price: number | null, date: string | null): Promise<void> {
    const demo = this.state.bootstrap;
    if (demo && this.desktopDemo) {
      this.set({ bootstrap: withGameDetails(demo, appId, price, date) });
      this.pushToast(MESSAGES.detailsDemo, 'success');
      return;
    }
    let result: BootstrapPayload;
    try {
      result = await this.api.updateGameDetails(appId, price, date);
    } catch (failure) {
      throw toApiError(failure);
    }
    this.set({ bootstrap: result });
    this.pushToast(MESSAGES.detailsSaved, 'success');
  }

  private async saveRankingFilter(filter: RankingFilter): Promise<void> {
    const normalised = normaliseFilter(filter);
    const bootstrap = this.state.bootstrap;
    if (bootstrap?.demoMode) {
      this.set({ bootstrap: { ...bootstrap, rankingFilter: normalised }, filterDialogOpen: false });
      this.pushToast(MESSAGES.filterDemo, 'success');
      return;
    }
    let result: BootstrapPayload;
    try {
      result = await this.api.saveRankingFilter(normalised);
    } catch (failure) {
      throw this.errorToast(failure);
    }
    this.set({ bootstrap: result, filterDialogOpen: false });
    this.pushToast(MESSAGES.filterSaved, 'success');
  }

  private async openExternal(kind: ExternalKind, game: Pick<GameView, 'appId' | 'name'> | null): Promise<void> {
    try {
      await this.api.openExternal(kind, game);
    } catch (failure) {
      this.errorToast(failure);
    }
  }

  private async exportList(games: readonly GameView[], label: ExportLabel): Promise<void> {
    if (games.length === 0) {
      this.pushToast(MESSAGES.exportEmpty, 'info');
      return;
    }
    const target = this.state.bootstrap?.settings.valueThreshold ?? DEFAULT_TARGET_LINE;
    const csv = buildCsv(games, this.state.pageClock, target);
    const fileName = csvFileName(label, Math.floor(this.now() / 1000));
    try {
      const written = await this.api.exportCsv(csv, fileName);
      if (written !== null && written.length > 0) this.pushToast(MESSAGES.exportDone, 'success');
    } catch (failure) {
      this.errorToast(failure);
    }
  }

  private requestClearCache(): void {
    if (this.desktopDemo) {
      this.set({
        settingsOpen: false,
        pendingConfirmation: {
          title: MESSAGES.clearDemoTitle,
          message: MESSAGES.clearDemoMessage,
          confirmLabel: MESSAGES.clearConfirm,
          tone: 'danger',
          action: async () => {
            const demo = this.state.bootstrap;
            if (!demo?.demoMode) return;
            const kept = { dataPath: demo.dataPath, dataBytes: demo.cacheStats.dataBytes };
            this.set({ bootstrap: clearedPreviewState(demo, Math.floor(this.now() / 1000), kept), currentView: 'backlog', detailGame: null });
            this.pushToast(MESSAGES.clearedDemo, 'success');
          },
        },
      });
      return;
    }
    this.set({
      settingsOpen: false,
      pendingConfirmation: {
        title: MESSAGES.clearTitle,
        message: MESSAGES.clearMessage,
        confirmLabel: MESSAGES.clearConfirm,
        tone: 'danger',
        action: async () => {
          const result = await this.api.clearCache();
          this.set({ bootstrap: result, currentView: 'backlog', detailGame: null });
          this.pushToast(MESSAGES.cleared, 'success');
        },
      },
    });
  }

  private async confirm(): Promise<void> {
    const pending = this.state.pendingConfirmation;
    if (!pending || this.state.confirmationBusy) return;
    this.set({ confirmationBusy: true });
    try {
      await pending.action();
      if (this.state.pendingConfirmation === pending) this.set({ pendingConfirmation: null });
    } catch (failure) {
      this.errorToast(failure);
    } finally {
      this.set({ confirmationBusy: false });
    }
  }

  private async loadDemo(): Promise<void> {
    try {
      // The settings panel edits the stored settings while the demo is shown: know them first.
      if (this.api.mode === 'desktop' && this.state.storedSettings === null) {
        this.set({ storedSettings: (await this.api.getBootstrap()).settings });
      }
      const result = await this.api.loadDemo();
      this.set({
        bootstrap: this.api.mode === 'desktop' ? withUserLooks(result, this.state.storedSettings) : result,
        currentView: 'backlog',
        loadError: null,
      });
      this.pushToast(MESSAGES.demoLoaded, 'success');
    } catch (failure) {
      this.errorToast(failure);
    }
  }

  private async leaveDemo(): Promise<void> {
    if (this.api.mode === 'preview') {
      this.pushToast(MESSAGES.leaveDemoPreview, 'info');
      return;
    }
    try {
      const result = await this.api.getBootstrap();
      this.set({ bootstrap: result });
      this.pushToast(MESSAGES.leftDemo, 'success');
    } catch (failure) {
      this.errorToast(failure);
    }
  }

  private async openDataFolder(): Promise<void> {
    if (this.api.mode === 'preview') {
      this.pushToast(MESSAGES.dataFolderPreview, 'info');
      return;
    }
    try {
      await this.api.openDataFolder();
    } catch (failure) {
      this.errorToast(failure);
    }
  }

  private closeSettings(): void {
    this.applyAccent(this.state.bootstrap?.settings.accent ?? 'violet');
    this.set({ settingsOpen: false });
  }

  /** Whether the app is in demo mode (a property of the bootstrap, not the page mode). */
  isDemo(): boolean {
    return this.demo;
  }
}

/** The game the details editor shows, or null when it is closed or the game is gone. */
export function selectDetailGame(state: AppState): GameView | null {
  if (state.detailGame === null || !state.bootstrap) return null;
  return state.bootstrap.games.find((g) => g.appId === state.detailGame) ?? null;
}
