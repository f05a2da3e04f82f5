/*
 * Pins down how a fetched game list is folded into the stored library, and how batches for filling
 * in metadata are checked and measured. Everything runs in memory with the clock passed in as a
 * number, so day boundaries are exact. The store is changed in place: the game list decides which
 * side records stay, and those records are keyed by the AppID as text.
 */
#include <gtest/gtest.h>

#include "commands/enrich.hpp"
#include "commands/sync.hpp"

namespace kelvora {
namespace {

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kNow = 1'700'006'400 + 3600;  // one hour into a UTC day

// The name follows from the id, so game(10, 5) is "G10" with 5 minutes; expected values below rely
// on that.
StoredGame game(std::uint32_t id, std::uint32_t minutes, std::int64_t firstSeen = kNow) {
  return StoredGame{id, "G" + std::to_string(id), minutes, 0, 0, firstSeen};
}

TEST(History, OnePointPerUtcDayAndAtMost120) {
  std::vector<HistoryPoint> h;
  add_history_point(h, kNow, 100);
  add_history_point(h, kNow + 600, 130);  // same UTC day: replaced
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], (HistoryPoint{kNow + 600, 130}));
  add_history_point(h, kNow + kDay, 130);  // new day, same playtime: still a point
  EXPECT_EQ(h.size(), 2u);

