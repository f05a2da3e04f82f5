import { describe, expect, it } from 'vitest';
import { STARTING_RUN, formatEta, outcomeToast, runFraction, runLine, withProgress, withRefreshedFigures } from './enrichment';
import { previewDataset } from './testing/fixtures';
import type { EnrichLibraryResult } from './types';

describe('time left', () => {
  it.each([
    [0, '约 1 分钟'],
    [29, '约 1 分钟'],
    [89, '约 1 分钟'],
    [90, '约 2 分钟'],
    [18 * 60 + 20, '约 18 分钟'],
    [59 * 60 + 29, '约 59 分钟'],
    [59 * 60 + 30, '约 1 小时'],
    [2 * 3600 + 5 * 60, '约 2 小时 5 分钟'],
    [26 * 3600, '约 26 小时'],
    [Number.NaN, '约 1 分钟'],
  ])('%s s reads %s', (seconds, text) => {
    expect(formatEta(seconds)).toBe(text);
  });
});

describe('progress line', () => {
  it('reads count, total with separators, time left and the game', () => {
    const run = withProgress(STARTING_RUN, { done: 123, total: 1480, appId: 1, name: '空洞骑士', ok: true, etaSeconds: 18 * 60 });
    expect(runLine(run)).toBe('正在补全 123 / 1,480 · 约 18 分钟 · 空洞骑士');
    expect(runFraction(run)).toBeCloseTo(123 / 1480);
  });

  it('leaves out what is not known, and says so while starting or cancelling', () => {
    expect(runLine(STARTING_RUN)).toBe('正在准备补全全部游戏的商店信息…');
    expect(runFraction(STARTING_RUN)).toBe(0);
    const noEta = withProgress(STARTING_RUN, { done: 1, total: 12000, appId: 1, name: 'G', ok: false });
    expect(runLine(noEta)).toBe('正在补全 1 / 12,000 · G');
    const last = withProgress(noEta, { done: 12000, total: 12000, appId: 2, name: 'H', ok: true, etaSeconds: 0 });
    expect(runLine(last)).toBe('正在补全 12,000 / 12,000 · H');
    expect(runLine({ ...last, cancelling: true })).toBe('正在取消，当前这款完成后停止…');
  });

  it('never runs backwards when an older event arrives late', () => {
    const at = withProgress(STARTING_RUN, { done: 40, total: 90, appId: 1, name: 'A', ok: true, etaSeconds: 50 });
    expect(withProgress(at, { done: 39, total: 90, appId: 2, name: 'B', ok: true, etaSeconds: 60 }).done).toBe(40);
  });
});

describe('outcome toast', () => {
  const result = (o: Partial<EnrichLibraryResult>): EnrichLibraryResult => ({
    updated: 0,
    failed: 0,
    games: [],
    titles: previewDataset().titles,
    coverage: 1,
    errors: [],
    cancelled: false,
    remaining: 0,
    ...o,
  });
  it.each([
    [{ updated: 1480 }, '商店信息补全完成：更新 1,480 款。', 'success'],
    [{ updated: 88, failed: 2 }, '商店信息补全完成：更新 88 款，2 款失败。', 'info'],
    [{ updated: 40, remaining: 50 }, '商店信息补全完成：更新 40 款，还剩 50 款。', 'info'],
    [{ updated: 40, failed: 1, remaining: 1049, cancelled: true }, '商店信息补全已取消：更新 40 款，1 款失败，还剩 1,049 款。', 'info'],
  ] as const)('%o', (fields, message, tone) => {
    expect(outcomeToast(result(fields))).toEqual({ message, tone });
  });
});

describe('refreshed figures', () => {
  it('takes games, titles and cache figures, keeps what the page holds of settings and filter', () => {
    const base = previewDataset();
    const current = { ...base, settings: { ...base.settings, valueThreshold: 3.5 }, rankingFilter: { ...base.rankingFilter, excludedAppIds: [7] } };
    const fresh = {
      ...base,
      games: base.games.slice(0, 3),
      cacheStats: { ...base.cacheStats, metadataCount: 3 },
      enrichment: { running: true, interrupted: false, remaining: 9 },
    };
    const merged = withRefreshedFigures(current, fresh);
    expect(merged.games).toBe(fresh.games);
    expect(merged.titles).toBe(fresh.titles);
    expect(merged.cacheStats.metadataCount).toBe(3);
    expect(merged.enrichment).toEqual({ running: true, interrupted: false, remaining: 9 });
    expect(merged.settings.valueThreshold).toBe(3.5);
    expect(merged.rankingFilter.excludedAppIds).toEqual([7]);
  });
});
