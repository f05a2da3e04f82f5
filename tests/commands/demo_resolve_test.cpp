// Reading and resolving demo documents other than the shipped one: the strict reader,
// the rounding and clamping of the relative values, and the load_demo view.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/app_state.hpp"
#include "commands/demo.hpp"
#include "demo_figures.hpp"
#include "support/direct_call.hpp"
#include "support/temp_dir.hpp"

namespace kelvora {
namespace {

// Feeds small handwritten documents to build_demo_store to pin how missing, negative, fractional
// and malformed values are treated, then runs load_demo against an application state that already
// holds real data. doc() wraps game objects in a complete document and resolve_one() builds a
// store from one game, so each test spells out only the fields it is about. Times are checked as
// offsets from this fixed now.
constexpr std::int64_t kNow = 1793704031;
// Holds the four profile keys; the strict-reading test shows that leaving out profileUrl is an
// error. There is no trailing comma, so doc() adds its own.
constexpr char kProfile[] =
    R"("profile":{"steamId":"1","personaName":"p","avatarUrl":"","profileUrl":"u"})";

// The games text is pasted in unchecked, which lets the failure cases pass in broken objects.
std::string doc(const std::string& games) {
  return std::string("{") + kProfile + R"(,"games":[)" + games + "]}";
}

// For documents expected to resolve. A failure is recorded with its message and an empty store
// returned, as a fatal ASSERT cannot be used in a function that returns a value.
PersistedStore resolve_one(const std::string& game) {
  auto store = build_demo_store(doc(game), kNow);
  EXPECT_TRUE(store) << store.error().message();
  return store ? *store : PersistedStore{};
}

TEST(DemoResolve, MinimalGameTakesTheDefaults) {
  const PersistedStore s = resolve_one(R"({"appId":7,"name":"X","playtimeHours":2})");
  ASSERT_EQ(s.games.size(), 1u);
  EXPECT_EQ(s.games[0].playtimeMinutes, 120u);
  EXPECT_EQ(s.games[0].playtime2weeksMinutes, 0u);
  // Played but without a last play: no last-play time, history ending now.
  EXPECT_EQ(s.games[0].lastPlayed, 0);
  // Without firstSeenDaysAgo the game counts as first seen now.
  EXPECT_EQ(s.games[0].firstSeenAt, kNow);
  EXPECT_EQ(s.history.at("7").back().ts, kNow);
  EXPECT_EQ(s.history.at("7").back().minutes, 120u);
  // 18 weekly points span 17 intervals, so the first lies 17 weeks before the last.
  EXPECT_EQ(s.history.at("7").front().ts, kNow - 17 * 604800);
  // Store data without any text is dropped by the normalisation pass like in a loaded
  // file; no override and no price without data.
  EXPECT_EQ(s.metadata.count("7"), 0u);
  EXPECT_EQ(s.overrides.count("7"), 0u);
  EXPECT_EQ(s.prices.count("7"), 0u);
  ASSERT_TRUE(s.sync);
  EXPECT_EQ(s.sync->gameCount, 1u);
}

TEST(DemoResolve, MinutesRoundAndClamp) {
  struct Case {
    // Kept as text so that the number reaches the JSON exactly as written.
    const char* hours;
    std::uint32_t minutes;
    std::size_t points;
  };
  const Case cases[] = {
      {"0.004", 0, 0},     // 0.24 minutes
      {"0.01", 1, 18},     // 0.6 minutes
      {"-3", 0, 0},        // negative counts as 0
      {"0.0125", 1, 18},   // 0.75
      {"1.0125", 61, 18},  // 60.75
  };
  // Hours times 60 is rounded to the nearest minute, so 1.0125 gives 60.75 and then 61. The same
  // text is used for both playtimes to show they follow one rule.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    const PersistedStore s =
        resolve_one(std::string(R"({"appId":1,"name":"A","playtimeHours":)") + c.hours +
                    R"(,"weeksHours":)" + c.hours + R"(,"lastPlayedDaysAgo":3})");
    EXPECT_EQ(s.games[0].playtimeMinutes, c.minutes);
    EXPECT_EQ(s.games[0].playtime2weeksMinutes, c.minutes);
    // A total that rounds to 0 leaves no history entry, so at() is called only after count().
    EXPECT_EQ(s.history.count("1") ? s.history.at("1").size() : 0u, c.points);
  }
}

TEST(DemoResolve, OneMinuteHistoryIsEightZerosThenTenOnes) {
  const PersistedStore s =
      resolve_one(R"({"appId":1,"name":"A","playtimeHours":0.01,"lastPlayedDaysAgo":2})");
  const auto& h = s.history.at("1");
  ASSERT_EQ(h.size(), 18u);
  // The usual curve applied to a single minute. In the shipped example the eighth and ninth of 18
  // points are 5377 and 5821 of 11190, or 48 and 52 percent; those shares of one minute round to 0
  // and 1.
  for (std::size_t i = 0; i < h.size(); ++i) EXPECT_EQ(h[i].minutes, i < 8 ? 0u : 1u) << i;
  EXPECT_EQ(h.back().ts, kNow - 2 * 86400);
}

TEST(DemoResolve, DaysAndPrices) {
  const PersistedStore s = resolve_one(
      R"({"appId":9,"name":"B","playtimeHours":1,"lastPlayedDaysAgo":-4,"firstSeenDaysAgo":-2,)"
      R"("genres":["Action"],)"
      R"("purchasePrice":12.345,"purchaseDate":null,)"
      R"("currentPrice":{"finalPrice":0,"initialPrice":0,"discountPercent":0,"currency":"CNY"}})");
  // Negative days count as 0, which means different things in the two fields: no known last play
  // here, but first seen right now below.
  EXPECT_EQ(s.games[0].lastPlayed, 0);
  EXPECT_EQ(s.games[0].firstSeenAt, kNow);
  ASSERT_EQ(s.overrides.count("9"), 1u);
  // Prices are rounded to the cent, so 12.345 becomes 12.35.
  EXPECT_EQ(s.overrides.at("9").purchasePrice, 12.35);
  // null is accepted for purchaseDate and means no date, unlike for weeksHours, where the strict
  // reader rejects it.
  EXPECT_FALSE(s.overrides.at("9").purchaseDate);
  // Free means that the list price is 0 too. The document names a genre because store data without
  // any text would be dropped, and at() would throw.
  EXPECT_TRUE(s.metadata.at("9").isFree);
  EXPECT_EQ(s.metadata.at("9").fetchedAt, kNow - 86400);
  EXPECT_EQ(s.prices.at("9").fetchedAt, kNow - 7200);
  EXPECT_EQ(s.prices.at("9").currency, "CNY");

  // A full discount is not free; a date alone still makes an override.
  const PersistedStore t = resolve_one(
      R"({"appId":9,"name":"B","playtimeHours":1,"purchaseDate":"2024-01-31","genres":["A"],)"
      R"("currentPrice":{"finalPrice":0,"initialPrice":98,"discountPercent":100,"currency":"CNY"}})");
  EXPECT_FALSE(t.metadata.at("9").isFree);
  EXPECT_FALSE(t.overrides.at("9").purchasePrice);
  EXPECT_EQ(t.overrides.at("9").purchaseDate, std::optional<std::string>("2024-01-31"));
}

TEST(DemoResolve, NormalisationAppliesToAnyDocument) {
  // Texts are cleaned like a loaded data file: control characters and repeats dropped.
  const PersistedStore s = resolve_one(
      R"({"appId":5,"name":"  Name\u0001  ","playtimeHours":1,"genres":["Action","Action",""]})");
  EXPECT_EQ(s.games[0].name, "Name");
  EXPECT_EQ(s.metadata.at("5").genres, std::vector<std::string>{"Action"});
}

TEST(DemoResolve, StrictReadingFailsAsIoError) {
  const std::string game = R"({"appId":1,"name":"A","playtimeHours":1})";
  struct Case {
    std::string text;
    // Text the error must contain: the offending key, or "trailing" for content after the
    // document.
    const char* fault;
  };
  const Case cases[] = {
      {doc(R"({"appId":1,"playtimeHours":1})"), "name"},
      {doc(R"({"appId":-1,"name":"A","playtimeHours":1})"), "appId"},
      {doc(R"({"appId":1,"name":"A","playtimeHours":1,"weeksHours":null})"), "weeksHours"},
      {doc(R"({"appId":1,"name":"A","name":"B","playtimeHours":1})"), "name"},
      {doc(R"({"appId":1,"name":"A","playtimeHours":1,"currentPrice":{"finalPrice":1}})"),
       "initialPrice"},
      {doc(R"({"appId":1,"name":"A","playtimeHours":1,"lastPlayedDaysAgo":1.5})"),
       "lastPlayedDaysAgo"},
      {std::string("{") +
           R"("profile":{"steamId":"1","personaName":"p","avatarUrl":""},"games":[]})",
       "profileUrl"},
      {std::string("{") + kProfile + "}", "games"},
      {doc(game) + " x", "trailing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = build_demo_store(c.text, kNow);
    // Fatal, because error() may be read only when there is no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::IoError);
    // rfind with position 0 tests for a prefix. The text carries the parse prefix alone, while
    // message() puts the general read/write wording of IoError in front of it.
    EXPECT_EQ(r.error().text.rfind("演示数据解析失败: ", 0), 0u) << r.error().text;
    EXPECT_NE(r.error().text.find(c.fault), std::string::npos) << r.error().text;
    EXPECT_EQ(r.error().message().rfind("本地数据读写失败：演示数据解析失败: ", 0), 0u)
        << r.error().message();
  }
  // Unknown keys are ignored.
  EXPECT_TRUE(build_demo_store(
      doc(R"({"appId":1,"name":"A","playtimeHours":1,"extra":{"x":[1,2]}})"), kNow));
}

TEST(DemoLoad, ViewOfTheDemoLeavesTheRealStoreAlone) {
  testing::TempDir dir;
  AppState state;
  state.dataPath = dir / "kelvora-data.json";
  state.appVersion = "1.0.0";
  state.store.settings.apiKey = "real-key";
  state.store.games.push_back(StoredGame{42, "Real", 10, 0, 0, 1});
  // A full copy, compared at the end to show that load_demo changed nothing in the store.
  const PersistedStore before = state.store;

  {
    // The inner block closes the stream, so all 1234 bytes are on disk before the size is read.
    // The content is not JSON, so loading the demo cannot depend on parsing it.
    std::ofstream out(state.dataPath, std::ios::binary);
    out << std::string(1234, 'x');
  }
  // Makes load_demo resolve the demo at kNow, which the time checks below rely on.
  state.clock = std::make_shared<FixedClock>(kNow);
  testing::DirectCall call(state);
  auto payload = load_demo(call.ctx);
  ASSERT_TRUE(payload) << payload.error().message();
  EXPECT_TRUE(payload->demoMode);
  // The real store has a key, so false shows that the settings come from the demo.
  EXPECT_FALSE(payload->settings.hasApiKey);
  EXPECT_EQ(payload->dataPath, "本地演示数据（未写入磁盘）");
  // The version and the data file's size still come from the running application, while the counts
  // below describe the demo.
  EXPECT_EQ(payload->appVersion, "1.0.0");
  EXPECT_EQ(payload->cacheStats.dataBytes, 1234u);
  EXPECT_EQ(payload->cacheStats.gameCount, testing::demo::kGames);
  EXPECT_EQ(payload->cacheStats.metadataCount, testing::demo::kGames);
  EXPECT_EQ(payload->cacheStats.priceCount, testing::demo::kGames);
  EXPECT_EQ(payload->cacheStats.historyPoints, testing::demo::kHistoryPoints);
  EXPECT_EQ(payload->settings.lastSyncAt, std::optional<std::int64_t>(kNow - 7200));
  ASSERT_TRUE(payload->sync);
  EXPECT_EQ(payload->sync->source, "demo");
  EXPECT_EQ(payload->sync->durationMs, testing::demo::kSyncDurationMs);
  ASSERT_EQ(payload->games.size(), testing::demo::kGames);
  EXPECT_EQ(payload->games[0].metadataUpdatedAt, std::optional<std::int64_t>(kNow - 86400));
  EXPECT_EQ(payload->titles.generatedAt, kNow);
  EXPECT_EQ(payload->titles.totalMinutes, testing::demo::kTotalMinutes);

  EXPECT_EQ(state.store, before);
  EXPECT_EQ(std::filesystem::file_size(state.dataPath), 1234u);

  // Without a data file the size is 0.
  std::filesystem::remove(state.dataPath);
  // A second load through the same context must work without the file and, as checked last, must
  // not create it.
  auto again = load_demo(call.ctx);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->cacheStats.dataBytes, 0u);
  EXPECT_FALSE(std::filesystem::exists(state.dataPath));
}

}  // namespace
}  // namespace kelvora
