import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { createDataLayer, createPreviewDataLayer, gamesFromRows } from './api';
import { LEAN_BOOTSTRAP_ARGS } from './bridge';
import type { HostWindow } from './bridge';
import { ApiError, toApiError } from './errors';
import { PREVIEW_PREFS_KEY } from './preview';
import { DEMO } from './testing/demo-figures.js';
import { packGames } from './testing/packed-rows.js';
import { previewDataset } from './testing/fixtures';
import type { BootstrapPayload, EnrichProgress } from './types';

// ------------------------------------------------------------------ desktop

interface Sent {
  cmd: string;
  args: unknown;
}

function fakeHost(answer: (message: Sent) => Promise<unknown>, windowAnswer?: (m: Record<string, unknown>) => Promise<unknown>) {
  const sent: Sent[] = [];
  const windowSent: Record<string, unknown>[] = [];
  const host: HostWindow = {
    webkit: {
      messageHandlers: {
        kelvora: {
          postMessage: (message: unknown) => {
            sent.push(message as Sent);
            return answer(message as Sent);
          },
        },
        kelvoraWindow: {
          postMessage: (message: unknown) => {
            windowSent.push(message as Record<string, unknown>);
            return windowAnswer ? windowAnswer(message as Record<string, unknown>) : Promise.resolve('null');
          },
        },
      },
    },
  };
  return { host, sent, windowSent };
}

const json = (value: unknown) => Promise.resolve(JSON.stringify(value));

