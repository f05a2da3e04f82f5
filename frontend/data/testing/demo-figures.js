// The demo library's figures at its fixed moment, with the default target line
// (¥2 an hour) and ranking filter (free games left out). The unit tests recompute
// them from the preview dataset and the browser tests read them off the views, so
// a change to the demo library is written down here once.
//
// Plain JavaScript: the browser tests run in Node, which takes no TypeScript.

/** The moment the preview dataset is generated at (load_demo --now), in seconds. */
export const DEMO_CLOCK = 1793704031;

/** The default target line, in yuan per hour. */
export const DEMO_TARGET_LINE = 2;

export const DEMO = {
  games: 36,
  /** Games with any playtime; the other ten were never started. */
  playedGames: 26,
  unstartedGames: 10,
  totalMinutes: 217710,
  totalHoursText: '3,629 小时',
  historyPoints: 468,
  freeGames: ['Counter-Strike 2', 'Dota 2'],

  backlog: {
    /** The library once the default filter has left out the free games. */
    filtered: 34,
    /** Never-started games among them, oldest purchase first. */
    shown: 10,
    sharePercent: 29,
    sleepingValueText: '¥1,125',
    firstThree: ['Left 4 Dead 2', 'Vampire Survivors', 'Red Dead Redemption 2'],
    lastTwo: ['Celeste', 'Hades II'],
  },

  dust: {
    games: 24,
    averageDays: 319,
    bars: 7,
    first: { name: 'Portal 2', days: 1510, daysText: '1,510 天', agoText: '4 年 1 个月前' },
    /** The seventh and last bar. */
    last: { name: 'It Takes Two', days: 412, daysText: '412 天' },
  },

  recent: {
    /** Games with a last-played moment or playtime in the last two weeks. */
    recorded: 26,
    twoWeeksText: '40 小时',
    playedInTwoWeeks: 7,
    latest: 'Counter-Strike 2',
  },

  value: {
    currentPriceSumText: '¥3,373.7',
    purchaseSumText: '¥5,074',
    weightedCostText: '¥1.09',
    /** The weighted cost as a share of the target line. */
    targetShareText: '54%',
    steals: 13,
    cheapestFive: [
      ['Counter-Strike 2', '¥0'],
      ['Dota 2', '¥0'],
      ['Cookie Clicker', '¥0.09'],
      ['Terraria', '¥0.11'],
      ['Stardew Valley', '¥0.33'],
    ],
  },

  titles: {
    primary: '开黑搭子头子',
    secondary: ['独立游戏淘金者', '3A 氪金体验官'],
    /** The title library's size, shown whole in the gallery. */
    categories: 21,
    titles: 28,
  },
};
