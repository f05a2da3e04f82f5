/*
 * Checks how the stored library is joined into one view per game and how the views become JSON.
 * build_game_views keeps the stored order and finds side records by the decimal app id; the tests
 * fill the maps by hand and read the joined fields. The views are then written by write_json, by
 * append_compact_json, which must give the same bytes, and by append_compact_rows, which splits
 * them into column names, rows and shared tables. The unpacked helper turns row values back into
 * keyed form for comparison.
 */
#include "store/game_view.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvora {
namespace {

StoredGame stored(std::uint32_t appId, std::uint32_t minutes = 0) {
  return StoredGame{appId, "Game " + std::to_string(appId), minutes, 0, 0, 1'700'000'000};
}

// Leaves localizedName unset, so tests that want a name set it themselves. The caller gives
// fetchedAt because 0 has a meaning of its own in the view.
AppMetadata metadata(std::int64_t fetchedAt, bool isFree = false) {
  AppMetadata m;
  m.genres = {"动作", "冒险"};
  m.categories = {"单人"};
  m.shortDescription = "描述";
  m.releaseDate = "2022 年 2 月 25 日";
  m.developers = {"Dev"};
  m.publishers = {"Pub"};
  m.isFree = isFree;
  m.fetchedAt = fetchedAt;
  return m;
}

// The address is built from the app id. The second half uses 4294967295, the largest 32-bit id,
// which would become -1 if it passed through a signed int on its way to text.
TEST(GameView, CoverAddressForEveryGame) {
  EXPECT_EQ(cover_image_url(1245620),
            "https://cdn.cloudflare.steamstatic.com/steam/apps/1245620/library_600x900_2x.jpg");
  PersistedStore s;
  s.games = {stored(4294967295u)};
  EXPECT_EQ(build_game_views(s)[0].imageUrl,
            "https://cdn.cloudflare.steamstatic.com/steam/apps/4294967295/library_600x900_2x.jpg");
}

TEST(GameView, MissingSideRecordsGiveDefaults) {
  PersistedStore s;
  s.games = {stored(10, 120)};
  s.games[0].playtime2weeksMinutes = 30;
  s.games[0].lastPlayed = 1'700'100'000;
  // Entries of other games, and keys that are not the plain decimal form, are not joined.
  s.metadata["11"] = metadata(5);
  // Both this key and the 010 below would parse to 10 as numbers, but the lookup goes by text.
  s.metadata["+10"] = metadata(5);
  s.prices["010"] = PriceSnapshot{0, 0, 0, "CNY", 1};
  const auto views = build_game_views(s);
  ASSERT_EQ(views.size(), 1u);
  const GameView& v = views[0];
  EXPECT_EQ(v.appId, 10u);
  EXPECT_EQ(v.name, "Game 10");
  EXPECT_FALSE(v.localizedName);
  EXPECT_EQ(v.playtimeMinutes, 120u);
  EXPECT_EQ(v.playtime2weeksMinutes, 30u);
  EXPECT_EQ(v.lastPlayed, 1'700'100'000);
  EXPECT_EQ(v.firstSeenAt, 1'700'000'000);
  EXPECT_FALSE(v.purchasePrice);
  EXPECT_FALSE(v.purchaseDate);
  EXPECT_FALSE(v.currentPrice);
  EXPECT_TRUE(v.genres.empty());
  EXPECT_TRUE(v.categories.empty());
  EXPECT_EQ(v.shortDescription, "");
  EXPECT_EQ(v.releaseDate, "");
  EXPECT_TRUE(v.developers.empty());
  EXPECT_TRUE(v.publishers.empty());
  EXPECT_FALSE(v.metadataUpdatedAt);
  EXPECT_TRUE(v.history.empty());
  EXPECT_FALSE(v.isFree);

  // No key is left out of the text: what is unknown is written as null, an empty string, an empty
  // list or false.
  JsonWriter w;
  write_json(w, v);
  EXPECT_EQ(
      w.str(),
      R"({"appId":10,"name":"Game 10","localizedName":null,"playtimeMinutes":120,)"
      R"("playtime2weeksMinutes":30,)"
      R"("lastPlayed":1700100000,"firstSeenAt":1700000000,)"
      R"("imageUrl":"https://cdn.cloudflare.steamstatic.com/steam/apps/10/library_600x900_2x.jpg",)"
      R"("purchasePrice":null,"purchaseDate":null,"currentPrice":null,"genres":[],)"
      R"("categories":[],"shortDescription":"","releaseDate":"","developers":[],)"
      R"("publishers":[],"metadataUpdatedAt":null,"history":[],"isFree":false})");
}

// All four maps have an entry for 570, and each one must reach the view. The price is nested as
// its own object, while the metadata's fetchedAt comes out under the name metadataUpdatedAt.
TEST(GameView, JoinsEverySideRecord) {
  PersistedStore s;
  s.games = {stored(570, 10)};
  s.metadata["570"] = metadata(1'700'000'500);
  s.metadata["570"].localizedName = "刀塔2";
  s.overrides["570"] = GameOverride{98.5, "2024-02-29"};
  s.prices["570"] = PriceSnapshot{24.5, 98.0, 75, "CNY", 1'700'000'600};
  s.history["570"] = {{1'700'000'000, 5}, {1'700'090'000, 10}};
  const auto v = build_game_views(s).at(0);
  JsonWriter w;
  write_json(w, v);
  EXPECT_EQ(
      w.str(),
      R"({"appId":570,"name":"Game 570","localizedName":"刀塔2","playtimeMinutes":10,)"
      R"("playtime2weeksMinutes":0,"lastPlayed":0,"firstSeenAt":1700000000,)"
      R"("imageUrl":"https://cdn.cloudflare.steamstatic.com/steam/apps/570/library_600x900_2x.jpg",)"
      R"("purchasePrice":98.5,"purchaseDate":"2024-02-29",)"
      R"("currentPrice":{"finalPrice":24.5,"initialPrice":98.0,"discountPercent":75,)"
      R"("currency":"CNY","fetchedAt":1700000600},"genres":["动作","冒险"],)"
      R"("categories":["单人"],"shortDescription":"描述","releaseDate":"2022 年 2 月 25 日",)"
      R"("developers":["Dev"],"publishers":["Pub"],"metadataUpdatedAt":1700000500,)"
      R"("history":[{"ts":1700000000,"minutes":5},{"ts":1700090000,"minutes":10}],)"
      R"("isFree":false})");
}

// A fetchedAt of 0 counts as no known time, so metadataUpdatedAt stays empty rather than becoming
// 0, yet the rest of the record is still joined.
TEST(GameView, MetadataWithoutFetchTime) {
  PersistedStore s;
  s.games = {stored(1)};
  s.metadata["1"] = metadata(0);
  const auto v = build_game_views(s).at(0);
  EXPECT_FALSE(v.metadataUpdatedAt);
  EXPECT_EQ(v.genres, (std::vector<std::string>{"动作", "冒险"}));
  EXPECT_EQ(v.releaseDate, "2022 年 2 月 25 日");
}

// A game is free when its metadata says so or when both prices are 0. A final price of 0 is not
// enough: with 0 and 98 the game is only discounted by 100 percent. Either sign will do, so a
// false flag does not outweigh two zero prices.
TEST(GameView, FreeRule) {
  struct Case {
    const char* label;
    std::optional<bool> metaFree;                    // no metadata when empty
    std::optional<std::pair<double, double>> price;  // final, initial
    bool expected;
  };
  const Case cases[] = {
      {"nothing known", std::nullopt, std::nullopt, false},
      {"store says free", true, std::nullopt, true},
      {"store says free, price set", true, std::make_pair(68.0, 68.0), true},
      {"full discount is not free", std::nullopt, std::make_pair(0.0, 98.0), false},
      {"zero and zero", std::nullopt, std::make_pair(0.0, 0.0), true},
      {"zero and zero beats a not-free flag", false, std::make_pair(0.0, 0.0), true},
      {"not free by flag, priced", false, std::make_pair(10.0, 10.0), false},
  };
  for (const auto& c : cases) {
    PersistedStore s;
    s.games = {stored(7)};
    if (c.metaFree) s.metadata["7"] = metadata(1, *c.metaFree);
    if (c.price) s.prices["7"] = PriceSnapshot{c.price->first, c.price->second, 0, "CNY", 1};
    EXPECT_EQ(build_game_views(s).at(0).isFree, c.expected) << c.label;
  }
}

// Price and date are independent, so a date can stand without a price. NaN and infinity have no
// form in JSON; they already count as no price when the view is built, which is why the text has
// null.
TEST(GameView, PurchaseDetailsOnlyFromOverrides) {
  PersistedStore s;
  s.games = {stored(1), stored(2), stored(3)};
  s.overrides["1"] = GameOverride{std::nullopt, "2023-05-01"};
  s.overrides["2"] = GameOverride{std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  s.overrides["3"] = GameOverride{std::numeric_limits<double>::infinity(), std::nullopt};
  const auto views = build_game_views(s);
  EXPECT_FALSE(views[0].purchasePrice);
  EXPECT_EQ(views[0].purchaseDate, "2023-05-01");
  EXPECT_FALSE(views[1].purchasePrice);
  EXPECT_FALSE(views[2].purchasePrice);
  JsonWriter w;
  write_json(w, views[1]);
  EXPECT_NE(w.str().find(R"("purchasePrice":null,"purchaseDate":null)"), std::string::npos);
}

// The cap of 60 must drop the oldest points, which takes a sort first, since the input runs newest
// first. Of the 76 points the 16 oldest go, minutes 0 to 15.
TEST(GameView, HistorySortedStableAndCapped) {
  PersistedStore s;
  s.games = {stored(9)};
  std::vector<HistoryPoint> points;
  // 76 points stored newest first; two of them share the newest time stamp.
  for (int i = 74; i >= 0; --i) {
    points.push_back({1'700'000'000 + i * 86'400, static_cast<std::uint32_t>(i)});
  }
  // Shares the time of minutes 74 but is stored ahead of it. The value 999 tells the two apart
  // after the sort.
  points.insert(points.begin(), HistoryPoint{1'700'000'000 + 74 * 86'400, 999});
  s.history["9"] = points;
  const auto v = build_game_views(s).at(0);
  ASSERT_EQ(v.history.size(), 60u);
  // The 60 latest, ascending: minutes 16..74, and at the shared time the stored order
  // (999 first, then 74).
  EXPECT_EQ(v.history.front().minutes, 16u);
  for (std::size_t i = 1; i < v.history.size(); ++i) {
    EXPECT_LE(v.history[i - 1].ts, v.history[i].ts);
  }
  // Minutes 16 to 73 fill positions 0 to 57, which leaves the last two for the pair with equal
  // times.
  EXPECT_EQ(v.history[58].minutes, 999u);
  EXPECT_EQ(v.history[59].minutes, 74u);

  // An already sorted list of exactly 60 is kept whole.
  points.clear();
  for (int i = 0; i < 60; ++i) points.push_back({1 + i, static_cast<std::uint32_t>(i)});
  s.history["9"] = points;
  EXPECT_EQ(build_game_views(s).at(0).history, points);
}

// Views come from games alone; side records without a game, here under key 1, add nothing.
TEST(GameView, EmptyLibraryWhateverTheMapsHold) {
  PersistedStore s;
  s.metadata["1"] = metadata(1);
  s.prices["1"] = PriceSnapshot{1, 1, 0, "CNY", 1};
  s.history["1"] = {{1, 1}};
  EXPECT_TRUE(build_game_views(s).empty());
}

// Both writers must agree byte for byte, so the data goes to the edges: escapes, a control
// character, the largest u32, times near both ends of the 64-bit range, doubles such as 0.1 and
// 1e21, and a currency that needs escaping. The prefix shows that the text is appended and the
// buffer's content kept.
TEST(GameView, CompactTextMatchesTheWriter) {
  PersistedStore s;
  s.games = {stored(1, 5), stored(2), stored(4294967295u, 100'000'000)};
  s.games[0].name = "Quote \" back\\slash \n tab\t \x01 控制";
  s.games[2].lastPlayed = 9'000'000'000'000'000'000;
  s.metadata["1"] = metadata(3);
  s.metadata["1"].genres = {"\"引号\""};
  s.metadata["1"].localizedName = "名字 \"引号\" \\";
  s.metadata["2"] = metadata(3);  // no name: null on both paths
  s.overrides["1"] = GameOverride{0.1, "2024-01-01"};
  s.prices["2"] = PriceSnapshot{1e21, 0.5, 100, "C\"NY", -1};
  std::vector<HistoryPoint> points;
  for (int i = 0; i < 61; ++i) {
    // Starts 61 below the maximum, so the last point, at i = 60, is max - 1 and nothing overflows.
    // With one point more than the cap of 60, the trimming is compared as well.
    points.push_back({std::numeric_limits<std::int64_t>::max() - 61 + i, 4294967295u});
  }
  s.history["4294967295"] = points;
  s.history["1"] = {{std::numeric_limits<std::int64_t>::min(), 0}};
  const auto views = build_game_views(s);
  JsonWriter w;
  write_json(w, views);
  std::string fast = "prefix:";
  append_compact_json(fast, views);
  EXPECT_EQ(fast, "prefix:" + w.str());
  std::string empty;
  append_compact_json(empty, {});
  EXPECT_EQ(empty, "[]");
}

// A row must carry each object's values under the column names, in order: the page
// rebuilds the objects from the two.
// Unpacks a row's value the way the page does, as compact JSON text, so that it can be
// compared with the same member of the keyed object.
std::string unpacked(std::string_view column, simdjson::dom::element value,
                     simdjson::dom::array texts, simdjson::dom::array cover, std::uint64_t appId) {
  // These lists hold positions in the shared texts table, not the texts, so each position is
  // looked up and written back as a JSON string.
  if (column == "genres" || column == "categories" || column == "developers" ||
      column == "publishers") {
    simdjson::dom::array indices;
    EXPECT_EQ(value.get(indices), simdjson::SUCCESS) << column;
    std::string list = "[";
    for (simdjson::dom::element index : indices) {
      if (list.size() > 1) list += ',';
      list += simdjson::minify(texts.at(index.get_uint64().value()).value());
    }
    return list + "]";
  }
  // A price travels as five bare values that get their names from their positions. A missing price
  // is null in both forms, so it is no array and falls through to the last return.
  if (column == "currentPrice" && value.is_array()) {
    constexpr std::array<std::string_view, 5> kFields = {
        "finalPrice", "initialPrice", "discountPercent", "currency", "fetchedAt"};
    simdjson::dom::array fields;
    EXPECT_EQ(value.get(fields), simdjson::SUCCESS);
    EXPECT_EQ(fields.size(), kFields.size());
    std::string object = "{";
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      if (f) object += ',';
      object += '"' + std::string(kFields[f]) + "\":" + simdjson::minify(fields.at(f).value());
    }
    return object + "}";
  }
  // Null stands for the built address: the first part of cover, the app id, then the second part.
  // A different address is sent as a string and passes through unchanged.
  if (column == "imageUrl" && value.is_null()) {
    return '"' + std::string(cover.at(0).get_string().value()) + std::to_string(appId) +
           std::string(cover.at(1).get_string().value()) + '"';
  }
  return simdjson::minify(value);
}

TEST(GameView, RowsUnpackToTheObjects) {
  PersistedStore s;
  s.games = {stored(1, 5), stored(2), stored(3, 61)};
  s.games[0].name = "Quote \" back\\slash \n 控制";
  s.metadata["1"] = metadata(3);
  s.metadata["1"].localizedName = "名字";
  s.metadata["3"] = metadata(4);
  s.metadata["3"].genres = {"冒险", "策略"};  // one text shared with game 1, one new
  s.metadata["3"].developers = {"Pub"};       // a developer that is another game's publisher
  s.overrides["2"] = GameOverride{0.1, "2024-01-01"};
  s.prices["3"] = PriceSnapshot{12.5, 20, 38, "CNY", 9};
  s.history["3"] = {{100, 1}, {200, 2}};
  auto views = build_game_views(s);
  views[1].imageUrl = "https://example.org/cover \"2\".jpg";  // not the built address
  std::string objectsText;
  append_compact_json(objectsText, views);
  std::string rowsText = "prefix:";
  append_compact_rows(rowsText, views);
  ASSERT_TRUE(rowsText.starts_with("prefix:"));
  rowsText.erase(0, 7);

  // A simdjson parser owns the document it last parsed, and elements point into it. Sharing one
  // parser would make objects invalid as soon as the rows were parsed.
  simdjson::dom::parser objectsParser;
  simdjson::dom::parser rowsParser;
  simdjson::dom::array objects = objectsParser.parse(objectsText).get_array().value();
  simdjson::dom::object table = rowsParser.parse(rowsText).get_object().value();
  simdjson::dom::array columns = table["columns"].get_array().value();
  simdjson::dom::array rows = table["rows"].get_array().value();
  simdjson::dom::array texts = table["texts"].get_array().value();
  simdjson::dom::array cover = table["cover"].get_array().value();
  ASSERT_EQ(columns.size(), kGameViewColumns.size());
  ASSERT_EQ(rows.size(), views.size());
  // Every text once: 动作 冒险 单人 Dev Pub 策略.
  std::vector<std::string_view> seen;
  for (simdjson::dom::element t : texts) seen.push_back(t.get_string().value());
  // Texts are numbered in order of first use: game 1 adds five and game 3 only 策略, at position 5.
  // The genres of game 3 therefore become 1 and 5, and its developer Pub is found at 4, where it
  // went in as a publisher.
  EXPECT_EQ(seen, (std::vector<std::string_view>{"动作", "冒险", "单人", "Dev", "Pub", "策略"}));
  for (std::size_t i = 0; i < views.size(); ++i) {
    simdjson::dom::array row = rows.at(i).get_array().value();
    simdjson::dom::object object = objects.at(i).get_object().value();
    ASSERT_EQ(row.size(), object.size()) << "game " << i;
    std::size_t k = 0;
    // Members come in written order, so k pairs each key with the column at the same position.
    for (auto [key, value] : object) {
      EXPECT_EQ(columns.at(k).get_string().value(), key) << "column " << k;
      EXPECT_EQ(unpacked(key, row.at(k).value(), texts, cover, views[i].appId),
                simdjson::minify(value))
          << "game " << i << ", " << key;
      ++k;
    }
  }
  // The built cover addresses travel as null, the other one as it is.
  EXPECT_TRUE(rows.at(0).at(7).is_null());
  // Column 7 is imageUrl, counting appId as 0.
  EXPECT_TRUE(rows.at(1).at(7).is_string());
  std::string none;
  append_compact_rows(none, {});
  EXPECT_NE(none.find(R"("rows":[],"texts":[])"), std::string::npos) << none;
}

TEST(GameView, HeavyPartsLeftOutOnRequest) {
  PersistedStore s;
  s.games = {stored(1, 5)};
  s.metadata["1"] = metadata(3);
  s.history["1"] = {{100, 1}};
  const GameView whole = build_game_views(s).at(0);
  ASSERT_EQ(whole.shortDescription, "描述");
  ASSERT_EQ(whole.history.size(), 1u);
  struct Case {
    GameViewParts parts;
    bool description;
    bool history;
  };
  // The first flag of GameViewParts goes with the history and the second with the description, the
  // reverse of the two expectations that follow. So {true, false} is paired with false for the
  // description and true for the history.
  for (const Case c : {Case{{true, false}, false, true}, Case{{false, true}, true, false},
                       Case{{false, false}, false, false}}) {
    GameView lean = build_game_views(s, c.parts).at(0);
    EXPECT_EQ(lean.shortDescription.empty(), !c.description);
    EXPECT_EQ(lean.history.empty(), !c.history);
    // Nothing else changes.
    lean.shortDescription = whole.shortDescription;
    lean.history = whole.history;
    EXPECT_EQ(lean, whole);
  }
}

// The ids neither rise nor fall throughout, so a sort in either direction would show up.
TEST(GameView, LibraryOrderIsKept) {
  PersistedStore s;
  s.games = {stored(30), stored(10), stored(20)};
  const auto views = build_game_views(s);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].appId, 30u);
  EXPECT_EQ(views[1].appId, 10u);
  EXPECT_EQ(views[2].appId, 20u);
}

}  // namespace
}  // namespace kelvora