describe('desktop data layer', () => {
  it('detects the bridge and installs the event hook at once', () => {
    const { host } = fakeHost(() => json(null));
    const api = createDataLayer(host);
    expect(api.mode).toBe('desktop');
    expect(typeof host.__kelvoraEvent).toBe('function');
  });

  it('parses results and normalises the filter of a bootstrap', async () => {
    const dataset = previewDataset();
    const raw = { ...dataset, rankingFilter: { excludedAppIds: [730, 730, -3] } };
    const { host, sent } = fakeHost(() => json(raw));
    const api = createDataLayer(host);
    const payload = await api.getBootstrap();
    expect(sent).toEqual([{ cmd: 'get_bootstrap', args: LEAN_BOOTSTRAP_ARGS }]);
    expect(payload.rankingFilter).toEqual({ excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [730] });
    expect(payload.games).toHaveLength(DEMO.games);
  });

  it('takes the first lean bootstrap the page document asked for, once', async () => {
    const dataset = previewDataset();
    const early = readFileSync(new URL('../public/first-question.js', import.meta.url), 'utf8');
    const { host, sent } = fakeHost(() => json(dataset));
    // The document's script runs before the page script, against the same window.
    new Function('window', early)(host);
    // The very question the page would ask, so that the page takes its answer.
    expect(sent).toEqual([{ cmd: 'get_bootstrap', args: LEAN_BOOTSTRAP_ARGS }]);
    const api = createDataLayer(host);
    expect((await api.getBootstrap()).games).toHaveLength(DEMO.games);
    expect(sent).toHaveLength(1);
    await api.getBootstrap();
    expect(sent).toHaveLength(2);

    // A failed early answer reaches the caller as any failed command does.
    const { host: failing } = fakeHost(() => Promise.reject(new Error(JSON.stringify({ code: 'IO', message: '读取失败。' }))));
    new Function('window', early)(failing);
    await expect(createDataLayer(failing).getBootstrap()).rejects.toMatchObject({ message: '读取失败。', code: 'IO' });
  });

  it('rebuilds the games of an answer that sends them packed as rows', async () => {
    const dataset = previewDataset();
    const first = dataset.games[0]!;
    // Both kinds of cover address, and a game without a price.
    dataset.games[1] = { ...dataset.games[1]!, imageUrl: 'https://example.org/a.jpg', currentPrice: null };
    dataset.games[0] = { ...first, imageUrl: `https://cdn.cloudflare.steamstatic.com/steam/apps/${first.appId}/library_600x900_2x.jpg` };
    const packed = packGames(dataset.games);
    expect(packed.rows[0]![packed.columns.indexOf('imageUrl')]).toBeNull();
    expect(packed.texts.length).toBeLessThan(dataset.games.flatMap((g) => [...g.genres, ...g.categories]).length);
    const { host } = fakeHost(() => json({ ...dataset, games: packed, descriptionsOmitted: true }));
    const payload = await createDataLayer(host).getBootstrap();
    expect(payload.games).toEqual(dataset.games);
    expect(payload.descriptionsOmitted).toBe(true);
    expect(gamesFromRows(packGames([]))).toEqual([]);
  });

  it.each([
    ['an AppError object', JSON.stringify({ code: 'NOT_FOUND', message: '未找到该游戏。' }), '未找到该游戏。', 'NOT_FOUND'],
    [
      'the router plain text',
      JSON.stringify('command save_settings missing required key input'),
      'command save_settings missing required key input',
      'UNKNOWN',
    ],
    ['a message that is not JSON', 'handler crashed', 'handler crashed', 'UNKNOWN'],
    ['an empty message', '', '操作没有完成，请稍后再试。', 'UNKNOWN'],
  ])('normalises a rejection carrying %s', async (_what, message, expectedMessage, expectedCode) => {
    const { host } = fakeHost(() => Promise.reject(new Error(message)));
    const failure = await createDataLayer(host)
      .syncLibrary()
      .catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ message: expectedMessage, code: expectedCode });
  });

  it('a reply that is not JSON text becomes the generic failure', async () => {
    const { host } = fakeHost(() => Promise.resolve('{broken'));
    await expect(createDataLayer(host).clearCache()).rejects.toMatchObject({ message: '操作没有完成，请稍后再试。' });
  });

  it('sends typed argument objects', async () => {
    const dataset = previewDataset();
    const { host, sent } = fakeHost((m) =>
      json(m.cmd === 'test_connection' ? { profile: dataset.profile, gameCount: 3 } : m.cmd === 'open_external' ? null : dataset),
    );
    const api = createDataLayer(host);
    await api.testConnection('76561198000000000', '');
    await api.updateGameDetails(620, 12.35, null);
    await api.saveRankingFilter({ excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [620, 620] });
    await api.openExternal('guide', { appId: 1325200, name: 'Nioh 2 – The Complete Edition' });
    expect(sent).toEqual([
      { cmd: 'test_connection', args: { steamId: '76561198000000000', apiKey: null } },
      { cmd: 'update_game_details', args: { appId: 620, purchasePrice: 12.35, purchaseDate: null } },
      { cmd: 'save_ranking_filter', args: { input: { excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [620] } } },
      { cmd: 'open_external', args: { kind: 'guide', appId: 1325200, gameName: 'Nioh 2', tiebaForum: null } },
    ]);
  });

  it('delivers progress events only while enrichment runs, in every outcome', async () => {
    let finish: (reply: Promise<unknown>) => void = () => {};
    const { host, sent } = fakeHost(
      () =>
        new Promise((resolve, reject) => {
          finish = (reply) => reply.then(resolve, reject);
        }),
    );
    const api = createDataLayer(host);
    const seen: EnrichProgress[] = [];
    const event = (done: number) => host.__kelvoraEvent?.('enrich-progress', JSON.stringify({ done, total: 2, appId: 7, name: 'G', ok: true }));

    event(0); // before the command: nobody listens
    const run = api.enrichGames([7, 8], (p) => seen.push(p));
    expect(sent).toEqual([{ cmd: 'enrich_games', args: { appIds: [7, 8], force: false } }]);
    event(1);
    host.__kelvoraEvent?.('other-event', '{}');
    host.__kelvoraEvent?.('enrich-progress', 'not json');
    finish(json({ updated: 2, failed: 0, games: [], titles: previewDataset().titles, coverage: 1, errors: [] }));
    await run;
    event(2);
    expect(seen.map((p) => p.done)).toEqual([1]);

    const failing = api.enrichGames([7], (p) => seen.push(p));
    finish(Promise.reject(new Error(JSON.stringify({ code: 'RATE_LIMITED', message: 'slow down' }))));
    await expect(failing).rejects.toMatchObject({ code: 'RATE_LIMITED' });
    event(3);
    expect(seen.map((p) => p.done)).toEqual([1]);
  });

  it('whole-library run: listens while it runs, time left included; cancel sends an empty object', async () => {
    let finish: (reply: Promise<unknown>) => void = () => {};
    const { host, sent } = fakeHost((m) =>
      m.cmd === 'cancel_enrichment'
        ? json({ cancelled: true })
        : new Promise((resolve, reject) => {
            finish = (reply) => reply.then(resolve, reject);
          }),
    );
    const api = createDataLayer(host);
    const seen: EnrichProgress[] = [];
    const run = api.enrichLibrary((p) => seen.push(p));
    host.__kelvoraEvent?.('enrich-progress', JSON.stringify({ done: 1, total: 1480, appId: 7, name: 'G', ok: true, etaSeconds: 1330 }));
    expect(await api.cancelEnrichment()).toBe(true);
    const result = { updated: 1, failed: 0, games: [], titles: previewDataset().titles, coverage: 0.1, errors: [], cancelled: true, remaining: 1479 };
    finish(json(result));
    await expect(run).resolves.toEqual(result);
    host.__kelvoraEvent?.('enrich-progress', JSON.stringify({ done: 2, total: 1480, appId: 8, name: 'H', ok: true, etaSeconds: 1329 }));
    expect(seen).toEqual([{ done: 1, total: 1480, appId: 7, name: 'G', ok: true, etaSeconds: 1330 }]);
    expect(sent).toEqual([
      { cmd: 'enrich_library', args: { force: false } },
      { cmd: 'cancel_enrichment', args: {} },
    ]);

    const refused = api.enrichLibrary();
    finish(Promise.reject(new Error(JSON.stringify({ code: 'INVALID_INPUT', message: '补全已在进行中。' }))));
    await expect(refused).rejects.toMatchObject({ code: 'INVALID_INPUT', message: '补全已在进行中。' });
  });

  it('export: a cancelled dialog sends nothing; a chosen path gets the BOM-prefixed text', async () => {
    let dialogAnswer: unknown = null;
    const { host, sent, windowSent } = fakeHost(
      (m) => json((m.args as { path: string }).path),
      () => json(dialogAnswer),
    );
    const api = createDataLayer(host);
    expect(await api.exportCsv('a,b', 'Kelvora-全部游戏-2026-11-03.csv')).toBeNull();
    expect(sent).toEqual([]);
    dialogAnswer = 'chosen/out.csv';
    expect(await api.exportCsv('a,b', 'x.csv')).toBe('chosen/out.csv');
    expect(windowSent).toEqual([
      { op: 'saveDialog', defaultName: 'Kelvora-全部游戏-2026-11-03.csv' },
      { op: 'saveDialog', defaultName: 'x.csv' },
    ]);
    expect(sent).toEqual([{ cmd: 'export_csv', args: { path: 'chosen/out.csv', contents: '\uFEFFa,b' } }]);
  });

  it('window controls map to native ops and swallow failures', async () => {
    const { host, windowSent } = fakeHost(
      () => json(null),
      (m) => (m.op === 'close' ? Promise.reject(new Error('"gone"')) : json(null)),
    );
    const api = createDataLayer(host);
    await api.windowControl('minimize');
    await api.windowControl('maximize');
    await expect(api.windowControl('close')).resolves.toBeUndefined();
    await api.windowControl('startDrag');
    expect(windowSent.map((m) => m.op)).toEqual(['minimize', 'toggleMaximize', 'close', 'startDrag']);
  });
});

