import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DataLayer, PageMode } from './api';
import { AppController, enrichCandidates, normaliseThreshold, selectDetailGame, selectEditableSettings } from './controller';
import { ApiError } from './errors';
import { DEMO } from './testing/demo-figures.js';
import { game, PREVIEW_CLOCK, previewDataset, price } from './testing/fixtures';
import type { BootstrapPayload, EnrichLibraryResult, EnrichProgress, EnrichResult, GameView, SettingsInput } from './types';

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function bootstrap(overrides: Partial<BootstrapPayload> = {}): BootstrapPayload {
  const base = previewDataset();
  return {
    ...base,
    // The preview's enrichment state describes the demo library, not a test's own games.
    enrichment: undefined,
    demoMode: false,
    settings: { ...base.settings, steamId: '76561198000000000', hasApiKey: true, autoEnrich: false },
    ...overrides,
  };
}

type Calls = Record<string, unknown[][]>;

function fakeApi(mode: PageMode, impl: Partial<DataLayer> = {}): { api: DataLayer; calls: Calls } {
  const calls: Calls = {};
  const record =
    <A extends unknown[], R>(name: string, fn: (...args: A) => Promise<R>) =>
    (...args: A) => {
      (calls[name] ??= []).push(args);
      return fn(...args);
    };
  const never = () => Promise.reject(new ApiError('not expected in this test'));
  const api: DataLayer = {
    mode,
    getBootstrap: record('getBootstrap', impl.getBootstrap ?? (() => Promise.resolve(bootstrap()))),
    getHistory: record('getHistory', impl.getHistory ?? never),
    getDescriptions: record('getDescriptions', impl.getDescriptions ?? never),
    loadDemo: record('loadDemo', impl.loadDemo ?? never),
    saveSettings: record('saveSettings', impl.saveSettings ?? never),
    testConnection: record('testConnection', impl.testConnection ?? never),
    syncLibrary: record('syncLibrary', impl.syncLibrary ?? never),
    enrichGames: record('enrichGames', impl.enrichGames ?? never),
    enrichLibrary: record('enrichLibrary', impl.enrichLibrary ?? never),
    cancelEnrichment: record('cancelEnrichment', impl.cancelEnrichment ?? never),
    updateGameDetails: record('updateGameDetails', impl.updateGameDetails ?? never),
    saveRankingFilter: record('saveRankingFilter', impl.saveRankingFilter ?? never),
    clearCache: record('clearCache', impl.clearCache ?? never),
    openExternal: record('openExternal', impl.openExternal ?? never),
    exportCsv: record('exportCsv', impl.exportCsv ?? never),
    openDataFolder: record('openDataFolder', impl.openDataFolder ?? never),
    windowControl: record('windowControl', impl.windowControl ?? (() => Promise.resolve())),
  };
  return { api, calls };
}

async function started(mode: PageMode, impl: Partial<DataLayer> = {}, accents: string[] = []) {
  const { api, calls } = fakeApi(mode, impl);
  const controller = new AppController(api, { applyAccent: (a) => accents.push(a) });
  controller.start();
  await vi.advanceTimersByTimeAsync(0);
  return { controller, calls, actions: controller.actions, state: () => controller.getState() };
}

function enrichResult(games: GameView[], overrides: Partial<EnrichResult> = {}): EnrichResult {
  return { updated: 2, failed: 0, games, titles: previewDataset().titles, coverage: 0.5, errors: [], ...overrides };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(PREVIEW_CLOCK * 1000);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('initial load and page clock', () => {
  it('stores the bootstrap, or the failure message', async () => {
    const ok = await started('desktop');
    expect(ok.state()).toMatchObject({ loading: false, loadError: null, currentView: 'backlog' });
    expect(ok.state().bootstrap?.games).toHaveLength(DEMO.games);

    const bad = await started('desktop', { getBootstrap: () => Promise.reject(new ApiError('读不到', 'IO_ERROR')) });
    expect(bad.state()).toMatchObject({ loading: false, loadError: '读不到', bootstrap: null });
  });

  it('drops a load that finishes after the page was torn down', async () => {
    const pending = deferred<BootstrapPayload>();
    const { api } = fakeApi('desktop', { getBootstrap: () => pending.promise });
    const controller = new AppController(api);
    controller.start();
    controller.dispose();
    pending.resolve(bootstrap());
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.getState()).toMatchObject({ bootstrap: null, loading: true });
  });

  it('counts starts: only the last dispose stops the clock and the load', async () => {
    const { api, calls } = fakeApi('desktop');
    const controller = new AppController(api);
    controller.start();
    controller.start();
    controller.dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(controller.getState().pageClock).toBe(PREVIEW_CLOCK + 60);
    expect(calls.getBootstrap).toHaveLength(1);
    controller.dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(controller.getState().pageClock).toBe(PREVIEW_CLOCK + 60);
  });

  describe('asked before the first render', () => {
    it('an early answer is shown before start, which neither asks again nor shows the loading screen', async () => {
      const { api, calls } = fakeApi('desktop');
      const controller = new AppController(api);
      controller.preload();
      await vi.advanceTimersByTimeAsync(0);
      const shown = controller.getState();
      expect(shown).toMatchObject({ loading: false, loadError: null });
      expect(shown.bootstrap?.games).toHaveLength(DEMO.games);

      const seen: boolean[] = [];
      controller.subscribe(() => seen.push(controller.getState().loading));
      controller.start();
      await vi.advanceTimersByTimeAsync(0);
      expect(calls.getBootstrap).toHaveLength(1);
      expect(seen).not.toContain(true);
      expect(controller.getState().bootstrap).toBe(shown.bootstrap);
    });

    it('start waits for an answer still on its way, and reports its failure', async () => {
      const pending = deferred<BootstrapPayload>();
      const ok = fakeApi('desktop', { getBootstrap: () => pending.promise });
      const waiting = new AppController(ok.api);
      waiting.preload();
      waiting.start();
      expect(waiting.getState()).toMatchObject({ loading: true, bootstrap: null });
      pending.resolve(bootstrap());
      await vi.advanceTimersByTimeAsync(0);
      expect(waiting.getState()).toMatchObject({ loading: false, loadError: null });
      expect(ok.calls.getBootstrap).toHaveLength(1);

      const bad = fakeApi('desktop', { getBootstrap: () => Promise.reject(new ApiError('读不到', 'IO_ERROR')) });
      const failing = new AppController(bad.api);
      failing.preload();
      await vi.advanceTimersByTimeAsync(0);
      expect(failing.getState()).toMatchObject({ loading: true, loadError: null });
      failing.start();
      await vi.advanceTimersByTimeAsync(0);
      expect(failing.getState()).toMatchObject({ loading: false, loadError: '读不到', bootstrap: null });
      expect(bad.calls.getBootstrap).toHaveLength(1);
    });

    it('a start after the page was torn down asks afresh', async () => {
      const { api, calls } = fakeApi('desktop');
      const controller = new AppController(api);
      controller.preload();
      controller.start();
      controller.dispose();
      controller.start();
      await vi.advanceTimersByTimeAsync(0);
      expect(calls.getBootstrap).toHaveLength(2);
      expect(controller.getState()).toMatchObject({ loading: false, loadError: null });
    });
  });

  it('moves the page clock every 60 s, in whole seconds', async () => {
    const { state } = await started('desktop');
    expect(state().pageClock).toBe(PREVIEW_CLOCK);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(state().pageClock).toBe(PREVIEW_CLOCK);
    await vi.advanceTimersByTimeAsync(1);
    expect(state().pageClock).toBe(PREVIEW_CLOCK + 60);
  });
});

