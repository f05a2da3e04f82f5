// The shipped demo library: its contents, and the figures its title report must show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "commands/demo.hpp"
#include "demo_figures.hpp"
#include "store/game_view.hpp"
#include "titles/titles.hpp"

namespace kelvora {
namespace {

// Pins the embedded demo library at three stages: the parsed document, the store built from it,
// and the title report computed from that store. Tests of the document go through shipped(), where
// times are still days before now and playtimes are hours. The other tests call build_demo_store
// with this fixed time, which yields Unix seconds and minutes, and the report tests pass the
// result through build_game_views to compute_titles. Each test builds its own copy, so they can
// run in any order.
constexpr std::int64_t kNow = 1793704031;

// Parses the embedded text anew for each caller. The check is EXPECT_TRUE because a fatal ASSERT
// returns without a value and does not compile in a function that returns one. After a parse
// failure the caller gets an empty DemoFile, and its own size or lookup assertion then stops the
// test.
DemoFile shipped() {
  auto demo = parse_demo(embedded_demo_text());
  EXPECT_TRUE(demo.has_value()) << demo.error();
  return demo ? *demo : DemoFile{};
}

// Position matters as well as content: the completeness test below treats the first 26 entries as
// the played games, and the worked example reads games[0] as 1245620.
TEST(DemoDataset, GamesAreTheListedOnesInOrder) {
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1245620, "ELDEN RING"},
      {1086940, "Baldur's Gate 3"},
      {1091500, "Cyberpunk 2077"},
      {292030, "The Witcher 3: Wild Hunt"},
      {814380, "Sekiro: Shadows Die Twice"},
      {1325200, "Nioh 2 – The Complete Edition"},
      {413150, "Stardew Valley"},
      {105600, "Terraria"},
      {646570, "Slay the Spire"},
      {2379780, "Balatro"},
      {1145360, "Hades"},
      {1687950, "Persona 5 Royal"},
      {1761390, "Hatsune Miku: Project DIVA Mega Mix+"},
      {1454400, "Cookie Clicker"},
      {333600, "NEKOPARA Vol. 1"},
      {1021800, "The House in Fata Morgana"},
      {2050650, "Resident Evil 4"},
      {739630, "Phasmophobia"},
      {1426210, "It Takes Two"},
      {1466860, "Age of Empires IV: Anniversary Edition"},
      {1551360, "Forza Horizon 5"},
      {1364780, "Street Fighter 6"},
      {620, "Portal 2"},
      {753640, "Outer Wilds"},
      {730, "Counter-Strike 2"},
      {570, "Dota 2"},
      {1145350, "Hades II"},
      {367520, "Hollow Knight"},
      {504230, "Celeste"},
      {632470, "Disco Elysium"},
      {1174180, "Red Dead Redemption 2"},
      {2358720, "Black Myth: Wukong"},
      {1623730, "Palworld"},
      {813230, "ANIMAL WELL"},
      {1794680, "Vampire Survivors"},
      {550, "Left 4 Dead 2"},
  };
  const DemoFile demo = shipped();
  // Fatal, because the loop indexes demo.games by the length of the expected list.
  ASSERT_EQ(demo.games.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(demo.games[i].appId, expected[i].first) << i;
    EXPECT_EQ(demo.games[i].name, expected[i].second) << i;
  }
  EXPECT_EQ(demo.profile.steamId, "76561198000000000");
  EXPECT_FALSE(demo.profile.personaName.empty());
  EXPECT_EQ(demo.profile.avatarUrl, "");
  EXPECT_EQ(demo.profile.profileUrl, "https://steamcommunity.com/profiles/76561198000000000");
}

// One expected game. The rows are filled by position, so changing the field order here means
// changing every row too.
struct TellingRow {
  std::uint32_t appId;
  // Hours as the document states them: in total, then for the last two weeks.
  double hours, weeks;
  // Days before now, not timestamps. The rows with lastPlayed 0 are the ones with no playtime.
  std::int64_t lastPlayed, firstSeen;
  double purchase;
  const char* date;
  // The price after and before the discount, so 298 at 20 percent off gives 238.4.
  double finalPrice, initialPrice;
  std::uint32_t discount;
  std::vector<std::string> genres;
};

