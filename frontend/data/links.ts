// Forum names, the guide-search name and the addresses the browser preview opens.
// In the desktop window the back end builds and checks the addresses itself.
import { ApiError } from './errors';
import type { ExternalKind, GameView } from './types';

export const STEAM_COMMUNITY_BASE = 'https://steamcommunity.com';
export const STEAM_STORE_BASE = 'https://store.steampowered.com';
export const GUIDE_SEARCH_BASE = 'https://so.ali213.net';
export const FORUM_BASE = 'https://tieba.baidu.com';

const FORUM_NAMES: ReadonlyMap<number, string> = new Map([
  [1245620, '艾尔登法环'],
  [1086940, '博德之门3'],
  [1091500, '赛博朋克2077'],
  [292030, '巫师3'],
  [814380, '只狼'],
  [1325200, '仁王2'],
  [413150, '星露谷物语'],
  [105600, '泰拉瑞亚'],
  [646570, '杀戮尖塔'],
  [2379780, '小丑牌'],
  [1145360, '哈迪斯'],
  [1687950, '女神异闻录5'],
  [1761390, '初音未来'],
  [1454400, '饼干点点乐'],
  [333600, '巧克力与香子兰'],
  [1021800, '海市蜃楼之馆'],
  [2050650, '生化危机4'],
  [739630, '恐鬼症'],
  [1426210, '双人成行'],
  [1466860, '帝国时代4'],
  [1551360, '极限竞速地平线5'],
  [1364780, '街头霸王6'],
  [620, '传送门2'],
  [753640, '星际拓荒'],
  [730, 'cs2'],
  [570, 'dota2'],
  [1145350, '哈迪斯2'],
  [367520, '空洞骑士'],
  [504230, '蔚蓝'],
  [632470, '极乐迪斯科'],
  [1174180, '荒野大镖客2'],
  [2358720, '黑神话'],
  [1623730, '幻兽帕鲁'],
  [813230, '动物井'],
  [1794680, '吸血鬼幸存者'],
  [550, '求生之路2'],
]);

export function forumName(game: Pick<GameView, 'appId'> | null | undefined): string | null {
  if (!game) return null;
  return FORUM_NAMES.get(game.appId) ?? null;
}

export function forumTableSize(): number {
  return FORUM_NAMES.size;
}

/** The name sent to the guide site's search: edition and subtitle noise removed. */
export function guideSearchName(name: string): string {
  let text = name.replace(/[™®]/g, '');
  const colon = text.search(/[：:]/);
  if (colon >= 0) text = text.slice(0, colon);
  text = text.replace(/\s[\u2013\u2014-]\s[\s\S]*$/, '');
  text = text.replace(/\s*(?:（[^）)]*(?:edition|版)\s*）|\([^）)]*(?:edition|版)\s*\))\s*$/i, '');
  text = text.trim();
  return [...text].length >= 2 ? text : name.trim();
}

/** Percent-encoding as encodeURIComponent does it, but never throwing on broken text. */
export function encodeComponent(text: string): string {
  const wellFormed = text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  return encodeURIComponent(wellFormed);
}

export function guideSearchAddress(game: Pick<GameView, 'name'>): string {
  return `${GUIDE_SEARCH_BASE}/s/s?sub=6&keyword=${encodeComponent(guideSearchName(game.name))}`;
}

export function forumAddress(game: Pick<GameView, 'appId' | 'name'>): string {
  const forum = forumName(game);
  if (forum !== null) return `${FORUM_BASE}/f?kw=${encodeComponent(forum)}&ie=utf-8`;
  return `${FORUM_BASE}/f/search/res?ie=utf-8&qw=${encodeComponent(game.name.trim())}`;
}

const MISSING_GAME = '缺少游戏信息，无法跳转。';

/** The address opened for a kind in the browser preview; fails when a game is needed but missing. */
export function previewAddress(kind: string, game: Pick<GameView, 'appId' | 'name'> | null | undefined): string {
  if (kind === 'apikey') return `${STEAM_COMMUNITY_BASE}/dev/apikey`;
  if (!game) throw new ApiError(MISSING_GAME, 'INVALID_INPUT');
  switch (kind as ExternalKind) {
    case 'store':
      return `${STEAM_STORE_BASE}/app/${game.appId}/`;
    case 'guide':
      return guideSearchAddress(game);
    case 'tieba':
      return forumAddress(game);
    default:
      throw new ApiError(MISSING_GAME, 'INVALID_INPUT');
  }
}

/** Argument object of the desktop open_external command. */
export function openExternalArgs(kind: ExternalKind, game: Pick<GameView, 'appId' | 'name'> | null | undefined) {
  return {
    kind,
    appId: game ? game.appId : null,
    gameName: game ? (kind === 'guide' ? guideSearchName(game.name) : game.name) : null,
    tiebaForum: kind === 'tieba' ? forumName(game) : null,
  };
}