describe('toasts', () => {
  it('keep at most four, oldest leaving first, each gone 4.2 s after it came', async () => {
    const { actions, state } = await started('desktop');
    for (const n of [1, 2, 3, 4]) actions.pushToast(`t${n}`);
    await vi.advanceTimersByTimeAsync(1000);
    actions.pushToast('t5', 'error');
    expect(state().toasts.map((t) => [t.id, t.message, t.tone])).toEqual([
      [2, 't2', 'info'],
      [3, 't3', 'info'],
      [4, 't4', 'info'],
      [5, 't5', 'error'],
    ]);
    await vi.advanceTimersByTimeAsync(3199);
    expect(state().toasts).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(state().toasts.map((t) => t.message)).toEqual(['t5']);
    actions.dismissToast(5);
    expect(state().toasts).toEqual([]);
  });
});

describe('sync', () => {
  it('without credentials opens settings and calls nothing', async () => {
    const { actions, state, calls } = await started('desktop', {
      getBootstrap: () => Promise.resolve(bootstrap({ settings: { ...bootstrap().settings, hasApiKey: false } })),
    });
    await actions.sync();
    expect(state().settingsOpen).toBe(true);
    expect(state().toasts.map((t) => [t.message, t.tone])).toEqual([['先填写 Steam64ID 与 Web API Key，再同步游戏库。', 'info']]);
    expect(calls.syncLibrary).toBeUndefined();
  });

  it('in preview only explains', async () => {
    const { actions, state, calls } = await started('preview');
    await actions.sync();
    expect(calls.syncLibrary).toBeUndefined();
    expect(state().toasts[0]?.message.startsWith('浏览器预览无法连接 Steam。')).toBe(true);
    expect(state().toasts[0]?.tone).toBe('info');
  });

  it.each([
    ['with duration', { syncedAt: 1, gameCount: DEMO.games, source: 'web', durationMs: 1280 }, `已同步 ${DEMO.games} 款游戏，用时 1.3 秒。`],
    ['with a whole second', { syncedAt: 1, gameCount: DEMO.games, source: 'web', durationMs: 2000 }, `已同步 ${DEMO.games} 款游戏，用时 2.0 秒。`],
    ['without a sync record', null, `已同步 ${DEMO.games} 款游戏。`],
  ])('replaces the state and reports %s', async (_what, sync, message) => {
    const result = bootstrap({ sync });
    const gate = deferred<BootstrapPayload>();
    const { actions, state, calls } = await started('desktop', { syncLibrary: () => gate.promise });
    actions.openSettings();
    const run = actions.sync();
    expect(state().syncing).toBe(true);
    await actions.sync(); // a second press while syncing does nothing
    gate.resolve(result);
    await run;
    expect(state()).toMatchObject({ syncing: false, settingsOpen: false });
    expect(state().bootstrap).toBe(result);
    expect(calls.syncLibrary).toHaveLength(1);
    expect(state().toasts.map((t) => [t.message, t.tone])).toEqual([[message, 'success']]);
  });

  it('a failure keeps the state and shows the message', async () => {
    const { actions, state } = await started('desktop', {
      syncLibrary: () => Promise.reject(new ApiError('Steam 请求过于频繁，已自动退避。请稍后再试。', 'RATE_LIMITED')),
    });
    const before = state().bootstrap;
    await actions.sync();
    expect(state().bootstrap).toBe(before);
    expect(state().syncing).toBe(false);
    expect(state().toasts.map((t) => [t.message, t.tone])).toEqual([['Steam 请求过于频繁，已自动退避。请稍后再试。', 'error']]);
  });

  it('starts automatic enrichment 260 ms later; a complete library says so', async () => {
    const result = bootstrap({ settings: { ...bootstrap().settings, autoEnrich: true } });
    const { actions, state, calls } = await started('desktop', { syncLibrary: () => Promise.resolve(result) });
    await actions.sync();
    await vi.advanceTimersByTimeAsync(259);
    expect(state().toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(state().toasts.map((t) => t.message)).toEqual([`已同步 ${DEMO.games} 款游戏，用时 1.3 秒。`, '所有游戏的商店标签和当前发售价都已补全。']);
    expect(calls.enrichGames).toBeUndefined();
  });
});

describe('enrichment', () => {
  const lacking = (n: number) => Array.from({ length: n }, (_, i) => game({ appId: 100 + i, name: `G${i}`, currentPrice: price(1) }));

  it('picks games that lack store data', () => {
    const complete = game({ appId: 1, metadataUpdatedAt: 5, currentPrice: price(1), genres: ['A'] });
    const cases = [
      game({ appId: 2, metadataUpdatedAt: null, currentPrice: price(1), genres: ['A'] }),
      game({ appId: 3, metadataUpdatedAt: 0, currentPrice: price(1), genres: ['A'] }),
      game({ appId: 4, metadataUpdatedAt: 5, currentPrice: null, genres: ['A'] }),
      game({ appId: 5, metadataUpdatedAt: 5, currentPrice: price(1) }),
      game({ appId: 6, metadataUpdatedAt: 5, currentPrice: price(1), categories: ['C'] }),
    ];
    expect(enrichCandidates([complete, ...cases]).map((g) => g.appId)).toEqual([2, 3, 4, 5]);
  });

  it('sends the first 30 in library order, guards against a second run, merges into the latest state', async () => {
    const games = lacking(45);
    const gate = deferred<EnrichResult>();
    let progress: ((p: EnrichProgress) => void) | undefined;
    const { actions, state, calls } = await started('desktop', {
      getBootstrap: () => Promise.resolve(bootstrap({ games })),
      enrichGames: (_ids, onProgress) => {
        progress = onProgress;
        return gate.promise;
      },
      updateGameDetails: () => Promise.resolve(bootstrap({ games, dataPath: 'changed meanwhile' })),
    });
    const run = actions.enrich();
    expect(state()).toMatchObject({ enriching: true, enrichStatus: '准备补全 30 款游戏的商店信息…' });
    expect(calls.enrichGames?.[0]?.[0]).toEqual(games.slice(0, 30).map((g) => g.appId));

    await actions.enrich(); // dropped silently while the first one runs
    expect(calls.enrichGames).toHaveLength(1);

    progress?.({ done: 3, total: 30, appId: 102, name: 'G2', ok: true });
    expect(state().enrichStatus).toBe('正在补全 3/30：G2');

    await actions.saveGameDetails(100, 5, null); // the state changes while enrichment runs
    const enriched = games.map((g, i) => (i < 30 ? { ...g, metadataUpdatedAt: 9, genres: ['X'] } : g));
    gate.resolve(enrichResult(enriched, { updated: 30, coverage: 0.667 }));
    await run;

    const b = state().bootstrap;
    expect(b?.dataPath).toBe('changed meanwhile');
    expect(b?.games).toBe(enriched);
    expect(b?.titles.coverage).toBe(0.667);
    expect(b?.cacheStats.metadataCount).toBe(30);
    expect(b?.cacheStats.gameCount).toBe(DEMO.games);
    expect(state()).toMatchObject({ enriching: false, enrichStatus: '补全完成：更新 30 款。' });
    expect(state().toasts.at(-1)).toMatchObject({ message: '商店信息补全完成：更新 30 款。', tone: 'success' });

    await actions.enrich();
    expect(calls.enrichGames?.[1]?.[0]).toEqual(games.slice(30).map((g) => g.appId));
  });

  it('reports failed games and the first error', async () => {
    const games = lacking(2);
    const { actions, state } = await started('desktop', {
      getBootstrap: () => Promise.resolve(bootstrap({ games })),
      enrichGames: () => Promise.resolve(enrichResult(games, { updated: 1, failed: 1, errors: ['G1: 商店数据暂时不可用：x', 'later'] })),
    });
    await actions.enrich();
    expect(state().enrichStatus).toBe('补全完成：更新 1 款，1 款失败。');
    expect(state().toasts.map((t) => [t.message, t.tone])).toEqual([
      ['商店信息补全完成：更新 1 款，1 款失败。', 'info'],
      ['G1: 商店数据暂时不可用：x', 'info'],
    ]);
  });

  it('a failure clears the status and releases the guard', async () => {
    const games = lacking(2);
    let attempt = 0;
    const { actions, state, calls } = await started('desktop', {
      getBootstrap: () => Promise.resolve(bootstrap({ games })),
      enrichGames: () => (++attempt === 1 ? Promise.reject(new ApiError('坏了')) : Promise.resolve(enrichResult(games))),
    });
    await actions.enrich();
    expect(state()).toMatchObject({ enriching: false, enrichStatus: null });
    expect(state().toasts.at(-1)).toMatchObject({ message: '坏了', tone: 'error' });
    await actions.enrich();
    expect(calls.enrichGames).toHaveLength(2);
  });

  it('in preview only explains', async () => {
    const { actions, state, calls } = await started('preview');
    await actions.enrich();
    expect(calls.enrichGames).toBeUndefined();
    expect(state().toasts[0]).toMatchObject({ message: '浏览器预览无法请求 Steam 商店接口。', tone: 'info' });
  });
});

describe('whole-library enrichment', () => {
  const lacking = (n: number) => Array.from({ length: n }, (_, i) => game({ appId: 100 + i, name: `G${i}`, currentPrice: price(1) }));
  const libraryResult = (games: GameView[], overrides: Partial<EnrichLibraryResult> = {}): EnrichLibraryResult => ({
    ...enrichResult(games),
    cancelled: false,
    remaining: 0,
    ...overrides,
  });
  const event = (done: number, total: number, etaSeconds = 60): EnrichProgress => ({
    done,
    total,
    appId: 100 + done,
    name: `G${done}`,
    ok: true,
    etaSeconds,
  });

  /** A desktop controller whose run and every re-read the test drives by hand. */
  async function running(games: GameView[], extra: Partial<DataLayer> = {}, payload: Partial<BootstrapPayload> = {}) {
    const run = deferred<EnrichLibraryResult>();
    const reads: ReturnType<typeof deferred<BootstrapPayload>>[] = [];
    let progress: (p: EnrichProgress) => void = () => {};
    let loaded = false;
    const setup = await started('desktop', {
      getBootstrap: () => {
        if (!loaded) {
          loaded = true;
          return Promise.resolve(bootstrap({ games, ...payload }));
        }
        const read = deferred<BootstrapPayload>();
        reads.push(read);
        return read.promise;
      },
      enrichLibrary: (onProgress) => {
        progress = onProgress ?? progress;
        return run.promise;
      },
      ...extra,
    });
    return { ...setup, run, reads, emit: (p: EnrichProgress) => progress(p) };
  }

  it('follows the run in one state record and re-reads the figures every 30 games and at the end', async () => {
    const games = lacking(90);
    const { actions, state, calls, run, reads, emit } = await running(games);
    const done = actions.enrichLibrary();
    expect(state().libraryRun).toMatchObject({ done: 0, total: 0, cancelling: false });
    await actions.enrichLibrary(); // a second press while it runs is dropped
    await actions.enrich(); // and so is a 30-game batch
    expect(calls.enrichLibrary).toHaveLength(1);
    expect(calls.enrichGames).toBeUndefined();

    for (let n = 1; n <= 29; n += 1) emit(event(n, 90, (90 - n) * 2));
    expect(state().libraryRun).toMatchObject({ done: 29, total: 90, etaSeconds: 122, name: 'G29' });
    expect(reads).toHaveLength(0);
    emit(event(30, 90));
    expect(reads).toHaveLength(1);

    // The user changes the target line meanwhile; the re-read brings games, not an older setting.
    actions.changeThreshold(3.3);
    const refreshed = games.map((g, i) => (i < 30 ? { ...g, metadataUpdatedAt: 9, genres: ['X'] } : g));
    reads[0]?.resolve(bootstrap({ games: refreshed, enrichment: { running: true, interrupted: false, remaining: 60 } }));
    await vi.advanceTimersByTimeAsync(0);
    expect(state().bootstrap?.games).toBe(refreshed);
    expect(state().bootstrap?.settings.valueThreshold).toBe(3.3);
    expect(state().bootstrap?.enrichment?.remaining).toBe(60);

    // Reads never pile up: one at a time, and one more once it answers.
    for (let n = 31; n <= 90; n += 1) emit(event(n, 90));
    expect(reads).toHaveLength(2);
    reads[1]?.resolve(bootstrap({ games: refreshed }));
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toHaveLength(3);

    const final = games.map((g) => ({ ...g, metadataUpdatedAt: 9, genres: ['X'] }));
    run.resolve(libraryResult(final, { updated: 90, coverage: 1 }));
    await done;
    // The read still on its way started before the run ended; its older answer is dropped.
    reads[2]?.resolve(bootstrap({ games: refreshed }));
    await vi.advanceTimersByTimeAsync(0);
    expect(state().bootstrap?.games).toBe(final);
    expect(state().bootstrap?.enrichment).toEqual({ running: false, interrupted: false, remaining: 0 });
    expect(state().libraryRun).toBeNull();
    expect(state().toasts.at(-1)).toMatchObject({ message: '商店信息补全完成：更新 90 款。', tone: 'success' });

    // The end brings one more read for the figures the run's answer lacks.
    expect(reads).toHaveLength(4);
    const stats = { ...bootstrap().cacheStats, priceCount: 90, dataBytes: 123456 };
    reads[3]?.resolve(bootstrap({ games: final, cacheStats: stats }));
    await vi.advanceTimersByTimeAsync(0);
    expect(state().bootstrap?.cacheStats).toEqual(stats);
  });

  it('holds each re-read until the user pauses, and a torn-down page sends none', async () => {
    const games = lacking(60);
    const waiting: (() => void)[] = [];
    let cancelled = 0;
    let progress: (p: EnrichProgress) => void = () => {};
    const { api, calls } = fakeApi('desktop', {
      getBootstrap: () => Promise.resolve(bootstrap({ games })),
      enrichLibrary: (onProgress) => {
        progress = onProgress ?? progress;
        return new Promise(() => {});
      },
    });
    const controller = new AppController(api, {
      whenQuiet: (fn) => {
        waiting.push(fn);
        return () => {
          cancelled += 1;
        };
      },
    });
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    void controller.actions.enrichLibrary();
    for (let n = 1; n <= 60; n += 1) progress(event(n, 60));
    expect(waiting).toHaveLength(1); // one wait, however many games finish meanwhile
    expect(calls.getBootstrap).toHaveLength(1);
    waiting[0]?.();
    expect(calls.getBootstrap).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(0);
    progress(event(61, 90));
    progress(event(91, 90));
    expect(waiting).toHaveLength(2);
    controller.dispose();
    expect(cancelled).toBe(1);
  });

  it('cancel: the button waits for the run to stop, and the toast says what was left', async () => {
    const games = lacking(90);
    const cancelled = deferred<boolean>();
    const { actions, state, calls, run, emit } = await running(games, { cancelEnrichment: () => cancelled.promise });
    const done = actions.enrichLibrary();
    emit(event(12, 90));
    actions.navigate('titles'); // the run does not belong to a view
    const cancelling = actions.cancelEnrichment();
    expect(state().libraryRun).toMatchObject({ done: 12, cancelling: true });
    void actions.cancelEnrichment();
    expect(calls.cancelEnrichment).toHaveLength(1);
    cancelled.resolve(true);
    await cancelling;
    expect(state().libraryRun?.cancelling).toBe(true);
    run.resolve(libraryResult(games, { updated: 12, cancelled: true, remaining: 78 }));
    await done;
    expect(state().libraryRun).toBeNull();
    expect(state().toasts.at(-1)).toMatchObject({ message: '商店信息补全已取消：更新 12 款，还剩 78 款。', tone: 'info' });
  });

  it('a cancel the back end refuses lets the user try again', async () => {
    const { actions, state } = await running(lacking(5), { cancelEnrichment: () => Promise.reject(new ApiError('桥断了')) });
    void actions.enrichLibrary();
    await actions.cancelEnrichment();
    expect(state().libraryRun?.cancelling).toBe(false);
    expect(state().toasts.at(-1)).toMatchObject({ message: '没能取消补全：桥断了', tone: 'error' });
  });

  it('a failed run shows its error, frees the page and re-reads what it stored', async () => {
    const { actions, state, run, reads, calls } = await running(lacking(5));
    const done = actions.enrichLibrary();
    run.reject(new ApiError('磁盘写满了', 'IO_ERROR'));
    await done;
    expect(state().libraryRun).toBeNull();
    expect(state().toasts.at(-1)).toMatchObject({ message: '磁盘写满了', tone: 'error' });
    expect(reads).toHaveLength(1);
    expect(calls.getBootstrap).toHaveLength(2);
  });

  it('trusts the back end on what is left: nothing left means no run', async () => {
    const { actions, state, calls } = await running(lacking(5), {}, { enrichment: { running: false, interrupted: false, remaining: 0 } });
    await actions.enrichLibrary();
    expect(calls.enrichLibrary).toBeUndefined();
    expect(state().toasts.at(-1)).toMatchObject({ message: '所有游戏的商店标签和当前发售价都已补全。', tone: 'success' });
  });

  it('after a sync with automatic enrichment, the whole library is enriched, not one batch', async () => {
    const games = lacking(45);
    const synced = bootstrap({ games, settings: { ...bootstrap().settings, autoEnrich: true } });
    const { actions, state, calls, emit } = await running(games, { syncLibrary: () => Promise.resolve(synced) });
    await actions.sync();
    await vi.advanceTimersByTimeAsync(260);
    expect(calls.enrichLibrary).toHaveLength(1);
    expect(calls.enrichGames).toBeUndefined();
    emit(event(1, 45, 30 * 60));
    expect(state().libraryRun).toMatchObject({ done: 1, total: 45 });
  });

  describe('a run cut off last time', () => {
    const interrupted = { enrichment: { running: false, interrupted: true, remaining: 40 } };
    const withAuto = (autoEnrich: boolean) => ({ ...interrupted, settings: { ...bootstrap().settings, autoEnrich } });

    it('continues by itself when automatic enrichment is on', async () => {
      const { calls, state } = await running(lacking(40), {}, withAuto(true));
      expect(calls.enrichLibrary).toBeUndefined();
      await vi.advanceTimersByTimeAsync(260);
      expect(calls.enrichLibrary).toHaveLength(1);
      expect(state().resumeOffer).toBeNull();
    });

    it('is offered when it is off, and continues when the user accepts', async () => {
      const { actions, calls, state } = await running(lacking(40), {}, withAuto(false));
      await vi.advanceTimersByTimeAsync(1000);
      expect(calls.enrichLibrary).toBeUndefined();
      expect(state().resumeOffer).toBe('interrupted');
      void actions.enrichLibrary();
      expect(calls.enrichLibrary).toHaveLength(1);
      expect(state().resumeOffer).toBeNull();
    });

    it('is neither offered nor continued in demo mode, when still running, or when not cut off', async () => {
      for (const payload of [
        { ...withAuto(true), demoMode: true },
        { ...withAuto(false), demoMode: true },
        { ...withAuto(true), enrichment: { running: true, interrupted: true, remaining: 40 } },
        { ...withAuto(true), enrichment: { running: false, interrupted: false, remaining: 40 } },
        { settings: withAuto(true).settings }, // data written before runs were recorded
      ]) {
        const { calls, state } = await running(lacking(40), {}, payload);
        await vi.advanceTimersByTimeAsync(1000);
        expect(calls.enrichLibrary).toBeUndefined();
        expect(state().resumeOffer).toBeNull();
      }
    });
  });

  it('in preview only explains', async () => {
    const { actions, state, calls } = await started('preview');
    await actions.enrichLibrary();
    expect(calls.enrichLibrary).toBeUndefined();
    expect(state().toasts[0]).toMatchObject({ message: '浏览器预览无法请求 Steam 商店接口。', tone: 'info' });
  });
});

describe('target line', () => {
  it.each([
    [4.996, 4.99],
    [0.04, 0.1],
    [2.345, 2.35],
    [Number.NaN, 0.1],
  ])('%d becomes %d', (v, t) => {
    expect(normaliseThreshold(v)).toBe(t);
  });

  it('shows at once, saves once 450 ms after the last move, with the latest settings', async () => {
    const saves: SettingsInput[] = [];
    const { actions, state } = await started('desktop', {
      saveSettings: (input) => {
        saves.push(input);
        return Promise.resolve(
          bootstrap({
            settings: { ...bootstrap().settings, valueThreshold: input.valueThreshold, proxyUrl: 'from-server' },
            dataPath: 'server copy',
          }),
        );
      },
    });
    actions.changeThreshold(3);
    expect(state().bootstrap?.settings.valueThreshold).toBe(3);
    await vi.advanceTimersByTimeAsync(300);
    actions.changeThreshold(4.996);
    await vi.advanceTimersByTimeAsync(449);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toEqual([
      {
        steamId: '76561198000000000',
        apiKey: null,
        clearApiKey: false,
        theme: 'system',
        accent: 'violet',
        valueThreshold: 4.99,
        proxyUrl: '',
        autoEnrich: false,
      },
    ]);
    // only the settings are merged, into the state current at arrival
    expect(state().bootstrap?.settings).toMatchObject({ valueThreshold: 4.99, proxyUrl: 'from-server' });
    expect(state().bootstrap?.dataPath).not.toBe('server copy');
  });

  it('a failed save keeps the new threshold and says so', async () => {
    const { actions, state } = await started('desktop', {
      saveSettings: () => Promise.reject(new ApiError('磁盘满了', 'IO_ERROR')),
    });
    actions.changeThreshold(1.5);
    await vi.advanceTimersByTimeAsync(450);
    expect(state().bootstrap?.settings.valueThreshold).toBe(1.5);
    expect(state().toasts.at(-1)).toMatchObject({ message: '目标线没有保存：磁盘满了', tone: 'error' });
  });

  it('a newer move is not undone by the answer to an older save', async () => {
    const gate = deferred<BootstrapPayload>();
    const { actions, state } = await started('desktop', { saveSettings: () => gate.promise });
    actions.changeThreshold(1.5);
    await vi.advanceTimersByTimeAsync(450);
    actions.changeThreshold(3.2);
    gate.resolve(bootstrap({ settings: { ...bootstrap().settings, valueThreshold: 1.5 } }));
    await vi.advanceTimersByTimeAsync(0);
    expect(state().bootstrap?.settings.valueThreshold).toBe(3.2);
  });
});

describe('forms and filter', () => {
  it('save settings replaces the state, closes the panel; failures go back to the panel', async () => {
    let fail = true;
    const { actions, state } = await started('desktop', {
      saveSettings: () =>
        fail ? Promise.reject(new ApiError('Steam64ID 格式不对', 'INVALID_SETTINGS')) : Promise.resolve(bootstrap({ demoMode: true })),
    });
    actions.openSettings();
    const input = { ...bootstrap().settings, apiKey: null, clearApiKey: false } as unknown as SettingsInput;
    await expect(actions.saveSettings(input)).rejects.toMatchObject({ message: 'Steam64ID 格式不对' });
    expect(state().settingsOpen).toBe(true);
    expect(state().toasts).toEqual([]);
    fail = false;
    await actions.saveSettings(input);
    expect(state().settingsOpen).toBe(false);
    expect(state().toasts[0]).toMatchObject({ message: '演示设置已更新。', tone: 'success' });
  });

  it('test connection answers with the success line', async () => {
    const { actions } = await started('desktop', {
      testConnection: () => Promise.resolve({ profile: { ...previewDataset().profile!, personaName: 'Gabe' }, gameCount: 12 }),
    });
    await expect(actions.testConnection('1', null)).resolves.toBe('连接成功：Gabe，游戏库 12 款。');
  });

  it('ranking filter in demo mode changes memory only', async () => {
    const { actions, state, calls } = await started('desktop', {
      getBootstrap: () => Promise.resolve(bootstrap({ demoMode: true })),
    });
    actions.openFilterDialog();
    await actions.saveRankingFilter({ excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [730, 730] });
    expect(calls.saveRankingFilter).toBeUndefined();
    expect(state().bootstrap?.rankingFilter).toEqual({ excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [730] });
    expect(state().filterDialogOpen).toBe(false);
    expect(state().toasts[0]).toMatchObject({ message: '演示模式：排行筛选只在本次预览生效。', tone: 'success' });
  });

  it('ranking filter failure: toast, rejection, dialog stays open', async () => {
    const { actions, state } = await started('desktop', {
      saveRankingFilter: () => Promise.reject(new ApiError('本地数据读写失败：x', 'IO_ERROR')),
    });
    actions.openFilterDialog();
    await expect(actions.saveRankingFilter({ excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [] })).rejects.toMatchObject({
      code: 'IO_ERROR',
    });
    expect(state().filterDialogOpen).toBe(true);
    expect(state().toasts[0]).toMatchObject({ message: '本地数据读写失败：x', tone: 'error' });
  });

  it('closing settings restores the saved accent after a live preview', async () => {
    const accents: string[] = [];
    const { actions } = await started(
      'desktop',
      { getBootstrap: () => Promise.resolve(bootstrap({ settings: { ...bootstrap().settings, accent: 'wine' } })) },
      accents,
    );
    actions.openSettings();
    actions.previewAccent('brass');
    actions.previewAccent('ink');
    actions.closeSettings();
    expect(accents).toEqual(['brass', 'ink', 'wine']);
  });
});

describe('export', () => {
  it('an empty list only explains', async () => {
    const { actions, state, calls } = await started('desktop');
    await actions.exportList([], '买了没玩');
    expect(calls.exportCsv).toBeUndefined();
    expect(state().toasts[0]).toMatchObject({ message: '这个清单还是空的，没有可导出的内容。', tone: 'info' });
  });

  it('uses the page clock and target line; cancelled shows nothing, written shows success', async () => {
    let answer: string | null = null;
    const { actions, state, calls } = await started('desktop', { exportCsv: () => Promise.resolve(answer) });
    const games = state().bootstrap?.games.filter((g) => g.appId === 1245620) ?? [];
    await actions.exportList(games, '全部游戏');
    expect(state().toasts).toEqual([]);
    const [csv, name] = calls.exportCsv?.[0] as [string, string];
    expect(name).toBe('Kelvora-全部游戏-2026-11-03.csv');
    expect(csv.split('\r\n')[1]).toContain(',1.60,＜2 血赚,36,');
    answer = 'chosen/x.csv';
    await actions.exportList(games, '全部游戏');
    expect(state().toasts[0]).toMatchObject({ message: 'CSV 已导出。', tone: 'success' });
  });

  it('a failure becomes an error toast', async () => {
    const { actions, state } = await started('desktop', {
      exportCsv: () => Promise.reject(new ApiError('本地数据读写失败：无权限', 'IO_ERROR')),
    });
    await actions.exportList(state().bootstrap?.games ?? [], '性价比');
    expect(state().toasts[0]).toMatchObject({ message: '本地数据读写失败：无权限', tone: 'error' });
  });
});

describe('confirmation, demo and data folder', () => {
  it('clearing asks first, then replaces the state and goes back to the backlog', async () => {
    const gate = deferred<BootstrapPayload>();
    const cleared = bootstrap({ games: [] });
    const { actions, state } = await started('desktop', { clearCache: () => gate.promise });
    actions.navigate('value');
    actions.openDetails(730);
    actions.openSettings();
    actions.requestClearCache();
    expect(state().settingsOpen).toBe(false);
    expect(state().pendingConfirmation).toMatchObject({ title: '清除本地缓存？', confirmLabel: '确认清除', tone: 'danger' });
    const run = actions.confirm();
    expect(state().confirmationBusy).toBe(true);
    gate.resolve(cleared);
    await run;
    expect(state()).toMatchObject({ confirmationBusy: false, pendingConfirmation: null, currentView: 'backlog', detailGame: null });
    expect(state().bootstrap).toBe(cleared);
    expect(state().toasts[0]).toMatchObject({ message: '本地缓存已清除。', tone: 'success' });
  });

  it('a failed confirmed action keeps the dialog', async () => {
    const { actions, state } = await started('desktop', { clearCache: () => Promise.reject(new ApiError('不行')) });
    actions.requestClearCache();
    await actions.confirm();
    expect(state().pendingConfirmation).not.toBeNull();
    expect(state().confirmationBusy).toBe(false);
    expect(state().toasts[0]).toMatchObject({ message: '不行', tone: 'error' });
    actions.cancelConfirmation();
    expect(state().pendingConfirmation).toBeNull();
  });

  it('load and leave the demo', async () => {
    const demo = bootstrap({ demoMode: true });
    const real = bootstrap();
    const { actions, state } = await started('desktop', {
      loadDemo: () => Promise.resolve(demo),
      getBootstrap: () => Promise.resolve(real),
    });
    actions.navigate('titles');
    await actions.loadDemo();
    expect(state()).toMatchObject({ currentView: 'backlog', loadError: null });
    expect(state().bootstrap).toEqual(demo);
    await actions.leaveDemo();
    expect(state().bootstrap).toBe(real);
    expect(state().toasts.map((t) => t.message)).toEqual(['已载入演示数据，不会写入真实缓存。', '已退出演示，回到本地真实数据。']);
  });

  it('preview cannot leave the demo or open a folder', async () => {
    const { actions, state, calls } = await started('preview');
    await actions.leaveDemo();
    await actions.openDataFolder();
    expect(calls.getBootstrap).toHaveLength(1);
    expect(calls.openDataFolder).toBeUndefined();
    expect(state().toasts.map((t) => t.message)).toEqual(['浏览器预览没有真实游戏库，请运行桌面端退出演示。', '浏览器预览没有本地数据目录。']);
  });

  it('the details editor shows only while its game exists', async () => {
    const { controller, actions } = await started('desktop', {
      clearCache: () => Promise.resolve(bootstrap({ games: [] })),
    });
    actions.openDetails(730);
    expect(selectDetailGame(controller.getState())?.name).toBe('Counter-Strike 2');
    actions.openDetails(4);
    expect(selectDetailGame(controller.getState())).toBeNull();
  });

  it('navigate closes the search and scrolls to the top', async () => {
    const { api } = fakeApi('desktop');
    const scroll = vi.fn();
    const controller = new AppController(api, { scrollMainToTop: scroll });
    controller.actions.openSearch();
    controller.actions.navigate('dust');
    expect(controller.getState()).toMatchObject({ currentView: 'dust', searchOpen: false });
    expect(scroll).toHaveBeenCalledTimes(1);
  });
});

describe('descriptions left out of the bootstrap', () => {
  it('asks for the game’s text as its details open, and forgets the answers with the next view', async () => {
    const asked: number[][] = [];
    const lean = bootstrap({ descriptionsOmitted: true });
    const { controller, actions, state } = await started('desktop', {
      getBootstrap: () => Promise.resolve(lean),
      getDescriptions: (appIds) => {
        asked.push(appIds);
        return Promise.resolve({ '730': '一段简介' });
      },
      saveRankingFilter: () => Promise.resolve(bootstrap({ descriptionsOmitted: true })),
    });
    actions.openDetails(730);
    expect(state().detailGame).toBe(730);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual([[730]]);
    expect(controller.descriptions.peek(730)).toBe('一段简介');
    // Opening it again needs no second trip.
    actions.closeDetails();
    actions.openDetails(730);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toHaveLength(1);

    await actions.saveRankingFilter(lean.rankingFilter);
    expect(controller.descriptions.peek(730)).toBeUndefined();
  });

  it('asks nothing when the view carries the descriptions', async () => {
    const { actions, calls } = await started('desktop');
    actions.openDetails(730);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.getDescriptions).toBeUndefined();
  });
});

