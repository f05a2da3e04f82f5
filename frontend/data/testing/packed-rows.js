// The games packed as the back end sends a lean bootstrap (get_bootstrap with rows: true),
// for the fake back ends of the tests. The back end's own tests check that its rows
// unpack to its objects by these same rules.
//
// Plain JavaScript: the browser tests run in Node, which takes no TypeScript.

const TEXT_LISTS = ['genres', 'categories', 'developers', 'publishers'];
const PRICE_FIELDS = ['finalPrice', 'initialPrice', 'discountPercent', 'currency', 'fetchedAt'];
/** @type {[string, string]} */
const COVER = ['https://cdn.cloudflare.steamstatic.com/steam/apps/', '/library_600x900_2x.jpg'];

/** `games` (GameView objects, all with the same members) as a GameRows table. */
export function packGames(games) {
  const columns = games.length > 0 ? Object.keys(games[0]) : ['appId', 'name'];
  const texts = [];
  const seen = new Map();
  const textIndex = (text) => {
    if (!seen.has(text)) {
      seen.set(text, texts.length);
      texts.push(text);
    }
    return seen.get(text);
  };
  const rows = games.map((game) =>
    columns.map((column) => {
      const value = game[column];
      if (TEXT_LISTS.includes(column)) return value.map(textIndex);
      if (column === 'currentPrice' && value !== null) return PRICE_FIELDS.map((f) => value[f]);
      if (column === 'imageUrl' && value === `${COVER[0]}${game.appId}${COVER[1]}`) return null;
      return value;
    }),
  );
  return { columns, rows, texts, cover: COVER };
}