TEST(DemoDataset, ChineseNamesReachTheStore) {
  const std::map<std::uint32_t, std::string> named = {
      {1245620, "艾尔登法环"},   {1086940, "博德之门3"}, {367520, "空洞骑士"},
      {2358720, "黑神话：悟空"}, {413150, "星露谷物语"}, {1426210, "双人成行"},
  };
  auto store = build_demo_store(kNow);
  ASSERT_TRUE(store) << store.error().message();
  std::size_t withName = 0;
  // The store's maps are keyed by the app id as decimal text, so the key is turned back into a
  // number for the lookup.
  for (const auto& [key, m] : store->metadata) {
    const auto id = static_cast<std::uint32_t>(std::stoul(key));
    if (auto it = named.find(id); it != named.end()) {
      EXPECT_EQ(m.localizedName, it->second);
    }
    if (!m.localizedName.empty()) ++withName;
  }
  // The six names above are spot checks; this count, 22 of 36 games, catches a name lost or added
  // elsewhere.
  EXPECT_EQ(withName, 22u);
  // A game without an official Chinese name keeps none rather than a copy of its own.
  EXPECT_EQ(store->metadata.at("570").localizedName, "");
}

// The rows cover the distinct shapes: no recent play, a game on sale, a free game, and two that
// were never played.
TEST(DemoDataset, TellingRowsAreExact) {
  const std::vector<TellingRow> rows = {
      {1245620, 186.5, 0, 36, 720, 298, "2024-06-21", 298, 298, 0, {"Action", "RPG"}},
      {1086940,
       312,
       6.5,
       2,
       410,
       298,
       "2024-12-12",
       238.4,
       298,
       20,
       {"Adventure", "RPG", "Strategy"}},
      {1454400, 480, 0, 45, 1500, 42, "2021-10-10", 42, 42, 0, {"Casual", "Indie", "Simulation"}},
      {730, 410, 11.2, 1, 2800, 0, "2018-04-01", 0, 0, 0, {"Action", "Free to Play"}},
      {1145350, 0, 0, 0, 40, 108, "2025-09-20", 108, 108, 0, {"Action", "Indie", "RPG"}},
      {550, 0, 0, 0, 2500, 36, "2018-08-08", 36, 36, 0, {"Action"}},
  };
  const DemoFile demo = shipped();
  for (const TellingRow& row : rows) {
    auto it = std::find_if(demo.games.begin(), demo.games.end(),
                           [&](const DemoGame& g) { return g.appId == row.appId; });
    ASSERT_NE(it, demo.games.end()) << row.appId;
    SCOPED_TRACE(it->name);
    // Doubles can be compared exactly here, since both sides are the same decimal read without any
    // arithmetic in between.
    EXPECT_EQ(it->playtimeHours, row.hours);
    EXPECT_EQ(it->weeksHours, row.weeks);
    EXPECT_EQ(it->lastPlayedDaysAgo, row.lastPlayed);
    EXPECT_EQ(it->firstSeenDaysAgo, row.firstSeen);
    // An empty optional is unequal to every number, so a missing price fails even for the free
    // game, whose expected price is 0.
    EXPECT_EQ(it->purchasePrice, row.purchase);
    EXPECT_EQ(it->purchaseDate, std::optional<std::string>(row.date));
    ASSERT_TRUE(it->currentPrice);
    EXPECT_EQ(it->currentPrice->finalPrice, row.finalPrice);
    EXPECT_EQ(it->currentPrice->initialPrice, row.initialPrice);
    EXPECT_EQ(it->currentPrice->discountPercent, row.discount);
    EXPECT_EQ(it->genres, row.genres);
  }
}