describe("the desktop window's demo never reaches the real store", () => {
  const stored = {
    ...bootstrap().settings,
    steamId: '76561198123456789',
    theme: 'dark' as const,
    accent: 'forest',
    autoEnrich: true,
    valueThreshold: 3.5,
  };
  const demo = () => {
    const base = bootstrap({ demoMode: true, dataPath: '本地演示数据（未写入磁盘）' });
    return {
      ...base,
      settings: { ...base.settings, steamId: '76561198000000000', hasApiKey: false, theme: 'system' as const, accent: 'violet', valueThreshold: 2 },
    };
  };
  const real = () => bootstrap({ settings: stored });

  async function inDemo(impl: Partial<DataLayer> = {}) {
    const handle = await started('desktop', { getBootstrap: () => Promise.resolve(real()), loadDemo: () => Promise.resolve(demo()), ...impl });
    await handle.actions.loadDemo();
    return handle;
  }

  it('shows the demo in the stored looks, and the panel edits the stored settings', async () => {
    const { controller, state } = await inDemo();
    expect(state().bootstrap?.demoMode).toBe(true);
    expect(state().bootstrap?.settings).toMatchObject({ theme: 'dark', accent: 'forest', valueThreshold: 2, steamId: '76561198000000000' });
    expect(selectEditableSettings(controller.getState())).toEqual(stored);
  });

  it('a demo loaded before the stored settings were known asks for them first', async () => {
    const { api, calls } = fakeApi('desktop', {
      getBootstrap: () => Promise.resolve(real()),
      loadDemo: () => Promise.resolve(demo()),
    });
    const controller = new AppController(api);
    await controller.actions.loadDemo();
    expect(calls.getBootstrap).toHaveLength(1);
    expect(selectEditableSettings(controller.getState())).toEqual(stored);
  });

  it('saving settings writes what the form holds and stays in the demo', async () => {
    const saved: SettingsInput[] = [];
    const { actions, state } = await inDemo({
      saveSettings: (input) => {
        saved.push(input);
        return Promise.resolve(bootstrap({ settings: { ...stored, theme: input.theme } }));
      },
    });
    actions.openSettings();
    const input: SettingsInput = { ...stored, theme: 'light', apiKey: null, clearApiKey: false };
    await actions.saveSettings(input);
    expect(saved).toEqual([input]);
    expect(state().bootstrap?.demoMode).toBe(true);
    expect(state().bootstrap?.settings).toMatchObject({ theme: 'light', accent: 'forest', steamId: '76561198000000000' });
    expect(state().storedSettings).toMatchObject({ theme: 'light', steamId: stored.steamId, autoEnrich: true });
    expect(state().settingsOpen).toBe(false);
    expect(state().toasts.at(-1)).toMatchObject({ message: '设置已保存到本机，演示数据保持不变。', tone: 'success' });
  });

  it('purchase details, clearing and the target line change the demo in memory only', async () => {
    const { actions, state, calls } = await inDemo();
    await actions.saveGameDetails(730, 88, '2024-01-02');
    expect(state().bootstrap?.games.find((g) => g.appId === 730)).toMatchObject({ purchasePrice: 88, purchaseDate: '2024-01-02' });
    expect(state().toasts.at(-1)?.message).toBe('演示模式：入手信息只在本次演示中生效，不会写入本机。');

    actions.changeThreshold(4.2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(state().bootstrap?.settings.valueThreshold).toBe(4.2);

    actions.openDetails(730);
    actions.requestClearCache();
    expect(state().pendingConfirmation).toMatchObject({ title: '清除演示数据？', tone: 'danger' });
    await actions.confirm();
    expect(state().bootstrap).toMatchObject({ demoMode: true, games: [], dataPath: '本地演示数据（未写入磁盘）' });
    expect(state()).toMatchObject({ pendingConfirmation: null, currentView: 'backlog', detailGame: null });
    expect(state().toasts.at(-1)?.message).toBe('演示模式：已清空本次演示的数据，本机缓存没有改动。');

    await actions.enrich();
    await actions.enrichLibrary();
    for (const command of ['updateGameDetails', 'clearCache', 'saveSettings', 'enrichGames', 'enrichLibrary']) expect(calls[command]).toBeUndefined();
  });

  it('a target line moved before the demo was loaded is saved with the stored settings', async () => {
    const saved: SettingsInput[] = [];
    const { actions, state } = await started('desktop', {
      getBootstrap: () => Promise.resolve(real()),
      loadDemo: () => Promise.resolve(demo()),
      saveSettings: (input) => {
        saved.push(input);
        return Promise.resolve(bootstrap({ settings: { ...stored, valueThreshold: input.valueThreshold } }));
      },
    });
    actions.changeThreshold(1.25);
    await actions.loadDemo();
    await vi.advanceTimersByTimeAsync(450);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toEqual({
      steamId: stored.steamId,
      apiKey: null,
      clearApiKey: false,
      theme: 'dark',
      accent: 'forest',
      valueThreshold: 1.25,
      proxyUrl: '',
      autoEnrich: true,
    });
    expect(state().bootstrap?.demoMode).toBe(true);
    expect(state().bootstrap?.settings.valueThreshold).toBe(2);
    expect(state().storedSettings?.valueThreshold).toBe(1.25);
  });

  it('sync from the demo uses the stored credentials and brings the real library back', async () => {
    const { actions, state, calls } = await inDemo({ syncLibrary: () => Promise.resolve(real()) });
    await actions.sync();
    expect(calls.syncLibrary).toHaveLength(1);
    expect(state().bootstrap?.demoMode).toBe(false);
  });
});

describe('a whole-library run that stops for the network', () => {
  it('shows an error and offers to continue; other failures only show the error', async () => {
    for (const [code, offered] of [
      ['NETWORK', true],
      ['TIMEOUT', true],
      ['IO_ERROR', false],
    ] as const) {
      const lacking = bootstrap({ games: bootstrap().games.map((g) => ({ ...g, metadataUpdatedAt: null })) });
      const { actions, state } = await started('desktop', {
        getBootstrap: () => Promise.resolve(lacking),
        enrichLibrary: () => Promise.reject(new ApiError('无法连接 Steam：Steam 商店: 无法建立连接（网络或代理不可用）（未使用代理）', code)),
      });
      await actions.enrichLibrary();
      const last = state().toasts.at(-1);
      expect(last?.tone).toBe('error');
      expect(last?.message.startsWith('网络不可用，补全已暂停。')).toBe(offered);
      expect(state().resumeOffer).toBe(offered ? 'offline' : null);
      expect(state().libraryRun).toBeNull();
    }
  });
});
