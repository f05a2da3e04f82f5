/*
 * Covers the edits a user makes to the stored library: the ranking filter, the purchase details of
 * a game, and clearing the cache. The rules are first tested as plain functions on values, then
 * the commands are called through the router of a CommandFixture. After a command the tests read
 * the data file again, so a change made only in memory would not pass.
 */
#include "commands/library_edits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fixture.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;
using testing::game;
using Kind = CommandOutcome::Kind;

// Of {0, 42, 42, 7, 999}, 0 and 999 are not in the library and the second 42 is a repeat, which
// leaves {7, 42} in ascending order.
TEST(RankingFilter, KeepsOnlyOwnedAppIdsSortedOnce) {
  std::vector<StoredGame> games = {game(42, "A"), game(7, "B")};
  RankingFilter in;
  // Both flags are set opposite to the defaults seen in the next test, so the checks below prove
  // that they are carried over and not reset.
  in.excludeFreeGames = false;
  in.excludeNeverPlayed = true;
  in.excludedAppIds = {0, 42, 42, 7, 999};
  RankingFilter out = sanitize_ranking_filter(in, games);
  EXPECT_EQ(out.excludedAppIds, (std::vector<std::uint32_t>{7, 42}));
  EXPECT_FALSE(out.excludeFreeGames);
  EXPECT_TRUE(out.excludeNeverPlayed);
  // With no games nothing is owned, so every exclusion goes.
  EXPECT_TRUE(sanitize_ranking_filter(in, {}).excludedAppIds.empty());
}

TEST(RankingFilter, CommandAppliesDefaultsAndSaves) {
  CommandFixture f;
  f.seed({game(42, "A"), game(7, "B")});
  // The two flags are left out, so the saved filter must show their defaults, true and false.
  auto r = f.call("save_ranking_filter", R"({"input":{"excludedAppIds":[0,42,42,7]}})");
  ASSERT_EQ(r.kind, Kind::Ok) << r.json;
  EXPECT_NE(
      r.json.find(
          R"("rankingFilter":{"excludeFreeGames":true,"excludeNeverPlayed":false,"excludedAppIds":[7,42]})"),
      std::string::npos);
  EXPECT_EQ(f.on_disk().rankingFilter.excludedAppIds, (std::vector<std::uint32_t>{7, 42}));

  // An app id is unsigned, so -1 is turned away while the arguments are read: Rejected, not
  // Failed.
  auto bad = f.call("save_ranking_filter", R"({"input":{"excludedAppIds":[-1]}})");
  ASSERT_EQ(bad.kind, Kind::Rejected);
  EXPECT_TRUE(bad.text.starts_with("invalid args `input` for command `save_ranking_filter`: "))
      << bad.text;
}

TEST(GameDetails, ChecksInOrder) {
  // A row with an error text must be refused with exactly that error. A null error means the input
  // is accepted, and price and date are then the cleaned values expected back.
  struct Case {
    const char* name;
    GameDetailsArgs args;
    const char* error;  // INVALID_INPUT text
    std::optional<double> price;
    std::optional<std::string> date;
  };
  // Rows with two faults fix the order of the checks: a bad price is reported before a bad date.
  // Accepted values are normalised: 12.345 is 1234.5 cents, which rounds up to 1235 and gives
  // 12.35, and a date loses the spaces around it.
  const Case cases[] = {
      {"appId 0", {0, 1.0, std::nullopt}, "AppID 无效。", {}, {}},
      {"negative price",
       {1, -0.01, std::nullopt},
       "入手价必须是 0 到 1,000,000 之间的数字。",
       {},
       {}},
      {"price over the top",
       {1, 1'000'000.01, std::nullopt},
       "入手价必须是 0 到 1,000,000 之间的数字。",
       {},
       {}},
      {"price not finite",
       {1, std::numeric_limits<double>::infinity(), std::nullopt},
       "入手价必须是 0 到 1,000,000 之间的数字。",
       {},
       {}},
      {"price checked before the date",
       {1, -1.0, "garbage"},
       "入手价必须是 0 到 1,000,000 之间的数字。",
       {},
       {}},
      {"29 Feb 2023", {1, std::nullopt, "2023-02-29"}, "购买日期格式应为 YYYY-MM-DD。", {}, {}},
      {"month 13", {1, std::nullopt, "2024-13-01"}, "购买日期格式应为 YYYY-MM-DD。", {}, {}},
      {"slashes", {1, std::nullopt, "2024/06/21"}, "购买日期格式应为 YYYY-MM-DD。", {}, {}},
      {"trailing text", {1, std::nullopt, "2024-06-21x"}, "购买日期格式应为 YYYY-MM-DD。", {}, {}},
      {"29 Feb 2024", {1, std::nullopt, " 2024-02-29 "}, nullptr, {}, "2024-02-29"},
      {"free purchase", {1, 0.0, std::nullopt}, nullptr, 0.0, {}},
      {"cents rounded half away from zero",
       {1, 12.345, "2024-06-21"},
       nullptr,
       12.35,
       "2024-06-21"},
      {"upper bound", {1, 1'000'000.0, std::nullopt}, nullptr, 1'000'000.0, {}},
      {"blank date is no date", {1, 5.0, "   "}, nullptr, 5.0, {}},
      {"nothing", {1, std::nullopt, std::nullopt}, nullptr, {}, {}},
      // The clock reads 2026-11-03 11:07 UTC: already 2026-11-04 east of UTC+13.
      {"today in UTC", {1, std::nullopt, "2026-11-03"}, nullptr, {}, "2026-11-03"},
      {"today east of UTC", {1, std::nullopt, "2026-11-04"}, nullptr, {}, "2026-11-04"},
      {"a day no time zone has reached",
       {1, std::nullopt, "2026-11-05"},
       "购买日期不能晚于今天。",
       {},
       {}},
      {"years ahead", {1, std::nullopt, "2030-01-01"}, "购买日期不能晚于今天。", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The latest allowed day is the one already reached in the zone furthest ahead, UTC+14: 11:07
    // plus 14 hours is 01:07 on 4 November, so the 4th passes and the 5th does not.
    auto r = check_game_details(c.args, testing::kNow);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AppError::invalid_input(c.error));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->purchasePrice, c.price);
      EXPECT_EQ(r->purchaseDate, c.date);
    }
  }
}

