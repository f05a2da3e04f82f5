// A synthetic library of any size with a realistic mix of prices, playtimes and dates.
import type { GameView } from '../types';

export function syntheticLibrary(count: number, now: number, seed = 42): GameView[] {
  let state = seed >>> 0;
  const rand = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
  const genres = ['Action', 'RPG', 'Indie', 'Strategy', 'Simulation', 'Casual', 'Adventure', '动作', '角色扮演'];
  const syllables = ['艾', '尔', '登', 'Star', 'dew', 'Hol', 'low', 'Knight', '黑', '神', '话', 'Port', 'al', '博', '德'];
  const games: GameView[] = [];
  for (let i = 0; i < count; i++) {
    const played = rand() > 0.45;
    const minutes = played ? Math.floor(rand() * 30000) : 0;
    const hasPurchase = rand() > 0.4;
    const hasCurrent = rand() > 0.1;
    const name = Array.from({ length: 2 + Math.floor(rand() * 3) }, () => syllables[Math.floor(rand() * syllables.length)]).join('');
    games.push({
      appId: 10 + i,
      name: `${name} ${i}`,
      // The Chinese syllables alone stand in for a store name, so searches meet pinyin.
      localizedName: /\p{Script=Han}/u.test(name) ? `${name.replace(/[^\p{Script=Han}]/gu, '')} ${i}` : null,
      playtimeMinutes: minutes,
      playtime2weeksMinutes: played && rand() > 0.8 ? Math.floor(rand() * 900) : 0,
      lastPlayed: played && rand() > 0.05 ? now - Math.floor(rand() * 2000 * 86400) : 0,
      firstSeenAt: now - Math.floor(rand() * 3000 * 86400),
      imageUrl: '',
      purchasePrice: hasPurchase ? Math.round(rand() * 40000) / 100 : null,
      purchaseDate:
        hasPurchase && rand() > 0.5 ? `20${10 + Math.floor(rand() * 15)}-0${1 + Math.floor(rand() * 9)}-1${Math.floor(rand() * 9)}` : null,
      currentPrice: hasCurrent
        ? { finalPrice: Math.round(rand() * 30000) / 100, initialPrice: 300, discountPercent: 0, currency: 'CNY', fetchedAt: now }
        : null,
      genres: [genres[Math.floor(rand() * genres.length)] ?? 'Action'],
      categories: ['Single-player'],
      shortDescription: '',
      releaseDate: '',
      developers: ['Dev'],
      publishers: ['Pub'],
      metadataUpdatedAt: now,
      history: [],
      isFree: rand() > 0.97,
    });
  }
  return games;
}