describe('error normalisation', () => {
  it.each([
    ['plain text', 'boom', 'boom', 'UNKNOWN'],
    ['record with code', { code: 'TIMEOUT', message: '访问 Steam 超时。' }, '访问 Steam 超时。', 'TIMEOUT'],
    ['record without code', { message: 'x' }, 'x', 'UNKNOWN'],
    ['record with empty message', { message: '' }, '操作没有完成，请稍后再试。', 'UNKNOWN'],
    ['nothing', undefined, '操作没有完成，请稍后再试。', 'UNKNOWN'],
    ['a number', 42, '操作没有完成，请稍后再试。', 'UNKNOWN'],
  ])('%s', (_what, failure, message, code) => {
    expect(toApiError(failure)).toMatchObject({ message, code });
  });

  it('keeps an ApiError as it is', () => {
    const e = new ApiError('m', 'DEMO_MODE');
    expect(toApiError(e)).toBe(e);
  });
});

// ------------------------------------------------------------------ preview

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      data.set(k, v);
    },
  };
}

function previewApi(storage: ReturnType<typeof memoryStorage> | null = memoryStorage()) {
  const opened: string[] = [];
  const downloads: { name: string; contents: string; type: string }[] = [];
  const fetchDataset = vi.fn(async () => previewDataset() as unknown);
  const api = createPreviewDataLayer({
    fetchDataset,
    storage,
    openWindow: (url) => opened.push(url),
    download: (name, contents, type) => downloads.push({ name, contents, type }),
    nowSeconds: () => 1_800_000_000,
  });
  return { api, opened, downloads, fetchDataset, storage };
}

