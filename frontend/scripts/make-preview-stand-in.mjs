// Writes a stand-in public/demo-bootstrap.json until the back end's demo library
// generates the real one. It resolves the 36 demo games against the fixed moment
// 1793704031 the same way the back end's load_demo does (weekly history curve,
// one-day-old store data, two-hour-old prices). The title report is hand-made.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const N = 1793704031;
const DAY = 86400;
const CDN = 'https://cdn.cloudflare.steamstatic.com';

// appId, name, hours, weeks, lastDays, firstDays, paid, date, [final, initial, discount], genres, categories, developers, publishers
const SP = 'Single-player';
const ACH = 'Steam Achievements';
const COOP = 'Online Co-op';
const MP = 'Multi-player';
const G = [
  [1245620, 'ELDEN RING', 186.5, 0, 36, 720, 298, '2024-06-21', [298, 298, 0], ['Action', 'RPG'], [SP, COOP, ACH], ['FromSoftware, Inc.'], ['Bandai Namco Entertainment'], '2022 年 2 月 25 日'],
  [1086940, "Baldur's Gate 3", 312, 6.5, 2, 410, 298, '2024-12-12', [238.4, 298, 20], ['Adventure', 'RPG', 'Strategy'], [SP, COOP, ACH], ['Larian Studios'], ['Larian Studios'], '2023 年 8 月 3 日'],
  [1091500, 'Cyberpunk 2077', 160, 0, 260, 1100, 298, '2023-09-26', [149, 298, 50], ['RPG'], [SP, ACH], ['CD PROJEKT RED'], ['CD PROJEKT RED'], '2020 年 12 月 10 日'],
  [292030, 'The Witcher 3: Wild Hunt', 168, 0, 900, 2600, 127, '2019-11-29', [31.8, 127, 75], ['RPG'], [SP, ACH], ['CD PROJEKT RED'], ['CD PROJEKT RED'], '2015 年 5 月 18 日'],
  [814380, 'Sekiro: Shadows Die Twice', 96, 0, 620, 1800, 268, '2021-08-15', [134, 268, 50], ['Action', 'Adventure'], [SP, ACH], ['FromSoftware, Inc.'], ['Activision'], '2019 年 3 月 22 日'],
  [1325200, 'Nioh 2 – The Complete Edition', 74, 0, 540, 1300, 249, '2022-06-05', [91.6, 229, 60], ['Action', 'RPG'], [SP, COOP, ACH], ['Team NINJA'], ['KOEI TECMO GAMES CO., LTD.'], '2021 年 2 月 5 日'],
  [413150, 'Stardew Valley', 145, 3.2, 3, 2200, 48, '2020-07-01', [48, 48, 0], ['Indie', 'RPG', 'Simulation'], [SP, COOP, ACH], ['ConcernedApe'], ['ConcernedApe'], '2016 年 2 月 26 日'],
  [105600, 'Terraria', 320, 0, 150, 2900, 36, '2018-12-24', [36, 36, 0], ['Action', 'Adventure', 'Indie', 'RPG'], [SP, COOP, ACH], ['Re-Logic'], ['Re-Logic'], '2011 年 5 月 16 日'],
  [646570, 'Slay the Spire', 210, 0, 200, 2000, 80, '2020-12-01', [80, 80, 0], ['Indie', 'Strategy'], [SP, ACH], ['Mega Crit'], ['Humble Games'], '2019 年 1 月 23 日'],
  [2379780, 'Balatro', 88, 5.1, 4, 600, 48, '2025-03-01', [48, 48, 0], ['Casual', 'Indie', 'Strategy'], [SP, ACH], ['LocalThunk'], ['Playstack'], '2024 年 2 月 20 日'],
  [1145360, 'Hades', 120, 0, 300, 1600, 80, '2021-05-01', [80, 80, 0], ['Action', 'Indie', 'RPG'], [SP, ACH], ['Supergiant Games'], ['Supergiant Games'], '2020 年 9 月 17 日'],
  [1687950, 'Persona 5 Royal', 110, 0, 280, 1200, 199, '2023-01-20', [199, 398, 50], ['RPG'], [SP, ACH], ['ATLUS'], ['SEGA'], '2022 年 10 月 21 日'],
  [1761390, 'Hatsune Miku: Project DIVA Mega Mix+', 35, 0, 210, 1000, 198, '2023-06-01', [74, 148, 50], ['Casual'], [SP, ACH], ['SEGA'], ['SEGA'], '2022 年 5 月 26 日'],
  [1454400, 'Cookie Clicker', 480, 0, 45, 1500, 42, '2021-10-10', [42, 42, 0], ['Casual', 'Indie', 'Simulation'], [SP, ACH], ['DashNet'], ['Playsaurus'], '2021 年 9 月 1 日'],
  [333600, 'NEKOPARA Vol. 1', 6, 0, 300, 2400, 48, '2019-03-01', [48, 48, 0], ['Casual', 'Indie'], [SP, ACH], ['NEKO WORKs'], ['Sekai Project'], '2014 年 12 月 29 日'],
  [1021800, 'The House in Fata Morgana', 22, 0, 250, 1700, 98, '2021-02-14', [98, 98, 0], ['Adventure'], [SP], ['Novectacle'], ['Limited Run Games'], '2019 年 4 月 25 日'],
  [2050650, 'Resident Evil 4', 28, 3, 9, 700, 298, '2024-10-31', [149, 298, 50], ['Action', 'Adventure'], [SP, ACH], ['CAPCOM Co., Ltd.'], ['CAPCOM Co., Ltd.'], '2023 年 3 月 24 日'],
  [739630, 'Phasmophobia', 42, 4.2, 6, 900, 98, '2023-10-31', [39.7, 68, 42], ['Action', 'Indie'], [COOP, MP, ACH], ['Kinetic Games'], ['Kinetic Games'], '2020 年 9 月 19 日'],
  [1426210, 'It Takes Two', 19, 0, 412, 1100, 198, '2023-02-14', [198, 198, 0], ['Action', 'Adventure'], [COOP, ACH], ['Hazelight'], ['Electronic Arts'], '2021 年 3 月 26 日'],
  [1466860, 'Age of Empires IV: Anniversary Edition', 26, 0, 480, 1400, 198, '2022-03-10', [59.2, 148, 60], ['Strategy'], [SP, MP, ACH], ['Relic Entertainment'], ['Xbox Game Studios'], '2021 年 10 月 28 日'],
  [1551360, 'Forza Horizon 5', 48, 0, 190, 1000, 298, '2023-03-05', [124, 248, 50], ['Action', 'Adventure', 'Racing', 'Simulation', 'Sports'], [SP, COOP, MP, ACH], ['Playground Games'], ['Xbox Game Studios'], '2021 年 11 月 9 日'],
  [1364780, 'Street Fighter 6', 14, 0, 169, 800, 298, '2024-06-02', [178.8, 298, 40], ['Action'], [SP, MP, ACH], ['CAPCOM Co., Ltd.'], ['CAPCOM Co., Ltd.'], '2023 年 6 月 2 日'],
  [620, 'Portal 2', 14.5, 0, 1510, 3000, 48, '2018-01-20', [37, 37, 0], ['Action', 'Adventure'], [SP, COOP, ACH], ['Valve'], ['Valve'], '2011 年 4 月 19 日'],
  [753640, 'Outer Wilds', 17, 0, 780, 1900, 98, '2020-09-01', [88, 88, 0], ['Adventure'], [SP, ACH], ['Mobius Digital'], ['Annapurna Interactive'], '2020 年 6 月 18 日'],
  [730, 'Counter-Strike 2', 410, 11.2, 1, 2800, 0, '2018-04-01', [0, 0, 0], ['Action', 'Free to Play'], [MP, 'Steam Trading Cards'], ['Valve'], ['Valve'], '2012 年 8 月 22 日'],
  [570, 'Dota 2', 0, 6.8, 5, 2700, 0, '2018-05-01', [0, 0, 0], ['Action', 'Free to Play', 'Strategy'], [MP, 'Steam Trading Cards'], ['Valve'], ['Valve'], '2013 年 7 月 10 日'],
  [1145350, 'Hades II', 0, 0, 0, 40, 108, '2025-09-20', [108, 108, 0], ['Action', 'Indie', 'RPG'], [SP, ACH], ['Supergiant Games'], ['Supergiant Games'], '2025 年 9 月 25 日'],
  [367520, 'Hollow Knight', 0, 0, 0, 1400, 48, '2022-11-25', [24, 48, 50], ['Action', 'Adventure', 'Indie'], [SP, ACH], ['Team Cherry'], ['Team Cherry'], '2017 年 2 月 24 日'],
  [504230, 'Celeste', 0, 0, 0, 500, 70, '2025-06-28', [70, 70, 0], ['Action', 'Adventure', 'Indie'], [SP, ACH], ['Maddy Makes Games Inc.'], ['Maddy Makes Games Inc.'], '2018 年 1 月 25 日'],
  [632470, 'Disco Elysium', 0, 0, 0, 1600, 146, '2022-06-18', [36.5, 146, 75], ['RPG'], [SP, ACH], ['ZA/UM'], ['ZA/UM'], '2019 年 10 月 16 日'],
  [1174180, 'Red Dead Redemption 2', 0, 0, 0, 1800, 249, '2022-01-10', [83.3, 249, 67], ['Action', 'Adventure'], [SP, MP, ACH], ['Rockstar Games'], ['Rockstar Games'], '2019 年 12 月 6 日'],
  [2358720, 'Black Myth: Wukong', 0, 0, 0, 800, 268, '2024-08-20', [268, 268, 0], ['Action', 'Adventure', 'RPG'], [SP, ACH], ['Game Science'], ['Game Science'], '2024 年 8 月 20 日'],
  [1623730, 'Palworld', 0, 0, 0, 1000, 108, '2024-01-19', [86.4, 108, 20], ['Action', 'Adventure', 'Indie', 'RPG'], [SP, COOP, MP], ['Pocketpair'], ['Pocketpair'], '2024 年 1 月 19 日'],
  [813230, 'ANIMAL WELL', 0, 0, 0, 900, 68, '2024-05-09', [68, 68, 0], ['Action', 'Adventure', 'Indie'], [SP, ACH], ['Shared Memory'], ['Bigmode'], '2024 年 5 月 9 日'],
  [1794680, 'Vampire Survivors', 0, 0, 0, 1900, 24, '2021-12-20', [24, 24, 0], ['Action', 'Casual', 'Indie', 'RPG'], [SP, COOP, ACH], ['poncle'], ['poncle'], '2022 年 10 月 20 日'],
  [550, 'Left 4 Dead 2', 0, 0, 0, 2500, 36, '2018-08-08', [36, 36, 0], ['Action'], [SP, COOP, MP, ACH], ['Valve'], ['Valve'], '2009 年 11 月 17 日'],
];

