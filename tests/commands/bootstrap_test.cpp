/*
 * Checks the payload for the page and its JSON text, first through build_bootstrap on stores made
 * by hand, then through get_bootstrap, get_history and get_descriptions on an AppState. Many
 * expectations are literal JSON, so they pin member order and number format as well as values. The
 * later tests compare a reduced answer with the full one after removing the same parts from it,
 * which shows that nothing else differs.
 */
#include "commands/bootstrap.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "lib/clock.hpp"
#include "support/direct_call.hpp"
#include "support/temp_dir.hpp"

namespace kelvora {
namespace {

// Fixed so that times in the expected JSON can be written out, such as 1759999940 for kNow - 60.
constexpr std::int64_t kNow = 1'760'000'000;

// Everything build_bootstrap needs besides the store; only the file size varies between the tests.
BootstrapInputs inputs(std::uint64_t dataBytes = 0) {
  return BootstrapInputs{"/data/kelvora-data.json", false, "1.0.0", kNow, dataBytes};
}

bool starts_with(const std::string& s, const std::string& prefix) {
  // compare clips the range to the length of s, so a text shorter than the prefix is simply
  // unequal.
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test has to come first: without it the subtraction would wrap, and compare throws for
  // a start position past the end.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(Bootstrap, EmptyStore) {
  const PersistedStore store = fresh_store(kNow);
  const BootstrapPayload p = build_bootstrap(store, inputs());
  EXPECT_TRUE(p.games.empty());
  EXPECT_FALSE(p.profile);
  EXPECT_FALSE(p.sync);
  EXPECT_FALSE(p.settings.lastSyncAt);
  EXPECT_EQ(p.cacheStats, CacheStats{});
  // An empty store still gets a full title report, the same one compute_titles gives for no games
  // at this time.
  EXPECT_EQ(p.titles, compute_titles({}, kNow));
  EXPECT_EQ(p.titleLibrary, title_library());

  const std::string json = bootstrap_json(p);
  // The start, a middle piece and the end are checked separately, which leaves the long title list
  // free to change apart from its first entry.
  EXPECT_TRUE(starts_with(
      json,
      R"({"settings":{"steamId":"","hasApiKey":false,"apiKeyUnavailable":false,"theme":"system","accent":"violet",)"
      R"("valueThreshold":2.0,"proxyUrl":"","autoEnrich":true,"lastSyncAt":null},"games":[],)"
      R"("rankingFilter":{"excludeFreeGames":true,"excludeNeverPlayed":false,"excludedAppIds":[]},)"
      R"("profile":null,"sync":null,"titles":{"primary":null,"secondary":[],"categories":[],)"
      R"("allTitles":[{"id":"galgame_butter_master","category":"galgame","categoryLabel":"GALGAME",)"))
      << json.substr(0, 600);
  EXPECT_NE(
      json.find(
          R"("coverage":0.0,"zeroRatio":0.0,"zeroGames":0,"playedGames":0,)"
          R"("totalMinutes":0,"summary":"同步你的 Steam 库后，这里会生成专属称号。所有分析都在本机完成。",)"
          R"("generatedAt":1760000000},"titleLibrary":{"version":1,"categories":[{"id":"galgame",)"),
      std::string::npos);
  EXPECT_TRUE(ends_with(
      json,
      R"("cacheStats":{"gameCount":0,"metadataCount":0,"priceCount":0,"historyPoints":0,"dataBytes":0},)"
      R"("dataPath":"/data/kelvora-data.json","demoMode":false,"appVersion":"1.0.0",)"
      R"("enrichment":{"running":false,"interrupted":false,"remaining":0}})"))
      << json.substr(json.size() - 300);
}

// Fills each part of the store with values that differ from the defaults, so a member that is
// dropped or mixed up shows in the text.
TEST(Bootstrap, FullStore) {
  PersistedStore s = fresh_store(kNow);
  s.settings.steamId = "76561198000000000";
  s.settings.apiKey = "ABCDEF";
  s.settings.theme = "dark";
  s.settings.accent = "ink";
  s.settings.valueThreshold = 1.25;
  s.settings.proxyUrl = "http://127.0.0.1:7890";
  s.settings.autoEnrich = false;
  // Only the first game has playtime, which is why the title total below is 600.
  s.games = {StoredGame{570, "Dota 2", 600, 0, kNow - 10, kNow - 100},
             StoredGame{10, "Counter-Strike", 0, 0, 0, kNow - 100}};
  std::vector<HistoryPoint> points;
  // One point per day, from 75 days before kNow up to the day before it; more than the 60 points
  // the view keeps for a game.
  for (int i = 0; i < 75; ++i)
    points.push_back({kNow - (75 - i) * 86'400, static_cast<std::uint32_t>(i)});
  s.history["570"] = points;
  s.history["10"] = {{kNow - 5, 0}};
  s.history["99"] = {{kNow - 5, 1}, {kNow - 4, 2}};  // a game that left the library
  AppMetadata m;
  m.genres = {"Action"};
  m.fetchedAt = kNow;
  s.metadata["570"] = m;
  // Metadata, price and history of game 99 stay in the store although no such game is listed, to
  // show that the cache figures count what is stored.
  s.metadata["99"] = m;
  s.prices["99"] = PriceSnapshot{1, 1, 0, "CNY", 1};
  s.rankingFilter = RankingFilter{false, true, {10, 570}};
  s.profile = PlayerProfile{"76561198000000000", "玩家", "https://a/b.jpg", "https://c/d/"};
  s.sync = SyncMeta{kNow - 60, 2, "steam-web-api", 1834};

  const BootstrapPayload p = build_bootstrap(s, inputs(12345));
  ASSERT_EQ(p.games.size(), 2u);
  EXPECT_EQ(p.games[0].history.size(), 60u);
  // Two games, two metadata entries, one price and 75 + 1 + 2 = 78 history points, then the file
  // size passed in. The points are counted in the store, before the view cuts game 570 to 60.
  EXPECT_EQ(p.cacheStats, (CacheStats{2, 2, 1, 78, 12345}));
  // The settings view takes this from the sync record, since nothing in the stored settings was
  // given a sync time.
  EXPECT_EQ(p.settings.lastSyncAt, kNow - 60);
  EXPECT_TRUE(p.settings.hasApiKey);
  EXPECT_EQ(p.titles.totalMinutes, 600u);
  EXPECT_EQ(p.titles.generatedAt, kNow);

  const std::string json = bootstrap_json(p);
  EXPECT_TRUE(starts_with(
      json,
      R"({"settings":{"steamId":"76561198000000000","hasApiKey":true,"apiKeyUnavailable":false,"theme":"dark","accent":"ink",)"
      R"("valueThreshold":1.25,"proxyUrl":"http://127.0.0.1:7890","autoEnrich":false,)"
      R"("lastSyncAt":1759999940},"games":[{"appId":570,)"));
  EXPECT_EQ(json.find("ABCDEF"), std::string::npos);  // the key never reaches the page
  EXPECT_NE(
      json.find(
          R"("rankingFilter":{"excludeFreeGames":false,"excludeNeverPlayed":true,)"
          R"("excludedAppIds":[10,570]},"profile":{"steamId":"76561198000000000",)"
          R"("personaName":"玩家","avatarUrl":"https://a/b.jpg","profileUrl":"https://c/d/"},)"
          R"("sync":{"syncedAt":1759999940,"gameCount":2,"source":"steam-web-api",)"
          R"("durationMs":1834},"titles":{)"),
      std::string::npos);
  // The fast text and the writer's text are the same document.
  JsonWriter w;
  // bootstrap_json and write_json must be changed together, as this comparison fails on a
  // difference in even one byte.
  write_json(w, p);
  EXPECT_EQ(json, w.str());
  EXPECT_NE(json.find(R"("cacheStats":{"gameCount":2,"metadataCount":2,"priceCount":1,)"
                      R"("historyPoints":78,"dataBytes":12345})"),
            std::string::npos);
}

// A key of nothing but white space counts as absent, while a key with spaces around it counts as
// present.
TEST(Bootstrap, ApiKeyPresence) {
  struct Case {
    const char* key;
    bool expected;
  };
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"\t\n \r", false},
      {"\u3000\u00A0 ", false},  // ideographic and no-break spaces are white space too
      {" k ", true},
      {"0123456789ABCDEF0123456789ABCDEF", true},
  };
  for (const auto& c : cases) {
    PersistedSettings settings;
    settings.apiKey = c.key;
    // The quotes make a key of blanks visible in the failure message.
    EXPECT_EQ(has_api_key(settings), c.expected) << '"' << c.key << '"';
  }
}

// JSON has no notation for NaN, so the value has to become null for the text to stay valid.
TEST(Bootstrap, NonFiniteThresholdIsNull) {
  PersistedStore s = fresh_store(kNow);
  s.settings.valueThreshold = std::numeric_limits<double>::quiet_NaN();
  const std::string json = bootstrap_json(build_bootstrap(s, inputs()));
  EXPECT_NE(json.find(R"("valueThreshold":null,)"), std::string::npos);
}

TEST(Bootstrap, DataFileSizeFromTheFileSystem) {
  testing::TempDir dir;
  const auto path = dir / "kelvora-data.json";
  const PersistedStore s = fresh_store(kNow);
  // Before the first save there is no file.
  EXPECT_EQ(build_bootstrap(s, path, false, "1.0.0", kNow).cacheStats.dataBytes, 0u);
  // The content is not even JSON: only the size of the file matters here, and the store comes from
  // memory.
  testing::write_file(path, std::string(4321, 'x'));
  // Demo mode and version differ from the other tests, to show that both are passed through and
  // not fixed.
  const auto p = build_bootstrap(s, path, true, "9.9.9", kNow);
  EXPECT_EQ(p.cacheStats.dataBytes, 4321u);
  EXPECT_EQ(p.dataPath, path.string());
  EXPECT_TRUE(p.demoMode);
  EXPECT_EQ(p.appVersion, "9.9.9");
  // A directory in its place has no file size.
  EXPECT_EQ(data_file_bytes(dir.path()), 0u);
}

// A library of games 10, 20 and 30 with nothing else stored, its data file in `dir`.
void three_game_library(AppState& state, const testing::TempDir& dir) {
  state.dataPath = dir / "kelvora-data.json";
  state.clock = std::make_shared<FixedClock>(kNow);
  state.store = fresh_store(kNow);
  // Names are derived from the ids ("G10", "G20", "G30"), and the other fields keep their
  // defaults; game 30 is the one the tests leave without history or metadata.
  for (std::uint32_t id : {10u, 20u, 30u}) {
    StoredGame g;
    g.appId = id;
    g.name = "G" + std::to_string(id);
    state.store.games.push_back(g);
  }
}

// The page's first screen asks without histories, then for the points of the games it draws.
TEST(GetBootstrap, HistoriesLeftOutOnRequestAndServedGameByGame) {
  testing::TempDir dir;
  AppState state;
  three_game_library(state, dir);
  // 70 points out of order for game 10: the view keeps the newest 60, ascending.
  std::vector<HistoryPoint> many;
  for (std::int64_t i = 70; i >= 1; --i)
    many.push_back({kNow - i * 86400, static_cast<std::uint32_t>(100 - i)});
  state.store.history["10"] = many;
  state.store.history["20"] = {{kNow - 86400, 5}};
  state.store.history["99"] = {{kNow - 86400, 7}};  // a game no longer in the library
  testing::DirectCall call(state);

  auto full = get_bootstrap(call.ctx);
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->historyOmitted);
  // The flag is written only when it is set, so a full answer does not mention it at all.
  EXPECT_EQ(bootstrap_json(*full).find("historyOmitted"), std::string::npos);