  // The last second of a day and the first of the next are different days.
  std::vector<HistoryPoint> edge{{1'700'006'399, 1}};
  add_history_point(edge, 1'700'006'400, 2);
  EXPECT_EQ(edge.size(), 2u);

  // Days before 1970 round down too: -1 and 0 are different days.
  std::vector<HistoryPoint> negative{{-1, 1}};
  add_history_point(negative, 0, 2);
  EXPECT_EQ(negative.size(), 2u);

  std::vector<HistoryPoint> full;
  // Point i lies 120 - i days back, so the list runs from 120 days ago (minutes 0) to yesterday
  // (minutes 119). Today's point would be number 121, which pushes out minutes 0 and leaves
  // minutes 1 in front.
  for (int i = 0; i < 120; ++i)
    full.push_back({kNow - (120 - i) * kDay, static_cast<std::uint32_t>(i)});
  add_history_point(full, kNow, 999);
  ASSERT_EQ(full.size(), 120u);
  EXPECT_EQ(full.front().minutes, 1u);  // the oldest point went
  EXPECT_EQ(full.back(), (HistoryPoint{kNow, 999}));
}

TEST(Merge, ReplacesLibraryKeepsFirstSeenAndPrunesSideRecords) {
  PersistedStore s = fresh_store(1);
  s.games = {game(10, 5, 1'600'000'000), game(20, 7, 0), game(30, 9, 1'650'000'000)};
  // "+10" could pass for AppID 10 if keys were parsed leniently as numbers. It gets the same
  // records as the real ids so that pruning must compare the text.
  for (const char* key : {"10", "20", "30", "+10"}) {
    s.metadata[key] = AppMetadata{{"动作"}, {}, "", "", {}, {}, false, 1, ""};
    s.prices[key] = PriceSnapshot{1, 1, 0, "CNY", 1};
    s.history[key] = {{kNow - 2 * kDay, 1}};
    s.overrides[key] = GameOverride{12.5, std::nullopt};
  }
  s.settings.steamId = "76561198000000001";
  // Copied before the merge because merge_library modifies s itself.
  const PersistedSettings settingsBefore = s.settings;

  // 30 left the account, 40 is new, 10 comes twice (its first entry counts), 0 is junk.
  const std::vector<StoredGame> fetched = {game(20, 8), game(10, 6), game(0, 1), game(40, 3, 0),
                                           game(10, 999)};
  merge_library(s, fetched, kNow);

  // The result follows the fetched order, 20, 10, 40, not the stored order 10, 20, 30.
  ASSERT_EQ(s.games.size(), 3u);
  EXPECT_EQ(s.games[0], (StoredGame{20, "G20", 8, 0, 0, kNow}));  // stored 0 replaced by now
  // Playtime comes from the first fetched entry (6, not 999), while firstSeen stays the stored one
  // although the fetched game carries kNow.
  EXPECT_EQ(s.games[1], (StoredGame{10, "G10", 6, 0, 0, 1'600'000'000}));
  EXPECT_EQ(s.games[2], (StoredGame{40, "G40", 3, 0, 0, kNow}));  // fetched 0 becomes now

  for (const auto* map : {&s.metadata}) {
    EXPECT_EQ(map->size(), 2u);
    EXPECT_TRUE(map->contains("10") && map->contains("20"));
  }
  EXPECT_EQ(s.prices.size(), 2u);
  EXPECT_FALSE(s.prices.contains("30"));
  EXPECT_FALSE(s.prices.contains("+10"));  // not the decimal text of a library game
  EXPECT_EQ(s.overrides.size(), 4u);       // purchase details survive
  // Left are 10, 20 and the new 40. The count is taken before the lookups below, since operator[]
  // would add a missing key.
  EXPECT_EQ(s.history.size(), 3u);
  EXPECT_EQ(s.history["10"], (std::vector<HistoryPoint>{{kNow - 2 * kDay, 1}, {kNow, 6}}));
  EXPECT_EQ(s.history["40"], (std::vector<HistoryPoint>{{kNow, 3}}));
  EXPECT_EQ(s.settings, settingsBefore);
}

TEST(EnrichBatch, DropsZerosAndRepeatsAndChecksTheLimit) {
  EXPECT_EQ(enrich_batch({5, 0, 3, 5, 3, 7}).value(), (std::vector<std::uint32_t>{5, 3, 7}));
  // Zeros are dropped before the emptiness check, so {0, 0} fails just like an empty list.
  EXPECT_EQ(enrich_batch({0, 0}).error(), AppError::invalid_input("没有可补全的游戏。"));
  EXPECT_EQ(enrich_batch({}).error(), AppError::invalid_input("没有可补全的游戏。"));
  std::vector<std::uint32_t> thirty;
  for (std::uint32_t i = 1; i <= 30; ++i) thirty.push_back(i);
  std::vector<std::uint32_t> withRepeats = thirty;
  // Sixty entries but thirty distinct ids: the limit applies after repeats are removed.
  withRepeats.insert(withRepeats.end(), thirty.begin(), thirty.end());
  EXPECT_EQ(enrich_batch(withRepeats).value().size(), 30u);
  thirty.push_back(31);
  auto tooMany = enrich_batch(thirty);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(), "单次最多补全 30 款游戏，请分批执行。");
}

TEST(EnrichCoverage, ShareOfLibraryWithContent) {
  PersistedStore s = fresh_store(1);
  // An empty library gives 0 instead of dividing by zero.
  EXPECT_EQ(metadata_coverage(s), 0.0);
  s.games = {game(1, 0), game(2, 0), game(3, 0), game(4, 0)};
  s.metadata["1"].genres = {"a"};
  s.metadata["2"].categories = {"b"};
  s.metadata["3"].shortDescription = "c";
  s.metadata["4"].developers = {"only a developer"};  // no content
  s.metadata["99"].genres = {"not in the library"};
  EXPECT_DOUBLE_EQ(metadata_coverage(s), 0.75);
  // Only game 4 leaves the library; its metadata stays. With 2 and 3 erased, one game of three has
  // content: 0.3333 becomes 0.333.
  s.games.resize(3);
  s.metadata.erase("2");
  s.metadata.erase("3");
  EXPECT_DOUBLE_EQ(metadata_coverage(s), 0.333);
  s.metadata.erase("1");
  s.games = {game(1, 0), game(2, 0), game(3, 0)};
  s.metadata["1"].genres = {"a"};
  s.metadata["2"].genres = {"a"};
  // Two of three is 0.6667, and 0.667 shows that the share is rounded to three decimals, not cut
  // off.
  EXPECT_DOUBLE_EQ(metadata_coverage(s), 0.667);
}

TEST(EnrichProgress, PayloadFieldsInOrder) {
  JsonWriter w;
  write_json(w, EnrichProgress{2, 3, 570, "Dota 2", false});
  EXPECT_EQ(w.str(), R"({"done":2,"total":3,"appId":570,"name":"Dota 2","ok":false})");
}

}  // namespace
}  // namespace kelvora