TEST(GameDetails, CommandSetsReplacesAndRemovesTheOverride) {
  CommandFixture f;
  f.seed({game(620, "Portal 2")});
  auto set = f.call("update_game_details",
                    R"({"appId":620,"purchasePrice":36.5,"purchaseDate":"2019-01-02"})");
  ASSERT_EQ(set.kind, Kind::Ok) << set.json;
  EXPECT_EQ(f.on_disk().overrides.at("620"), (GameOverride{36.5, "2019-01-02"}));

  // The whole record is replaced: a field left out is cleared.
  auto price = f.call("update_game_details", R"({"appId":620,"purchasePrice":0})");
  ASSERT_EQ(price.kind, Kind::Ok) << price.json;
  EXPECT_EQ(f.on_disk().overrides.at("620"), (GameOverride{0.0, std::nullopt}));

  auto none =
      f.call("update_game_details", R"({"appId":620,"purchasePrice":null,"purchaseDate":null})");
  ASSERT_EQ(none.kind, Kind::Ok) << none.json;
  // With both fields null the entry is removed; no empty record stays behind.
  EXPECT_FALSE(f.on_disk().overrides.contains("620"));
}

TEST(GameDetails, UnknownGameIsNotFoundAndNothingIsWritten) {
  CommandFixture f;
  f.seed({game(620, "Portal 2")});
  // Comparing the raw bytes would also catch a save that rewrote the file with nothing but a new
  // timestamp.
  auto before = testing::read_file(f.data_file());
  auto r = f.call("update_game_details", R"({"appId":999,"purchasePrice":1})");
  ASSERT_EQ(r.kind, Kind::Failed);
  EXPECT_EQ(r.json, R"({"code":"NOT_FOUND","message":"未找到该游戏。"})");
  EXPECT_EQ(testing::read_file(f.data_file()), before);
  // The in-memory store must be untouched too, or the next successful save would write the stray
  // override.
  EXPECT_TRUE(f.snapshot().overrides.empty());
}

TEST(ClearCache, EmptiesSteamDataAndKeepsTheUsersOwn) {
  CommandFixture f;
  {
    // The inner block releases the lock before snapshot() and the command take it. Nothing is
    // saved here, so what on_disk() finds later was written by clear_cache itself.
    StoreLock lock(*f.state);
    PersistedStore& s = lock.store();
    s.settings.steamId = "76561198000000001";
    s.settings.apiKey = "0123456789abcdef0123456789abcdef";
    s.games = {game(620, "Portal 2", 90)};
    s.metadata["620"] = AppMetadata{{"Action"}, {}, "x", "", {}, {}, false, 5, ""};
    s.prices["620"] = PriceSnapshot{10, 10, 0, "CNY", 5};
    s.history["620"] = {HistoryPoint{100, 90}};
    s.overrides["620"] = GameOverride{20.0, std::nullopt};
    // An override for a game that is not in the library; it must survive as well, which is why two
    // are expected below.
    s.overrides["4242"] = GameOverride{std::nullopt, "2020-01-01"};
    s.rankingFilter = RankingFilter{false, true, {620}};
    s.profile = PlayerProfile{"76561198000000001", "me", "", ""};
    s.sync = SyncMeta{100, 1, "steam-web-api", 5};
  }
  const std::int64_t created = f.snapshot().createdAt;
  auto r = f.call("clear_cache");
  ASSERT_EQ(r.kind, Kind::Ok) << r.json;
  PersistedStore disk = f.on_disk();
  EXPECT_TRUE(disk.games.empty());
  EXPECT_TRUE(disk.metadata.empty());
  EXPECT_TRUE(disk.prices.empty());
  EXPECT_TRUE(disk.history.empty());
  EXPECT_FALSE(disk.profile);
  EXPECT_FALSE(disk.sync);
  // The flags are the user's choice and stay, but the excluded ids go, as no game is left for them
  // to refer to.
  EXPECT_EQ(disk.rankingFilter, (RankingFilter{false, true, {}}));
  EXPECT_EQ(disk.overrides.size(), 2u);
  EXPECT_EQ(disk.settings.apiKey, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(disk.settings.steamId, "76561198000000001");
  // The store is emptied in place, not replaced by a new one, so it keeps its creation time.
  EXPECT_EQ(disk.createdAt, created);
  EXPECT_NE(r.json.find(R"("games":[])"), std::string::npos);
  EXPECT_NE(r.json.find(R"("profile":null,"sync":null)"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