// Prefer the back end's own demo library document when it is in the tree, so the
// stand-in carries the same per-game data as load_demo.
const libraryPath = fileURLToPath(new URL('../../src/commands/demo_library.json', import.meta.url));
const library = existsSync(libraryPath) ? JSON.parse(readFileSync(libraryPath, 'utf8')) : null;
if (library) {
  G.length = 0;
  for (const g of library.games) {
    const p = g.currentPrice;
    G.push([
      g.appId, g.name, g.playtimeHours, g.weeksHours ?? 0, g.lastPlayedDaysAgo ?? 0, g.firstSeenDaysAgo ?? 0,
      g.purchasePrice, g.purchaseDate, [p.finalPrice, p.initialPrice, p.discountPercent],
      g.genres ?? [], g.categories ?? [], g.developers ?? [], g.publishers ?? [], g.releaseDate ?? '', g.shortDescription,
    ]);
  }
}

// Without the library, Dota 2 takes whatever keeps the played total at 3628.5 hours.
if (!library) {
  const others = G.filter((g) => g[0] !== 570).reduce((sum, g) => sum + g[2], 0);
  G.find((g) => g[0] === 570)[2] = Math.round((3628.5 - others) * 10) / 10;
}

const roundAway = (x) => Math.sign(x) * Math.round(Math.abs(x));
const minutesOf = (h) => Math.min(4294967295, roundAway(Math.max(h, 0) * 60));