  BootstrapArgs noHistory;
  noHistory.history = false;
  auto lean = get_bootstrap(call.ctx, noHistory);
  ASSERT_TRUE(lean);
  EXPECT_TRUE(lean->historyOmitted);
  ASSERT_EQ(lean->games.size(), 3u);
  for (const GameView& g : lean->games) EXPECT_TRUE(g.history.empty()) << g.appId;
  // Apart from the histories and the flag, the same view.
  BootstrapPayload stripped = *full;
  for (GameView& g : stripped.games) g.history.clear();
  stripped.historyOmitted = true;
  EXPECT_EQ(*lean, stripped);
  EXPECT_TRUE(bootstrap_json(*lean).ends_with(R"(,"historyOmitted":true})"));

  // The answer follows the order of the request, 30 then 10 then 20. The repeated 10 is folded
  // into its first place, and 99 is skipped because it is not in the library, although its history
  // is stored.
  auto histories = get_history(call.ctx, HistoryArgs{{30, 99, 10, 20, 10}});
  ASSERT_TRUE(histories);
  ASSERT_EQ(histories->games.size(), 3u);  // 99 left out, 10 once
  EXPECT_EQ(histories->games[0].first, 30u);
  // A game without points is still listed, with an empty list, so it can be told apart from an
  // unknown id.
  EXPECT_TRUE(histories->games[0].second.empty());
  EXPECT_EQ(histories->games[1].first, 10u);
  // Both commands must cut a history the same way, or the page would show different points
  // depending on how it asked.
  EXPECT_EQ(histories->games[1].second, full->games[0].history);
  EXPECT_EQ(histories->games[1].second.size(), kViewHistoryPoints);
  EXPECT_EQ(histories->games[2].second, full->games[1].history);
  JsonWriter w(JsonWriter::Layout::Compact);
  // Ids become the object's keys, in list order and not sorted by number.
  write_json(w, GameHistories{{{20, {{kNow - 86400, 5}}}, {30, {}}}});
  EXPECT_EQ(w.str(), R"({"20":[{"ts":1759913600,"minutes":5}],"30":[]})");

