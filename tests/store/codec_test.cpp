/*
 * Checks how the saved store becomes JSON text and how that text is read back. Hand-written
 * documents go through decode_store to pin which keys may be absent and the exact message for a
 * bad one, while a filled-in store goes through encode_store to pin the layout. The last test
 * joins both directions. encode_store takes the sealed API key as a separate argument, so the key
 * held in memory must never appear in the text.
 */
#include "store/codec.hpp"

#include <gtest/gtest.h>

#include "store/normalize.hpp"

namespace kelvora {
namespace {

// A bare settings member, so that tests can append further members before doc_with adds the
// braces. It leaves out accent, which lets the defaults test see that key filled in.
const char* kSettings =
    R"("settings": {"steamId": "1", "apiKey": "", "theme": "dark", "valueThreshold": 2.5, "proxyUrl": "", "autoEnrich": false})";

std::string doc_with(const std::string& members) {
  return "{" + members + "}";
}

// A document with no keys is valid, and version and createdAt then read as 0. Comparing with
// RankingFilter{} would hold whatever its defaults were, so the last line pins excludeFreeGames to
// true on its own.
TEST(StoreCodec, EmptyObjectReadsAsDefaults) {
  auto s = decode_store("{}");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->version, 0u);
  EXPECT_EQ(s->settings, PersistedSettings{});
  EXPECT_EQ(s->rankingFilter, RankingFilter{});
  EXPECT_TRUE(s->games.empty());
  EXPECT_FALSE(s->profile);
  EXPECT_FALSE(s->sync);
  EXPECT_EQ(s->createdAt, 0);
  EXPECT_TRUE(s->rankingFilter.excludeFreeGames);
}

// Each record omits something different: settings has no accent, the metadata no isFree, one
// override is empty, and the filter names one of its keys while the others keep their defaults.
// Null is accepted for profile, sync and purchasePrice, and the unknown futureKey is skipped along
// with its nested value.
TEST(StoreCodec, OptionalKeysTakeTheirDefaults) {
  auto s = decode_store(doc_with(std::string(kSettings) + R"(,
    "metadata": {"570": {"genres": [], "categories": [], "shortDescription": "d", "releaseDate": "",
                         "developers": [], "publishers": [], "fetchedAt": 0}},
    "overrides": {"570": {}, "730": {"purchasePrice": null, "purchaseDate": "2024-01-02"}},
    "rankingFilter": {"excludeNeverPlayed": true},
    "profile": null, "sync": null, "futureKey": [1, {"a": null}])"));
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->settings.accent, "violet");
  EXPECT_EQ(s->settings.theme, "dark");
  EXPECT_FALSE(s->metadata.at("570").isFree);
  EXPECT_EQ(s->overrides.at("570"), GameOverride{});
  EXPECT_EQ(s->overrides.at("730").purchaseDate, "2024-01-02");
  EXPECT_TRUE(s->rankingFilter.excludeFreeGames);
  EXPECT_TRUE(s->rankingFilter.excludeNeverPlayed);
}

// Messages are compared in full, path included. A missing key is reported at the object that lacks
// it, and so is a repeated map key such as 1 in prices, but a repeated version is reported at
// version itself.
TEST(StoreCodec, InvalidDocuments) {
  // A complete game, placed first so that the bad one after it is reported as games[1]. That one
  // has an appId of 4294967296, or 2^32, one more than a u32 can hold, and this is reported before
  // the keys it also lacks.
  const std::string game =
      R"({"appId": 1, "name": "n", "playtimeMinutes": 0, "playtime2weeksMinutes": 0, "lastPlayed": 0, "firstSeenAt": 1})";
  const struct {
    std::string doc;
    const char* why;
  } cases[] = {
      {"", "EOF while parsing a value"},
      {"{", "malformed JSON (a missing or extra comma, bracket, brace or key)"},
      {"{}{}", "trailing characters"},
      {R"({"settings": null})", "invalid type: null, expected an object at `settings`"},
      {R"({"settings": {"steamId": "", "apiKey": "", "theme": "system", "valueThreshold": 2, "autoEnrich": true}})",
       "missing field `proxyUrl` at `settings`"},
      {R"({"settings": {"steamId": "", "apiKey": "", "theme": "system", "valueThreshold": null, "proxyUrl": "", "autoEnrich": true}})",
       "invalid type: null, expected f64 at `settings.valueThreshold`"},
      {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at `version`"},
      {R"({"version": 1, "version": 1})", "duplicate field `version` at `version`"},
      {R"({"games": [)" + game + "," + R"({"appId": 4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at `games[1].appId`"},
      {R"({"games": [{"appId": 1, "name": "n"}]})",
       "missing field `playtimeMinutes` at `games[0]`"},
      {R"({"history": {"1": [{"ts": 1.5, "minutes": 1}]}})",
       "invalid type: floating point `1.5`, expected i64 at `history.1[0].ts`"},
      {R"({"prices": {"1": {"finalPrice": 1, "initialPrice": 1, "discountPercent": 1, "currency": "CNY", "fetchedAt": 1}, "1": {}}})",
       "duplicate field `1` at `prices`"},
      {R"({"profile": {"steamId": "1"}})", "missing field `personaName` at `profile`"},
      {R"({"sync": {"syncedAt": 1, "gameCount": 1, "source": "demo", "durationMs": -1}})",
       "invalid value: integer `-1`, expected u64 at `sync.durationMs`"},
      {R"({"rankingFilter": {"excludedAppIds": [1, -2]}})",
       "invalid value: integer `-2`, expected u32 at `rankingFilter.excludedAppIds[1]`"},
  };
  for (const auto& c : cases) {
    auto s = decode_store(c.doc);
    ASSERT_FALSE(s) << c.doc;
    EXPECT_EQ(s.error().message, c.why) << c.doc;
  }
}

// Picked for values that are easily lost: quotes, a line break, Chinese text, an override price of
// 0.0 beside a date that is not set, metadata with an empty name, and a duration of 2^64 - 1, the
// largest u64. The API key is plain, so a leak into the text can be searched for.
PersistedStore sample_store() {
  PersistedStore s = fresh_store(1'700'000'000);
  s.settings.steamId = "76561198000000000";
  s.settings.apiKey = "plain-in-memory";
  s.games = {{570, "Dota 2 \"国服\"", 1200, 30, 1'699'000'000, 1'690'000'000}};
  s.metadata["570"] = AppMetadata{{"动作"},  {"多人"},  "描述\n第二行", "2013 年 7 月 9 日",
                                  {"Valve"}, {"Valve"}, true,           1'699'999'000,
                                  "刀塔2"};
  s.metadata["10"] = AppMetadata{{"动作"}, {}, "", "", {}, {}, false, 1'699'999'000, ""};
  s.overrides["570"] = GameOverride{0.0, std::nullopt};
  s.prices["570"] = PriceSnapshot{298.0, 0.1, 0, "CNY", 0};
  s.history["570"] = {{1'699'000'000, 1000}, {1'699'100'000, 1200}};
  s.rankingFilter.excludedAppIds = {570};
  s.profile = PlayerProfile{"76561198000000000", "玩家", "https://a/x.jpg", "https://p/"};
  s.sync = SyncMeta{1'700'000'100, 1, "steam-web-api", 18446744073709551615ull};
  return s;
}

// Clearing the larger records keeps the expected text short and shows that empty lists and maps
// stay on one line. The absent sync and purchaseDate are written as null, not dropped, whole
// doubles keep a decimal point, as in 2.0, and no line break follows the closing brace.
TEST(StoreCodec, WritesTheIndentedLayoutInKeyOrder) {
  PersistedStore s = sample_store();
  s.games.clear();
  s.metadata.clear();
  s.history.clear();
  s.prices.clear();
  s.rankingFilter.excludedAppIds.clear();
  s.sync.reset();
  EXPECT_EQ(encode_store(s, "kv1:SEALED"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"settings\": {\n"
            "    \"steamId\": \"76561198000000000\",\n"
            "    \"apiKey\": \"kv1:SEALED\",\n"
            "    \"theme\": \"system\",\n"
            "    \"accent\": \"violet\",\n"
            "    \"valueThreshold\": 2.0,\n"
            "    \"proxyUrl\": \"\",\n"
            "    \"autoEnrich\": true\n"
            "  },\n"
            "  \"games\": [],\n"
            "  \"metadata\": {},\n"
            "  \"overrides\": {\n"
            "    \"570\": {\n"
            "      \"purchasePrice\": 0.0,\n"
            "      \"purchaseDate\": null\n"
            "    }\n"
            "  },\n"
            "  \"prices\": {},\n"
            "  \"history\": {},\n"
            "  \"rankingFilter\": {\n"
            "    \"excludeFreeGames\": true,\n"
            "    \"excludeNeverPlayed\": false,\n"
            "    \"excludedAppIds\": []\n"
            "  },\n"
            "  \"profile\": {\n"
            "    \"steamId\": \"76561198000000000\",\n"
            "    \"personaName\": \"玩家\",\n"
            "    \"avatarUrl\": \"https://a/x.jpg\",\n"
            "    \"profileUrl\": \"https://p/\"\n"
            "  },\n"
            "  \"sync\": null,\n"
            "  \"createdAt\": 1700000000\n"
            "}");
}

TEST(StoreCodec, LocalizedNameIsOptionalBothWays) {
  // A file from before Chinese names: the record reads in full, with no name.
  const std::string old = R"({"metadata":{"570":{"genres":["动作"],"categories":[],)"
                          R"("shortDescription":"d","releaseDate":"","developers":["Valve"],)"
                          R"("publishers":[],"isFree":true,"fetchedAt":5}}})";
  auto s = decode_store(old);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->metadata.at("570"),
            (AppMetadata{{"动作"}, {}, "d", "", {"Valve"}, {}, true, 5, ""}));
  // Without a name the record is written as before, so older readers see no new key.
  EXPECT_EQ(encode_store(*s, "").find("localizedName"), std::string::npos);

  // With one it is written last in the record and read back.
  s->metadata.at("570").localizedName = "刀塔2";
  const std::string text = encode_store(*s, "");
  // The pattern runs on to the record's closing brace, so it matches only when the name is the
  // last key and no comma follows it.
  EXPECT_NE(text.find("\"fetchedAt\": 5,\n      \"localizedName\": \"刀塔2\"\n    }"),
            std::string::npos)
      << text;
  auto back = decode_store(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->metadata, s->metadata);

  // Optional means that the key may be absent, not that its type is free: a number here fails the
  // whole document, and the message has to lead to the record by its map key.
  auto wrong = decode_store(R"({"metadata":{"570":{"genres":[],"categories":[],)"
                            R"("shortDescription":"","releaseDate":"","developers":[],)"
                            R"("publishers":[],"fetchedAt":5,"localizedName":7}}})");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("metadata.570.localizedName"), std::string::npos)
      << wrong.error().message;
}

TEST(StoreCodec, RoundTripsEveryRecord) {
  const PersistedStore s = sample_store();
  const std::string text = encode_store(s, "sealed");
  EXPECT_EQ(text.find("plain-in-memory"), std::string::npos);
  auto back = decode_store(text);
  ASSERT_TRUE(back) << back.error().message;
  // Decoding leaves the sealed text in apiKey as it is, so that field is the one difference
  // allowed between what went in and what came back.
  PersistedStore expected = s;
  expected.settings.apiKey = "sealed";
  EXPECT_EQ(*back, expected);
  // Writing what was read gives the same text.
  EXPECT_EQ(encode_store(*back, "sealed"), text);
}

}  // namespace
}  // namespace kelvora