function history(m, lastPlayed) {
  if (m <= 0) return [];
  const end = lastPlayed > 0 ? lastPlayed : N;
  const base = end - 17 * 604800;
  const points = [];
  for (let i = 0; i < 18; i++) {
    const t = i / 17;
    const f = 0.28 + 0.72 * (0.55 * t * t + 0.45 * t);
    const minutes = i === 17 ? m : Math.min(m, Math.max(0, roundAway(m * f)));
    points.push({ ts: base + i * 604800, minutes });
  }
  return points;
}

const games = G.map(([appId, name, hours, weeks, lastDays, firstDays, paid, date, price, genres, categories, developers, publishers, release, description]) => {
  const m = minutesOf(hours);
  const lastPlayed = lastDays >= 1 ? N - lastDays * DAY : 0;
  return {
    appId,
    name,
    playtimeMinutes: m,
    playtime2weeksMinutes: minutesOf(weeks),
    lastPlayed,
    firstSeenAt: N - Math.max(firstDays, 0) * DAY,
    imageUrl: `${CDN}/steam/apps/${appId}/library_600x900_2x.jpg`,
    purchasePrice: Math.round(paid * 100) / 100,
    purchaseDate: date,
    currentPrice: { finalPrice: price[0], initialPrice: price[1], discountPercent: price[2], currency: 'CNY', fetchedAt: N - 7200 },
    genres,
    categories,
    shortDescription: description ?? `${name} is one of the games in the Kelvora demo library.`,
    releaseDate: release,
    developers,
    publishers,
    metadataUpdatedAt: N - DAY,
    history: history(m, lastPlayed),
    isFree: price[0] <= 0 && price[1] <= 0,
  };
});