  // One id over the limit, all of them 10: the limit applies to the ids as sent, before repeats
  // are folded.
  auto tooMany =
      get_history(call.ctx, HistoryArgs{std::vector<std::uint32_t>(kMaxHistoryIds + 1, 10)});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().code, ErrorCode::InvalidInput);
}

// The first screen also goes without the store descriptions, which only the details editor
// shows; it asks for its game's text when it opens.
TEST(GetBootstrap, DescriptionsLeftOutOnRequestAndServedGameByGame) {
  testing::TempDir dir;
  AppState state;
  three_game_library(state, dir);
  AppMetadata meta;
  // Text beyond ASCII with quotes inside, so the JSON check below also covers escaping.
  meta.shortDescription = "在这片大陆上 \"引号\"";
  meta.fetchedAt = kNow;
  state.store.metadata["10"] = meta;
  state.store.metadata["99"] = meta;  // a game no longer in the library
  testing::DirectCall call(state);

  auto full = get_bootstrap(call.ctx);
  ASSERT_TRUE(full);
  // Both parts are left out at once, which also fixes the order of the two flags at the end of the
  // text.
  BootstrapArgs leanArgs;
  leanArgs.history = false;
  leanArgs.descriptions = false;
  auto lean = get_bootstrap(call.ctx, leanArgs);
  ASSERT_TRUE(lean);
  EXPECT_TRUE(lean->descriptionsOmitted);
  BootstrapPayload stripped = *full;
  for (GameView& g : stripped.games) {
    g.history.clear();
    g.shortDescription.clear();
  }
  stripped.historyOmitted = true;
  stripped.descriptionsOmitted = true;
  EXPECT_EQ(*lean, stripped);
  EXPECT_TRUE(
      bootstrap_json(*lean).ends_with(R"(,"historyOmitted":true,"descriptionsOmitted":true})"));
  EXPECT_EQ(bootstrap_json(*full).find("descriptionsOmitted"), std::string::npos);

  // Uses the same argument type and the same rules as get_history: request order, unknown ids
  // skipped, repeats folded.
  auto texts = get_descriptions(call.ctx, HistoryArgs{{30, 99, 10, 30}});
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->games.size(), 2u);  // 99 left out, 30 once
  // Game 30 has no metadata and still gets an entry, with an empty text.
  EXPECT_EQ(texts->games[0], (std::pair<std::uint32_t, std::string>{30, ""}));
  EXPECT_EQ(texts->games[1], (std::pair<std::uint32_t, std::string>{10, meta.shortDescription}));
  JsonWriter w(JsonWriter::Layout::Compact);
  write_json(w, *texts);
  // The quotes are escaped while the Chinese text stays as plain UTF-8.
  EXPECT_EQ(w.str(), R"({"30":"","10":"在这片大陆上 \"引号\""})");

  // The limit is shared with get_history and again counts repeated ids.
  auto tooMany =
      get_descriptions(call.ctx, HistoryArgs{std::vector<std::uint32_t>(kMaxHistoryIds + 1, 10)});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().code, ErrorCode::InvalidInput);
}

// The rows layout changes only how the games are written.
TEST(Bootstrap, RowsLayoutDiffersOnlyInTheGames) {
  PersistedStore store = fresh_store(kNow);
  StoredGame g;
  g.appId = 7;
  g.name = "Seven";
  store.games.push_back(g);
  const BootstrapPayload p = build_bootstrap(store, inputs());
  const std::string objects = bootstrap_json(p);
  const std::string rows = bootstrap_json(p, GameLayout::Rows);
  // Both forms of the games are written on their own here, so one can be swapped for the other
  // inside the complete document.
  std::string games;
  append_compact_json(games, p.games);
  std::string table;
  append_compact_rows(table, p.games);
  // Has to stop the test on failure: replace throws when given the npos that find returns for no
  // match.
  ASSERT_NE(objects.find(games), std::string::npos);
  std::string expected = objects;
  // The object text with only its games part exchanged must equal the rows text byte for byte.
  expected.replace(objects.find(games), games.size(), table);
  EXPECT_EQ(rows, expected);
  EXPECT_NE(rows.find(R"("games":{"columns":["appId","name",)"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
