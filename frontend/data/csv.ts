// The CSV table every export writes: the same figures and labels the views show.
import { fixedDecimals, formatHoursNumber, formatUtcDate, plainNumber } from './format';
import { acquiredText, dustDays, gameValue } from './value';
import type { GameView } from './types';

export const CSV_HEADERS = [
  '游戏名称',
  'AppID',
  '总游玩小时',
  '总游玩天数',
  '当前发售价（元）',
  '入手价（元）',
  '计算价格（元）',
  '价格口径',
  '每小时成本（元）',
  '性价比',
  '吃灰天数',
  '购买日期/首次收录',
  '最后游玩',
  '开发商',
  '类型',
  '中文名',
] as const;

export type ExportLabel = '全部游戏' | '买了没玩' | '吃灰时长榜' | '最近在玩' | '性价比';

export function csvCell(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

function optionalNumber(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? plainNumber(value) : '';
}

export function csvRow(game: GameView, now: number, targetLine: number): string[] {
  const value = gameValue(game, targetLine);
  const dust = dustDays(game, now);
  return [
    game.name,
    String(game.appId),
    formatHoursNumber(game.playtimeMinutes),
    fixedDecimals(value.days, 2),
    optionalNumber(game.currentPrice?.finalPrice),
    optionalNumber(game.purchasePrice),
    optionalNumber(value.price),
    value.priceLabel,
    value.cost === null ? '' : fixedDecimals(value.cost, 2),
    value.fullLabel,
    dust === null ? '' : String(dust),
    acquiredText(game),
    game.lastPlayed > 0 ? formatUtcDate(game.lastPlayed) : '',
    game.developers.join(' / '),
    [...game.genres, ...game.categories].slice(0, 6).join(' / '),
    game.localizedName?.trim() ?? '',
  ];
}

/** The table without the byte-order mark; rows joined by CR LF, no trailing break. */
export function buildCsv(games: readonly GameView[], now: number, targetLine: number): string {
  const rows = [CSV_HEADERS.slice(), ...games.map((game) => csvRow(game, now, targetLine))];
  return rows.map((row) => row.map(csvCell).join(',')).join('\r\n');
}

/** "Kelvora-<label>-YYYY-MM-DD.csv" with the UTC date of the moment (seconds). */
export function csvFileName(label: ExportLabel | string, momentSeconds: number): string {
  return `Kelvora-${label}-${formatUtcDate(momentSeconds)}.csv`;
}