const categories = [
  ['galgame', 'GALGAME', '#D6D6D6'], ['indie', '独立小游戏', '#A8A8A8'], ['aaa', '3A 大作', '#E2E2E2'],
  ['soulslike', '魂类受苦', '#BCBCBC'], ['farming', '种田模拟', '#C8C8C8'], ['sandbox', '沙盒建造', '#DEDEDE'],
  ['horror', '恐怖游戏', '#929292'], ['multiplayer', '联机多人', '#C2C2C2'], ['rts', 'RTS 策略', '#B2B2B2'],
  ['card_roguelike', '卡牌肉鸽', '#C0C0C0'], ['racing', '竞速赛车', '#9E9E9E'], ['fighting', '格斗游戏', '#989898'],
  ['idle', '休闲放置', '#CECECE'], ['retro', '老游戏怀旧', '#D8D8D8'], ['fps', '射击 FPS', '#9A9A9A'],
  ['anime', '二次元', '#C4C4C4'], ['rhythm', '音游', '#B6B6B6'], ['puzzle', '推理解谜', '#AEAEAE'],
  ['omnivore', '全品类杂食', '#E8E8E8'], ['dust', '吃灰大户', '#8C8C8C'], ['short', '短时长精品', '#DCDCDC'],
].map(([id, label, accent]) => ({ id, label, accent }));

