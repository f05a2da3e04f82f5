// Whole-library enrichment as the page shows it: the run's state record, its
// progress line and the outcome toast. The flow itself lives in the controller.
import { formatCount } from './format';
import type { BootstrapPayload, EnrichLibraryResult, EnrichProgress } from './types';

/** A whole-library run the page started and is waiting on. */
export interface LibraryRun {
  /** Games finished so far in this run. */
  readonly done: number;
  /** Games the run set out to fetch; 0 until the first progress event. */
  readonly total: number;
  readonly etaSeconds: number | null;
  /** The game last finished, for the progress line. */
  readonly name: string;
  /** The user pressed 取消; the back end stops after the game in flight. */
  readonly cancelling: boolean;
}

export const STARTING_RUN: LibraryRun = { done: 0, total: 0, etaSeconds: null, name: '', cancelling: false };

/** The page's figures are re-read after this many finished games, and at the end. */
export const REFRESH_EVERY_GAMES = 30;

export const ENRICHMENT_MESSAGES = {
  starting: '正在准备补全全部游戏的商店信息…',
  cancelling: '正在取消，当前这款完成后停止…',
  cancelFailed: '没能取消补全：',
  interrupted: '上次的商店信息补全没有完成',
  offline: '网络不可用，补全已暂停。',
  offlineOffer: '网络不可用，补全已暂停。检查网络或代理设置后可以继续',
  resume: '继续补全',
} as const;

export type ResumeReason = 'interrupted' | 'offline';

/** The connection itself failed (as opposed to the store's answer about one game). */
export function isConnectionFailure(error: { code: string }): boolean {
  return error.code === 'NETWORK' || error.code === 'TIMEOUT';
}

/** "约 18 分钟", "约 2 小时 5 分钟"; never less than a minute. */
export function formatEta(seconds: number): string {
  const minutes = Math.max(1, Math.round((Number.isFinite(seconds) ? seconds : 0) / 60));
  if (minutes < 60) return `约 ${minutes} 分钟`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `约 ${hours} 小时` : `约 ${hours} 小时 ${rest} 分钟`;
}

/** "正在补全 123 / 1,480 · 约 18 分钟 · 游戏名", shortened while parts are not known yet. */
export function runLine(run: LibraryRun): string {
  if (run.cancelling) return ENRICHMENT_MESSAGES.cancelling;
  if (run.total === 0) return ENRICHMENT_MESSAGES.starting;
  const parts = [`正在补全 ${formatCount(run.done)} / ${formatCount(run.total)}`];
  if (run.etaSeconds !== null && run.done < run.total) parts.push(formatEta(run.etaSeconds));
  if (run.name.length > 0) parts.push(run.name);
  return parts.join(' · ');
}

/** Share of the run finished, 0 … 1. */
export function runFraction(run: LibraryRun): number {
  if (run.total <= 0) return 0;
  return Math.min(1, Math.max(0, run.done / run.total));
}

export function withProgress(run: LibraryRun, progress: EnrichProgress): LibraryRun {
  const eta = typeof progress.etaSeconds === 'number' && Number.isFinite(progress.etaSeconds) ? progress.etaSeconds : null;
  return {
    ...run,
    done: Math.max(run.done, progress.done),
    total: progress.total,
    etaSeconds: eta,
    name: typeof progress.name === 'string' ? progress.name : run.name,
  };
}

/** The toast at the end of a run: its text and tone. */
export function outcomeToast(result: EnrichLibraryResult): { message: string; tone: 'success' | 'info' } {
  const failed = result.failed > 0 ? `，${formatCount(result.failed)} 款失败` : '';
  const left = result.remaining > 0 ? `，还剩 ${formatCount(result.remaining)} 款` : '';
  const updated = `更新 ${formatCount(result.updated)} 款`;
  if (result.cancelled) return { message: `商店信息补全已取消：${updated}${failed}${left}。`, tone: 'info' };
  const clean = result.failed === 0 && result.remaining === 0;
  return { message: `商店信息补全完成：${updated}${failed}${left}。`, tone: clean ? 'success' : 'info' };
}

/** Games a run would fetch now: the back end's count when it sent one. */
export function remainingOf(bootstrap: BootstrapPayload, fallback: () => number): number {
  const remaining = bootstrap.enrichment?.remaining;
  return typeof remaining === 'number' && Number.isFinite(remaining) ? remaining : fallback();
}

/**
 * Lays freshly read figures over the page's bootstrap during a run: the games,
 * titles, cache figures and enrichment state change; settings, the ranking
 * filter and everything the user is editing stay as they are on the page.
 */
export function withRefreshedFigures(current: BootstrapPayload, fresh: BootstrapPayload): BootstrapPayload {
  return {
    ...current,
    games: fresh.games,
    titles: fresh.titles,
    cacheStats: fresh.cacheStats,
    profile: fresh.profile,
    sync: fresh.sync,
    ...(fresh.enrichment ? { enrichment: fresh.enrichment } : {}),
    historyOmitted: fresh.historyOmitted === true,
    descriptionsOmitted: fresh.descriptionsOmitted === true,
  };
}
