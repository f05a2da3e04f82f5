#include "store/normalize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvora {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;

TEST(CleanText, DropsControlsCountsScalarValuesAndTrims) {
  const struct {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"plain", 10, "plain"},
      {"\r\n  ", 160, ""},
      {"a\rb", 10, "ab"},
      {"a\tb\nc", 10, "a\tb\nc"},
      {std::string("a\0b", 3), 10, "ab"},
      {"x\x7f\xc2\x80\xc2\x9fy", 10, "xy"},         // DEL and C1 controls
      {"\xc2\xa0 中文  \xe3\x80\x80", 10, "中文"},  // NBSP and ideographic space trimmed
      {"中文游戏名字", 3, "中文游"},                // characters, not bytes
      {"😀😀😀", 2, "😀😀"},
      {"  abc", 4, "ab"},  // cut first, trim after
      {"ab  cd", 3, "ab"},
      {"a\xff"
       "b",
       10, "ab"},  // stray byte dropped
      {"", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.in, c.max), c.out) << c.in;
}

TEST(CleanList, LooksOnlyAtTheFirstItems) {
  EXPECT_EQ(clean_list({"动作", " 动作 ", "", "冒险", "\r"}, 16, 60),
            (std::vector<std::string>{"动作", "冒险"}));
  // The third entry is beyond maxItems even though two of the first were dropped.
  EXPECT_EQ(clean_list({"", "a", "b"}, 2, 60), (std::vector<std::string>{"a"}));
  EXPECT_EQ(clean_list({"abcdef", "abcxyz"}, 5, 3), (std::vector<std::string>{"abc"}));
}

TEST(AppKey, DecimalU32WithOptionalPlus) {
  for (const char* ok : {"0", "570", "+42", "4294967295", "007"}) {
    EXPECT_TRUE(is_valid_app_key(ok)) << ok;
  }
  for (const char* bad : {"", "+", "-5", "abc", "4294967296", " 1", "1 ", "++1", "1.0", "１"}) {
    EXPECT_FALSE(is_valid_app_key(bad)) << bad;
  }
}

TEST(CalendarDate, RealGregorianDatesOnly) {
  for (const char* ok : {"2024-06-21", "2024-02-29", "2000-02-29", "1999-12-31", "2024-6-1"}) {
    EXPECT_TRUE(is_calendar_date(ok)) << ok;
  }
  for (const char* bad :
       {"2024-02-30", "2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-01-00",
        "2024/01/01", "2024-01-01 ", " 2024-01-01", "2024-01", "", "20240101", "2024-1a-01"}) {
    EXPECT_FALSE(is_calendar_date(bad)) << bad;
  }
}

PersistedStore with_threshold(double t) {
  PersistedStore s;
  s.settings.valueThreshold = t;
  return s;
}

TEST(Normalize, ValueThresholdIsRoundedAndClamped) {
  const std::pair<double, double> cases[] = {
      {5.0, 4.99},
      {0.0, 0.1},
      {1.234, 1.23},
      {1.005, 1.0},
      {-3, 0.1},
      {std::numeric_limits<double>::quiet_NaN(), 2.0},
      {std::numeric_limits<double>::infinity(), 2.0},
  };
  for (const auto& [in, out] : cases) {
    PersistedStore s = with_threshold(in);
    normalize_store(s, kNow);
    EXPECT_EQ(s.settings.valueThreshold, out) << in;
  }
}

TEST(Normalize, SettingsAndStoreHeader) {
  PersistedStore s;
  s.settings.theme = "Dark";
  s.settings.accent = "teal";
  s.settings.steamId = " 76561198000000000\n";
  s.settings.apiKey = "\u3000KEY ";
  s.settings.proxyUrl = "\thttp://127.0.0.1:7890 ";
  normalize_store(s, kNow);
  EXPECT_EQ(s.version, 1u);
  EXPECT_EQ(s.createdAt, kNow);
  EXPECT_EQ(s.settings.theme, "system");
  EXPECT_EQ(s.settings.accent, "violet");
  EXPECT_EQ(s.settings.steamId, "76561198000000000");
  EXPECT_EQ(s.settings.apiKey, "KEY");
  EXPECT_EQ(s.settings.proxyUrl, "http://127.0.0.1:7890");

  PersistedStore kept;
  kept.createdAt = 5;
  kept.settings.theme = "light";
  kept.settings.accent = "ink";
  normalize_store(kept, kNow);
  EXPECT_EQ(kept.createdAt, 5);
  EXPECT_EQ(kept.settings.theme, "light");
  EXPECT_EQ(kept.settings.accent, "ink");
}