const titles = [
  ['galgame_butter_master', 'galgame', 1, '黄油鉴赏大师', '你的 Steam 库不是游戏库，是一座深夜灯光柔和的视觉文学图书馆。'],
  ['galgame_route_bulldozer', 'galgame', 2, '文字恋爱推土机', '选项不是为了通关，是为了把每一条心动路线都推平。'],
  ['galgame_vn_collector', 'galgame', 3, '视觉小说收藏家', '买的时候叫支持创作者，玩的时候叫下次一定。'],
  ['indie_gold_digger', 'indie', 1, '独立游戏淘金者', '别人逛商场，你逛独立游戏新品节，一铲子下去全是宝藏。'],
  ['indie_pixel_drifter', 'indie', 2, '像素流浪客', '你在低多边形和像素颗粒之间流浪，背包里装满了小而美。'],
  ['aaa_premium_taster', 'aaa', 1, '3A 氪金体验官', '首发原价入，风景看三小时，剩下时间都在等补丁。'],
  ['aaa_hollywood_player', 'aaa', 2, '好莱坞式玩家', '爆炸要够大，运镜要够稳，至于通关，那是续作的事。'],
  ['souls_pain_pioneer', 'soulslike', 1, '受苦先锋', '你管这叫游戏？你管这叫修行。死了三千次，姿势依然标准。'],
  ['souls_repeat_cooker', 'soulslike', 2, '反复回锅人', '同一个 Boss 能打一晚上，第二天还会说：再来一把就睡。'],
  ['farming_landlord', 'farming', 1, '田园大地主', '现实里没有地，游戏里必须种满，连镇长看了都想找你批宅基地。'],
  ['farming_ranch_worker', 'farming', 2, '牧场打工人', '早上六点起床浇水，晚上两点还在算饲料，比上班还敬业。'],
  ['sandbox_block_creator', 'sandbox', 1, '方块造物主', '给你一块空地，你能还世界一座会堵车的城市。'],
  ['horror_night_ghost_hunter', 'horror', 1, '深夜寻鬼人', '白天怕黑，凌晨两点戴着耳机追鬼，主打一个嘴硬。'],
  ['multiplayer_squad_leader', 'multiplayer', 1, '开黑搭子头子', '你的好友列表不是通讯录，是随时待命的特种小队。'],
  ['rts_strategy_commander', 'rts', 1, '运筹帷幄指挥官', '开局先造农民，局势再乱也要把经济运营得像模像样。'],
  ['card_roguelike_dice_gambler', 'card_roguelike', 1, '骰运赌徒', '再抽一张就翻盘。你信运气，运气信 bug。'],
  ['racing_speed_fugitive', 'racing', 1, '赛道亡命徒', '弯道不减速，回放不敢看，修车费比奖金高。'],
  ['fighting_button_master', 'fighting', 1, '搓键大师', '摇杆转得比风扇快，连招只在训练场成功过。'],
  ['idle_afk_god', 'idle', 1, '挂神', '你在睡觉，数字在上班；你醒来，宇宙已经重开了三周目。'],
  ['retro_scavenger', 'retro', 1, '复古拾荒者', '别人追新作，你在老游戏的像素缝里捡金子。'],
  ['omnivore_all_rounder', 'omnivore', 1, '杂食全能玩家', '射击、种田、打牌、看番，你的口味像一个没有边界的自助餐。'],
  ['dust_wishlist_collector', 'dust', 2, '喜加一收藏家', '买的不是游戏，是拥有它的那一秒快乐。'],
  ['dust_inventory_keeper', 'dust', 1, '库存保管员', '你的库房干净整洁、分类明确，唯一的问题是没人来玩。'],
  ['short_fast_food_taster', 'short', 1, '快餐品鉴师', '两小时通关，五分钟写感想，效率高得让开发者害怕。'],
  ['fps_crosshair_hunter', 'fps', 1, '准星猎手', '压枪像呼吸，报点像播音，唯一打不中的是队友的配合。'],
  ['anime_pilgrim', 'anime', 1, '二次元巡礼者', '你的显卡风扇在转，你的纸片人老婆在笑，这就够了。'],
  ['rhythm_beat_striker', 'rhythm', 1, '节拍鞭打者', '手指在键盘上打鼓，邻居以为你在装修。'],
  ['puzzle_logic_detective', 'puzzle', 1, '逻辑侦探', '别人看剧情，你看线索；别人睡觉，你在脑内画关系图。'],
].map(([id, category, tier, name, description]) => ({ id, category, name, description, tier }));