TEST(DemoDataset, EveryGameIsCompleteAndShapedAsDescribed) {
  const DemoFile demo = shipped();
  ASSERT_EQ(demo.games.size(), testing::demo::kGames);
  // Month and day may have one digit here, while the ISO pattern below needs zero padding.
  // regex_match must cover the whole text, so extra characters fail.
  const std::regex chineseDate(R"(\d{4} 年 \d{1,2} 月 \d{1,2} 日)");
  const std::regex isoDate(R"(\d{4}-\d{2}-\d{2})");
  double playedHours = 0;
  int withWeeks = 0, free = 0;
  // The minima start at the largest value so that the first game replaces it; the maxima can start
  // at 0 because days ago are not expected below that.
  std::int64_t minLast = INT64_MAX, maxLast = 0, minSeen = INT64_MAX, maxSeen = 0;
  for (std::size_t i = 0; i < demo.games.size(); ++i) {
    const DemoGame& g = demo.games[i];
    SCOPED_TRACE(g.name);
    ASSERT_TRUE(g.purchasePrice);
    ASSERT_TRUE(g.purchaseDate);
    EXPECT_TRUE(std::regex_match(*g.purchaseDate, isoDate));
    ASSERT_TRUE(g.currentPrice);
    EXPECT_EQ(g.currentPrice->currency, "CNY");
    // A sale price is the list price less the discount, to the cent.
    EXPECT_NEAR(
        g.currentPrice->finalPrice,
        std::round(g.currentPrice->initialPrice * (100 - g.currentPrice->discountPercent)) / 100,
        1e-9);
    EXPECT_FALSE(g.genres.empty());
    EXPECT_FALSE(g.categories.empty());
    EXPECT_FALSE(g.developers.empty());
    EXPECT_FALSE(g.publishers.empty());
    EXPECT_TRUE(std::regex_match(g.releaseDate, chineseDate)) << g.releaseDate;
    ASSERT_FALSE(g.shortDescription.empty());
    EXPECT_EQ(g.shortDescription.back(), '.');
    if (*g.purchasePrice == 0) {
      ++free;
      EXPECT_EQ(g.currentPrice->finalPrice, 0);
      EXPECT_EQ(g.currentPrice->initialPrice, 0);
    }
    minSeen = std::min(minSeen, g.firstSeenDaysAgo);
    maxSeen = std::max(maxSeen, g.firstSeenDaysAgo);
    // The document lists its 26 played games first; index 26, Hades II, is the first never played.
    if (i < 26) {
      EXPECT_GT(g.playtimeHours, 0);
      EXPECT_GE(g.playtimeHours, 1) << "a played demo game has at least one hour";
      playedHours += g.playtimeHours;
      withWeeks += g.weeksHours > 0;
      minLast = std::min(minLast, g.lastPlayedDaysAgo);
      maxLast = std::max(maxLast, g.lastPlayedDaysAgo);
      // A game is played after it was bought and while it was known.
      EXPECT_LE(g.lastPlayedDaysAgo, g.firstSeenDaysAgo);
    } else {
      EXPECT_EQ(g.playtimeHours, 0);
      EXPECT_EQ(g.weeksHours, 0);
      EXPECT_EQ(g.lastPlayedDaysAgo, 0);
      EXPECT_GE(g.firstSeenDaysAgo, 40);
      EXPECT_LE(g.firstSeenDaysAgo, 2500);
    }
  }
  // Summed from doubles, hence the small tolerance. 3628.5 hours times 60 is 217,710 minutes, the
  // value of kTotalMinutes, so the two figures must change together.
  EXPECT_DOUBLE_EQ(playedHours, 3628.5);
  EXPECT_EQ(withWeeks, 7);
  EXPECT_EQ(free, 2);
  // Only played games feed minLast and maxLast. The 0 that marks a never-played game would
  // otherwise become the minimum.
  EXPECT_EQ(minLast, 1);
  EXPECT_EQ(maxLast, 1510);
  EXPECT_EQ(minSeen, 40);
  // Never-played games stop at 2500 days, so this maximum comes from a played one.
  EXPECT_EQ(maxSeen, 3000);
}