TEST(Normalize, GamesAndExcludedIds) {
  PersistedStore s;
  s.games = {
      {0, "zero", 1, 1, 1, 1},
      {730, "CS", 50, 80, -5, 0},
      {570, "\r\n  ", 200'000'000, 300'000'000, 1'600'000'000, 9},
      {730, "duplicate", 999, 0, 0, 0},
  };
  s.rankingFilter.excludedAppIds = {730, 570, 730, 999};
  normalize_store(s, kNow);
  ASSERT_EQ(s.games.size(), 2u);
  EXPECT_EQ(s.games[0], (StoredGame{730, "CS", 50, 50, 0, kNow}));
  EXPECT_EQ(s.games[1], (StoredGame{570, "App 570", 100'000'000, 100'000'000, 1'600'000'000, 9}));
  EXPECT_EQ(s.rankingFilter.excludedAppIds, (std::vector<std::uint32_t>{570, 730}));

  PersistedStore empty;
  empty.rankingFilter.excludedAppIds = {1, 2};
  normalize_store(empty, kNow);
  EXPECT_TRUE(empty.rankingFilter.excludedAppIds.empty());
}

TEST(Normalize, MetadataEntries) {
  PersistedStore s;
  AppMetadata full;
  full.genres = {" 动作", "动作", std::string(70, 'g')};
  full.shortDescription = " 描述\r ";
  full.releaseDate = "2022 年 2 月 25 日";
  full.fetchedAt = -1;
  full.localizedName = "\t空洞骑士\x01 " + std::string(200, 'n');
  AppMetadata onlyPublisher;
  onlyPublisher.publishers = {"Valve"};
  s.metadata = {{"570", full}, {"+42", full}, {"abc", full}, {"-5", full}, {"10", onlyPublisher}};
  normalize_store(s, kNow);
  ASSERT_EQ(s.metadata.size(), 2u);
  ASSERT_TRUE(s.metadata.contains("+42"));  // kept under the key as written
  const AppMetadata& m = s.metadata.at("570");
  EXPECT_EQ(m.genres, (std::vector<std::string>{"动作", std::string(60, 'g')}));
  EXPECT_EQ(m.shortDescription, "描述");
  EXPECT_EQ(m.fetchedAt, 0);
  EXPECT_EQ(m.localizedName, "空洞骑士 " + std::string(154, 'n'));  // cut at 160, then trimmed
}

TEST(Normalize, OverridesAndPrices) {
  PersistedStore s;
  s.overrides = {
      {"1", {-1.0, "2024-02-30"}},          // both invalid: dropped
      {"2", {12.345, std::nullopt}},        // price rounded
      {"3", {1'000'000.01, "2024-02-29"}},  // price out of range, date kept
      {"4", {std::numeric_limits<double>::quiet_NaN(), std::nullopt}},
      {"x", {5.0, std::nullopt}},
  };
  s.prices = {
      {"1", {12.345, -0.004, 150, "  CNY\r", -3}},
      {"2", {std::numeric_limits<double>::infinity(), 1.0, 0, "CNY", 1}},
      {"3", {-std::numeric_limits<double>::infinity(), 1.0, 0, "CNY", 1}},
      {"abc", {1.0, 1.0, 0, "CNY", 1}},
  };
  normalize_store(s, kNow);
  EXPECT_EQ(s.overrides, (AppMap<GameOverride>{{"2", {12.35, std::nullopt}},
                                               {"3", {std::nullopt, "2024-02-29"}}}));
  ASSERT_EQ(s.prices.size(), 2u);
  EXPECT_EQ(s.prices.at("1"), (PriceSnapshot{12.35, 0.0, 100, "CNY", 0}));
  // Negative infinity becomes 0 ("below 0"), so that entry stays.
  EXPECT_EQ(s.prices.at("3").finalPrice, 0.0);
}

TEST(Normalize, HistoryOnePointPerUtcDayNewestKept) {
  PersistedStore s;
  s.history["1"] = {{1'700'050'000, 20}, {1'700'000'000, 10}, {0, 5}};
  s.history["2"] = {{1'700'006'400, 1}, {1'700'090'000, 2}};
  s.history["3"] = {{-1, 1}};
  s.history["abc"] = {{1'700'000'000, 1}};
  s.history["4"] = {{1'700'006'400, 7}, {1'700'006'400, 300'000'000}};  // equal ts: later wins
  std::vector<HistoryPoint> many;
  for (int d = 200; d >= 1; --d)
    many.push_back({static_cast<std::int64_t>(d) * 86400 + 5, static_cast<std::uint32_t>(d)});
  s.history["5"] = many;
  normalize_store(s, kNow);

  EXPECT_EQ(s.history.at("1"),
            (std::vector<HistoryPoint>{{1'700'000'000, 10}, {1'700'050'000, 20}}));
  EXPECT_EQ(s.history.at("2"), (std::vector<HistoryPoint>{{1'700'090'000, 2}}));
  EXPECT_EQ(s.history.at("4"), (std::vector<HistoryPoint>{{1'700'006'400, 100'000'000}}));
  EXPECT_FALSE(s.history.contains("3"));
  EXPECT_FALSE(s.history.contains("abc"));
  const auto& kept = s.history.at("5");
  ASSERT_EQ(kept.size(), 120u);
  EXPECT_EQ(kept.front().minutes, 81u);
  EXPECT_EQ(kept.back().minutes, 200u);
}

TEST(Normalize, ProfileTextsAreCleaned) {
  PersistedStore s;
  s.profile = PlayerProfile{std::string(30, '7'), " 名字\r", std::string(700, 'a'), "u"};
  normalize_store(s, kNow);
  EXPECT_EQ(s.profile->steamId, std::string(24, '7'));
  EXPECT_EQ(s.profile->personaName, "名字");
  EXPECT_EQ(s.profile->avatarUrl.size(), 600u);
}

TEST(Normalize, IsIdempotent) {
  PersistedStore s;
  s.games = {{10, " a ", 5, 9, 0, 0}};
  s.history["10"] = {{1'700'000'000, 5}, {1'600'000'000, 3}};
  s.settings.valueThreshold = 1.005;
  normalize_store(s, kNow);
  PersistedStore again = s;
  normalize_store(again, kNow + 1000);
  EXPECT_EQ(again, s);
}

}  // namespace
}  // namespace kelvora