const titleLibrary = { version: 1, categories, titles };
const byCategory = new Map(categories.map((c) => [c.id, c]));
const totalMinutes = games.reduce((s, g) => s + g.playtimeMinutes, 0);

// Hand-made shares: the three leading ones as the real report states them.
const shareMinutes = [
  ['multiplayer', 120810], ['indie', 85770], ['aaa', 81420], ['fps', 52140], ['soulslike', 21360],
  ['farming', 8700], ['card_roguelike', 17880], ['sandbox', 19200], ['idle', 28800], ['horror', 2520],
  ['racing', 2880], ['fighting', 840], ['rts', 1560], ['anime', 9000], ['galgame', 1680], ['rhythm', 2100], ['puzzle', 1020],
];
const round3 = (x) => Math.round(x * 1000) / 1000;
const shares = shareMinutes
  .map(([id, minutes]) => ({ ...byCategory.get(id), minutes, share: round3(minutes / totalMinutes) }))
  .sort((a, b) => b.minutes - a.minutes);
const card = (id, minutes) => {
  const t = titles.find((x) => x.id === id);
  const c = byCategory.get(t.category);
  return { id, category: t.category, categoryLabel: c.label, accent: c.accent, name: t.name, description: t.description, minutes, share: round3(minutes / totalMinutes) };
};
const primary = card('multiplayer_squad_leader', 120810);
const secondary = [card('indie_gold_digger', 85770), card('aaa_premium_taster', 81420)];
const active = new Set([primary.id, ...secondary.map((s) => s.id)]);
const shareOf = new Map(shares.map((s) => [s.id, s]));
const allTitles = titles.map((t) => {
  const c = byCategory.get(t.category);
  const s = shareOf.get(t.category);
  const unlocked = t.tier === 1 && s !== undefined;
  return {
    id: t.id, category: t.category, categoryLabel: c.label, accent: c.accent, name: t.name, description: t.description,
    tier: t.tier, unlocked, active: active.has(t.id), minutes: unlocked ? s.minutes : 0, share: unlocked ? s.share : 0,
  };
});

const played = games.filter((g) => g.playtimeMinutes > 0).length;
const payload = {
  settings: { steamId: '76561198000000000', hasApiKey: false, theme: 'system', accent: 'violet', valueThreshold: 2.0, proxyUrl: '', autoEnrich: false, lastSyncAt: N - 7200 },
  games,
  rankingFilter: { excludeFreeGames: true, excludeNeverPlayed: false, excludedAppIds: [] },
  profile: library ? library.profile : { steamId: '76561198000000000', personaName: 'Kelvora 演示玩家', avatarUrl: '', profileUrl: 'https://steamcommunity.com/profiles/76561198000000000' },
  sync: { syncedAt: N - 7200, gameCount: games.length, source: 'demo', durationMs: 1280 },
  titles: {
    primary, secondary, categories: shares, allTitles,
    coverage: 1.0, zeroRatio: round3((games.length - played) / games.length), zeroGames: games.length - played, playedGames: played,
    totalMinutes,
    summary: '你的总游玩时长为 3,629 小时，联机多人在可识别品类中占 56%；同一款游戏可同时计入多个品类。这是一份非常诚实的游戏口味档案。',
    generatedAt: N,
  },
  titleLibrary,
  cacheStats: { gameCount: games.length, metadataCount: games.length, priceCount: games.length, historyPoints: played * 18, dataBytes: 0 },
  dataPath: '本地演示数据（未写入磁盘）',
  demoMode: true,
  appVersion: '1.0.0',
};

const out = fileURLToPath(new URL('../public/demo-bootstrap.json', import.meta.url));
writeFileSync(out, JSON.stringify(payload, null, 2) + '\n');
console.log(`wrote ${games.length} games, ${totalMinutes} minutes, purchase sum ${games.reduce((s, g) => s + g.purchasePrice, 0)}, current sum ${games.reduce((s, g) => s + g.currentPrice.finalPrice, 0).toFixed(2)}, played purchase ${games.filter((g) => g.playtimeMinutes > 0).reduce((s, g) => s + g.purchasePrice, 0)}`);