TEST(DemoDataset, StoreResolvesTheWorkedExample) {
  auto store = build_demo_store(kNow);
  ASSERT_TRUE(store) << store.error().message();
  const PersistedStore& s = *store;

  ASSERT_EQ(s.games.size(), testing::demo::kGames);
  const StoredGame& elden = s.games[0];
  // 186.5 hours times 60.
  EXPECT_EQ(elden.playtimeMinutes, 11190u);
  EXPECT_EQ(elden.playtime2weeksMinutes, 0u);
  // 36 days before kNow: 1793704031 - 36 * 86400. The first-seen time below is 720 days back in
  // the same way.
  EXPECT_EQ(elden.lastPlayed, 1790593631);
  EXPECT_EQ(elden.firstSeenAt, 1731496031);
  // Store data is dated one day before kNow, and prices two hours before it.
  EXPECT_EQ(s.metadata.at("1245620").fetchedAt, 1793617631);
  EXPECT_FALSE(s.metadata.at("1245620").isFree);
  EXPECT_EQ(s.prices.at("1245620").fetchedAt, 1793696831);
  EXPECT_EQ(s.overrides.at("1245620").purchasePrice, 298.0);
  EXPECT_EQ(s.overrides.at("1245620").purchaseDate, std::optional<std::string>("2024-06-21"));

  // Playtime is spread over 18 growing totals. The first is 28 percent of the final 11190, the
  // weekly gain rises from 229 to 719 minutes, and the last point must equal the game's playtime
  // exactly.
  const std::vector<std::uint32_t> minutes = {3133, 3362, 3621, 3911, 4232,  4583,
                                              4965, 5377, 5821, 6295, 6799,  7334,
                                              7900, 8497, 9124, 9782, 10471, 11190};
  const auto& points = s.history.at("1245620");
  ASSERT_EQ(points.size(), 18u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The points are one week (604800 seconds) apart and end at the last play: 1780312031 + 17 *
    // 604800 is 1790593631, the lastPlayed checked above.
    EXPECT_EQ(points[i].ts, 1780312031 + static_cast<std::int64_t>(i) * 604800) << i;
    EXPECT_EQ(points[i].minutes, minutes[i]) << i;
  }

  // The whole store.
  std::size_t historyPoints = 0;
  for (const auto& [key, list] : s.history) historyPoints += list.size();
  EXPECT_EQ(s.metadata.size(), testing::demo::kGames);
  EXPECT_EQ(s.prices.size(), testing::demo::kGames);
  EXPECT_EQ(s.overrides.size(), testing::demo::kGames);
  // 26 played games with 18 points each make 468; never-played games add none.
  EXPECT_EQ(historyPoints, testing::demo::kHistoryPoints);
  EXPECT_TRUE(s.metadata.at("730").isFree);
  EXPECT_TRUE(s.metadata.at("570").isFree);
  EXPECT_EQ(s.settings.steamId, "76561198000000000");
  EXPECT_EQ(s.settings.apiKey, "");
  EXPECT_EQ(s.settings.theme, "system");
  EXPECT_EQ(s.settings.accent, "violet");
  EXPECT_EQ(s.settings.valueThreshold, 2.0);
  EXPECT_EQ(s.settings.proxyUrl, "");
  EXPECT_FALSE(s.settings.autoEnrich);
  EXPECT_EQ(s.rankingFilter, (RankingFilter{true, false, {}}));
  ASSERT_TRUE(s.sync);
  EXPECT_EQ(*s.sync,
            (SyncMeta{kNow - 7200, testing::demo::kGames, "demo", testing::demo::kSyncDurationMs}));
  EXPECT_EQ(s.createdAt, kNow);
  ASSERT_TRUE(s.profile);
  EXPECT_EQ(s.profile->steamId, "76561198000000000");
}