describe('browser preview data layer', () => {
  it('builds the state once from the dataset with stored preferences', async () => {
    const storage = memoryStorage({
      [PREVIEW_PREFS_KEY]: JSON.stringify({ theme: 'blue', accent: 'ink', valueThreshold: 7, autoEnrich: true }),
    });
    const { api, fetchDataset } = previewApi(storage);
    const state = await api.getBootstrap();
    expect(state.settings).toMatchObject({ theme: 'system', accent: 'ink', valueThreshold: 4.99, autoEnrich: true });
    expect(state.demoMode).toBe(true);
    await api.getBootstrap();
    expect(fetchDataset).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['missing', null],
    ['unparsable', '{nope'],
    ['not an object', '[1,2]'],
  ])('treats %s preferences as empty', async (_what, stored) => {
    const storage = memoryStorage(stored === null ? {} : { [PREVIEW_PREFS_KEY]: stored });
    const state = await previewApi(storage).api.getBootstrap();
    expect(state.settings).toMatchObject({ theme: 'system', accent: 'violet', valueThreshold: 2 });
  });

  it('ignores storage that throws', async () => {
    const broken = {
      data: new Map<string, string>(),
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const { api } = previewApi(broken);
    await expect(api.getBootstrap()).resolves.toBeTruthy();
    const saved = await api.saveSettings({
      steamId: '',
      apiKey: null,
      clearApiKey: false,
      theme: 'dark',
      accent: 'wine',
      valueThreshold: 3,
      proxyUrl: '',
      autoEnrich: false,
    });
    expect(saved.settings.theme).toBe('dark');
  });

  it('saves settings in memory and the five preferences in storage', async () => {
    const { api, storage } = previewApi();
    const saved = await api.saveSettings({
      steamId: '76561198000000001',
      apiKey: '0123456789abcdef0123456789abcdef',
      clearApiKey: false,
      theme: 'light',
      accent: 'brass',
      valueThreshold: 7,
      proxyUrl: 'http://127.0.0.1:7890',
      autoEnrich: true,
    });
    expect(saved.settings).toMatchObject({
      steamId: '76561198000000001',
      hasApiKey: false,
      theme: 'light',
      accent: 'brass',
      valueThreshold: 4.99,
      proxyUrl: 'http://127.0.0.1:7890',
      autoEnrich: true,
    });
    expect(JSON.parse(storage?.data.get(PREVIEW_PREFS_KEY) ?? '{}')).toEqual({
      theme: 'light',
      accent: 'brass',
      valueThreshold: 4.99,
      proxyUrl: 'http://127.0.0.1:7890',
      autoEnrich: true,
    });
  });

  it('load_demo drops in-memory changes but keeps stored preferences', async () => {
    const { api, fetchDataset } = previewApi();
    await api.updateGameDetails(1245620, 1, '2020-01-01');
    await api.saveSettings({
      steamId: '',
      apiKey: null,
      clearApiKey: false,
      theme: 'dark',
      accent: 'forest',
      valueThreshold: 3.5,
      proxyUrl: '',
      autoEnrich: false,
    });
    const edited = await api.getBootstrap();
    expect(edited.games[0]).toMatchObject({ purchasePrice: 1, purchaseDate: '2020-01-01' });
    const fresh = await api.loadDemo();
    expect(fresh.games[0]).toMatchObject({ purchasePrice: 298, purchaseDate: '2024-06-21' });
    expect(fresh.settings).toMatchObject({ theme: 'dark', accent: 'forest', valueThreshold: 3.5 });
    expect(fetchDataset).toHaveBeenCalledTimes(2);
  });

  it('clear_cache keeps the switches and the library, locks every title', async () => {
    const { api } = previewApi();
    await api.saveRankingFilter({ excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [730] });
    const cleared = await api.clearCache();
    expect(cleared.games).toEqual([]);
    expect(cleared.rankingFilter).toEqual({ excludeFreeGames: false, excludeNeverPlayed: true, excludedAppIds: [] });
    expect(cleared.profile).toBeNull();
    expect(cleared.sync).toBeNull();
    expect(cleared.settings.lastSyncAt).toBeNull();
    expect(cleared.cacheStats).toEqual({ gameCount: 0, metadataCount: 0, priceCount: 0, historyPoints: 0, dataBytes: 0 });
    expect(cleared.dataPath).toBe('浏览器预览：清理只作用于当前内存');
    expect(cleared.titleLibrary.titles).toHaveLength(28);
    expect(cleared.titles.allTitles).toHaveLength(28);
    expect(cleared.titles.allTitles.every((t) => !t.unlocked && !t.active && t.minutes === 0 && t.share === 0)).toBe(true);
    expect(cleared.titles.allTitles[0]).toMatchObject({ categoryLabel: 'GALGAME', accent: '#D6D6D6' });
    expect(cleared.titles).toMatchObject({
      primary: null,
      secondary: [],
      categories: [],
      coverage: 0,
      summary: '同步游戏库后，这里会生成你的专属称号。',
      generatedAt: 1_800_000_000,
    });
  });

  it('an empty report gives unknown categories an empty label and grey accent', async () => {
    const { emptyTitleReport } = await import('./preview');
    const report = emptyTitleReport({ version: 1, categories: [], titles: [{ id: 't', category: 'nope', name: 'n', description: 'd', tier: 1 }] }, 5);
    expect(report.allTitles[0]).toMatchObject({ categoryLabel: '', accent: '#BDBDBD' });
  });

  it('refuses what needs Steam with fixed messages', async () => {
    const { api } = previewApi();
    await expect(api.syncLibrary()).rejects.toMatchObject({ code: 'DEMO_MODE' });
    await expect(api.syncLibrary()).rejects.toSatisfy((e: ApiError) => e.message.startsWith('浏览器预览无法连接 Steam。'));
    await expect(api.testConnection('x', null)).rejects.toMatchObject({
      code: 'DEMO_MODE',
      message: '浏览器预览无法访问 Steam Web API。请在桌面端填写凭据后测试。',
    });
    await expect(api.enrichGames([1])).rejects.toMatchObject({
      code: 'DEMO_MODE',
      message: '演示数据已完整，无需补全。真实数据请在桌面端操作。',
    });
    await expect(api.enrichLibrary()).rejects.toMatchObject({ code: 'DEMO_MODE' });
    await expect(api.cancelEnrichment()).resolves.toBe(false);
  });

  it('opens addresses and downloads CSV files', async () => {
    const { api, opened, downloads } = previewApi();
    await api.openExternal('apikey', null);
    await api.openExternal('store', { appId: 620, name: 'Portal 2' });
    await expect(api.openExternal('store', null)).rejects.toMatchObject({
      message: '缺少游戏信息，无法跳转。',
      code: 'INVALID_INPUT',
    });
    expect(opened).toEqual(['https://steamcommunity.com/dev/apikey', 'https://store.steampowered.com/app/620/']);
    expect(await api.exportCsv('h\r\nr', 'Kelvora-性价比-2026-11-03.csv')).toBe('Kelvora-性价比-2026-11-03.csv');
    expect(downloads).toEqual([{ name: 'Kelvora-性价比-2026-11-03.csv', contents: '\uFEFFh\r\nr', type: 'text/csv;charset=utf-8' }]);
  });

  it('a failed dataset fetch fails every read until it succeeds', async () => {
    let attempt = 0;
    const api = createPreviewDataLayer({
      fetchDataset: async () => {
        attempt += 1;
        if (attempt === 1) throw new ApiError('没有找到演示数据，请通过桌面端启动或重新构建前端。', 'DEMO_MISSING');
        return previewDataset() as BootstrapPayload;
      },
      storage: null,
      openWindow: () => {},
      download: () => {},
      nowSeconds: () => 0,
    });
    await expect(api.getBootstrap()).rejects.toMatchObject({ code: 'DEMO_MISSING' });
    await expect(api.getBootstrap()).resolves.toMatchObject({ demoMode: true });
  });
});
