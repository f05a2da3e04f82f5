// The library the loopback Steam serves in the desktop flows: forty games, eight of
// them never started, one free to play, one with a name that needs quoting in CSV.
// Everything is derived from the game's position, so the flows can recompute it.

export const STEAM_ID = '76561198012345678';
export const API_KEY = '0123456789abcdef0123456789ABCDEF';
export const OTHER_KEY = 'fedcba9876543210fedcba9876543210';
export const PERSONA = '晨星旅人';

const TITLES = [
  '星海余烬', 'Pixel Harbor', '雾都侦探社', 'Iron Orchard', '云端牧场', 'Crate "Zero", Redux',
  '山海行记', 'Neon Courier', '深井回声', 'Glass Kingdoms', '风铃小镇', 'Rust & Rivets',
  '白夜列车', 'Tidebreaker', '纸鸢物语', 'Hollow Lantern', '青丘异闻录', 'Skyline Derby',
  '潮汐观测站', 'Ember Tactics', '月面农场', 'Quiet Meridian', '墨色江湖', 'Brass Cartographer',
  '极光旅店', 'Velvet Circuit', '砂之书', 'Lumen Drift', '竹林密语', 'Orbital Picnic',
  '北境守望', 'Cinder Valley', '镜湖谜案', 'Paper Comets', '长夜灯塔', 'Mossy Relics',
  '归途列车', 'Static Bloom', '林间信使', 'Harbor Lights Online',
];

const GENRES = ['动作', '冒险', '角色扮演', '策略', '模拟', '独立', '休闲', '竞速'];
const CATEGORIES = ['单人', '多人', '在线合作', 'Steam 成就', 'Steam 云'];

export const FREE_INDEX = 39; // "Harbor Lights Online"
const NEVER_PLAYED = new Set([5, 11, 17, 23, 29, 33, 35, 37]);

/** The games as the owned-games call reports them; `now` in Unix seconds. */
export function fixtureGames(now) {
  return TITLES.map((name, i) => {
    const appid = 200000 + i * 1010;
    const minutes = NEVER_PLAYED.has(i) ? 0 : 35 + ((i * 7919) % 9000);
    const twoWeeks = minutes > 0 && i % 6 === 1 ? Math.min(minutes, 90 + i) : 0;
    const lastPlayed = minutes > 0 ? now - (1 + ((i * 37) % 400)) * 86400 : 0;
    return { appid, name, playtime_forever: minutes, playtime_2weeks: twoWeeks, rtime_last_played: lastPlayed };
  });
}

/** Store details of game i: genres, categories, texts and a price in fen. */
export function fixtureDetails(i) {
  const free = i === FREE_INDEX;
  const initial = 1800 + ((i * 1301) % 20000);
  const discount = i % 5 === 0 ? 25 : 0;
  return {
    success: true,
    isFree: free,
    genres: [GENRES[i % GENRES.length], GENRES[(i + 3) % GENRES.length]],
    categories: [CATEGORIES[i % CATEGORIES.length], 'Steam 成就'].filter((c, k, a) => a.indexOf(c) === k),
    shortDescription: `第 ${i + 1} 款测试游戏的商店简介。`,
    releaseDate: `20${10 + (i % 15)} 年 ${1 + (i % 12)} 月 ${1 + (i % 28)} 日`,
    developers: [`工作室 ${String.fromCharCode(65 + (i % 26))}`],
    publishers: ['测试发行'],
    ...(free
      ? {}
      : { price: { final: Math.round((initial * (100 - discount)) / 100), initial, discount_percent: discount, currency: 'CNY' } }),
  };
}

/** The server's configuration document; `extra` replaces or adds keys. */
export function fixtureConfig(now, extra = {}) {
  const games = fixtureGames(now);
  const details = {};
  games.forEach((g, i) => {
    details[String(g.appid)] = fixtureDetails(i);
  });
  return {
    apiKey: API_KEY,
    player: {
      steamid: STEAM_ID,
      personaname: PERSONA,
      avatarmedium: '',
      profileurl: `https://steamcommunity.com/profiles/${STEAM_ID}/`,
    },
    games,
    details,
    ...extra,
  };
}

/**
 * A larger library for the long enrichment flow: the forty games first, then more
 * named after them with a round number ("星海余烬 2"); the store knows every one.
 */
export function largeFixtureConfig(now, count, extra = {}) {
  const base = fixtureGames(now);
  const games = Array.from({ length: count }, (_, i) => {
    const src = base[i % base.length];
    const round = Math.floor(i / base.length);
    return round === 0 ? src : { ...src, appid: 200000 + i * 1010, name: `${src.name} ${round + 1}` };
  });
  const details = {};
  games.forEach((g, i) => {
    details[String(g.appid)] = fixtureDetails(i);
  });
  return { ...fixtureConfig(now), games, details, ...extra };
}