TEST(DemoDataset, TitleReportShowsTheQuotedFigures) {
  auto store = build_demo_store(kNow);
  ASSERT_TRUE(store);
  // The same kNow serves the store and the report, which returns it as generatedAt.
  const TitleReport r = compute_titles(build_game_views(*store), kNow);

  ASSERT_TRUE(r.primary);
  EXPECT_EQ(r.primary->name, "开黑搭子头子");
  EXPECT_EQ(r.primary->category, "multiplayer");
  EXPECT_EQ(r.primary->minutes, 120810u);
  // 120810 of 217710 minutes is 0.5549, kept to three decimals. Shares may add up to more than 1,
  // as these three do, because one game can count in several categories.
  EXPECT_EQ(r.primary->share, 0.555);
  ASSERT_EQ(r.secondary.size(), 2u);
  EXPECT_EQ(r.secondary[0].name, "独立游戏淘金者");
  EXPECT_EQ(r.secondary[0].category, "indie");
  EXPECT_EQ(r.secondary[0].share, 0.394);
  EXPECT_EQ(r.secondary[1].name, "3A 氪金体验官");
  EXPECT_EQ(r.secondary[1].category, "aaa");
  EXPECT_EQ(r.secondary[1].share, 0.374);
  EXPECT_EQ(r.categories.size(), 17u);
  // Every keyword category but `retro` has playtime; no two share a total, so the order
  // does not depend on how ties are broken.
  for (std::size_t i = 1; i < r.categories.size(); ++i) {
    EXPECT_GT(r.categories[i - 1].minutes, r.categories[i].minutes) << r.categories[i].id;
    EXPECT_NE(r.categories[i].id, "retro");
  }
  EXPECT_EQ(r.coverage, 1.0);
  // 10 never-played games out of 36 is 0.2778, rounded to three decimals.
  EXPECT_EQ(r.zeroRatio, 0.278);
  EXPECT_EQ(r.zeroGames, testing::demo::kNeverPlayedGames);
  EXPECT_EQ(r.playedGames, testing::demo::kPlayedGames);
  EXPECT_EQ(r.totalMinutes, testing::demo::kTotalMinutes);
  // Both numbers are rounded for display: 3628.5 hours becomes 3,629, and 56% follows from the
  // rounded share 0.555. Rounding the raw 0.5549 would give 55% instead.
  EXPECT_EQ(
      r.summary,
      "你的总游玩时长为 3,629 小时，联机多人在可识别品类中占 56%；同一款游戏可同时计入多个品类。"
      "这是一份非常诚实的游戏口味档案。");
  EXPECT_EQ(r.generatedAt, kNow);
}

// Guards against a time that is fixed in the data or read from the system clock: each stored time
// must follow the given now, and nothing else may change.
TEST(DemoDataset, ResolvingOneSecondLaterMovesOnlyTheTimes) {
  auto a = build_demo_store(kNow);
  auto b = build_demo_store(kNow + 1);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->games.size(), b->games.size());
  for (std::size_t i = 0; i < a->games.size(); ++i) {
    const StoredGame& x = a->games[i];
    const StoredGame& y = b->games[i];
    EXPECT_EQ(x.playtimeMinutes, y.playtimeMinutes);
    // 0 means no last play rather than a moment in time, so it must stay 0 instead of moving
    // along.
    EXPECT_EQ(x.lastPlayed == 0 ? 0 : x.lastPlayed + 1, y.lastPlayed);
    EXPECT_EQ(x.firstSeenAt + 1, y.firstSeenAt);
    const std::string key = app_key(x.appId);
    EXPECT_EQ(a->metadata.at(key).fetchedAt + 1, b->metadata.at(key).fetchedAt);
    EXPECT_EQ(a->prices.at(key).fetchedAt + 1, b->prices.at(key).fetchedAt);
    // A game with 0 minutes has no history entry, and at() would throw for it.
    if (x.playtimeMinutes > 0) {
      const auto& hx = a->history.at(key);
      const auto& hy = b->history.at(key);
      ASSERT_EQ(hx.size(), hy.size());
      for (std::size_t k = 0; k < hx.size(); ++k) {
        EXPECT_EQ(hx[k].ts + 1, hy[k].ts);
        EXPECT_EQ(hx[k].minutes, hy[k].minutes);
      }
    }
  }
  EXPECT_EQ(a->sync->syncedAt + 1, b->sync->syncedAt);
  // Both reports get the same now, so generatedAt matches and whole reports can be compared.
  // Equality then shows that the shifted store times do not reach the titles.
  const TitleReport ra = compute_titles(build_game_views(*a), kNow);
  const TitleReport rb = compute_titles(build_game_views(*b), kNow);
  EXPECT_EQ(ra, rb);
}

}  // namespace
}  // namespace kelvora
