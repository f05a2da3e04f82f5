/*
 * Checks the pure parts of talking to the Steam Web API: validating credentials, building request
 * addresses and turning response bodies into library and profile values. No request is sent;
 * bodies are literal strings and the time is an argument. The parsers repair odd or missing fields
 * where a sensible default exists, but answer with an error when the JSON has the wrong shape.
 */
#include "steam/web_api.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

constexpr const char* kIdText = "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。";
constexpr const char* kKeyText = "Steam Web API Key 应为 32 位十六进制字符串。";

TEST(Credentials, SteamIdMustBeSeventeenDigits) {
  EXPECT_TRUE(check_steam_id("76561198000000001"));
  EXPECT_TRUE(check_steam_id("12345678901234567"));  // the 7656119 prefix is not required
  // An empty field has its own message, asking for the id instead of explaining its format.
  EXPECT_EQ(check_steam_id("").error(), AppError::invalid_settings("请填写 Steam64ID。"));
  // One digit short, one too many and a letter in the last place are refused, and a leading space
  // is not trimmed away.
  for (const char* bad : {"7656119800000000", "765611980000000012", "7656119800000000a",
                          " 76561198000000001", "７6561198000000001"}) {
    EXPECT_EQ(check_steam_id(bad).error(), AppError::invalid_settings(kIdText)) << bad;
  }
}

TEST(Credentials, ApiKeyMustBeThirtyTwoHexDigits) {
  EXPECT_TRUE(check_api_key("0123456789abcdef0123456789ABCDEF"));
  EXPECT_TRUE(check_api_key("ABCDEF0123456789ABCDEF0123456789"));
  // A missing key is a different error from a malformed one, so callers can tell the two apart.
  EXPECT_EQ(check_api_key("").error(), AppError::missing_api_key());
  // These are 31 and 33 digits, then two texts of the right length 32 holding a "g" and a space.
  for (const char* bad : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                          "g123456789abcdef0123456789abcdef", "0123456789abcdef 123456789abcdef"}) {
    EXPECT_EQ(check_api_key(bad).error(), AppError::invalid_settings(kKeyText)) << bad;
  }
}

TEST(Addresses, QueriesAreFormEncodedInOrder) {
  SteamEndpoints e{"https://api.example", "https://store.example"};
  // The "&" in the key must become %26, or it would end the key parameter early; the space becomes
  // "+".
  EXPECT_EQ(owned_games_url(e, "ab cd&", "76561198000000001"),
            "https://api.example/IPlayerService/GetOwnedGames/v1/?key=ab+cd%26"
            "&steamid=76561198000000001&include_appinfo=1&include_played_free_games=1&format=json");
  EXPECT_EQ(player_summary_url(e, "k", "7"),
            "https://api.example/ISteamUser/GetPlayerSummaries/v2/?key=k&steamids=7&format=json");
  // Form encoding leaves "*" alone but escapes "~", unlike common URL escaping. Text outside ASCII
  // is escaped per UTF-8 byte, so é gives two escapes.
  EXPECT_EQ(form_encode("a-b_c.d*e~/é"), "a-b_c.d*e%7E%2F%C3%A9");
}

TEST(OwnedGames, ConvertsEachGameByTheRules) {
  const auto r = parse_owned_games(R"({"response":{"game_count":7,"games":[
      {"appid":220,"name":"  ","playtime_forever":30,"playtime_2weeks":45,"rtime_last_played":-5},
      {"appid":0,"name":"zero"},
      {"appid":570,"name":"Dota 2","playtime_forever":150000000,"playtime_2weeks":10,
       "rtime_last_played":1700000000,"img_icon_url":"x","extra":{"a":[1]}},
      {"appid":440},
      {"appid":440,"name":"TF2 again","playtime_forever":5}]}})",
                                   1'750'000'000);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->games.size(), 4u);  // AppID 0 dropped, repeats kept for the merge
  // The count is the reported 7, not the number of entries listed.
  EXPECT_EQ(r->gameCount, 7u);
  // The blank name falls back to the AppID, the two-week playtime of 45 is capped at the total of
  // 30, and the negative last-played time becomes 0.
  EXPECT_EQ(r->games[0], (StoredGame{220, "App 220", 30, 30, 0, 1'750'000'000}));
  // The total of 150,000,000 minutes is capped at 100,000,000; unknown fields, even nested ones,
  // are skipped.
  EXPECT_EQ(r->games[1],
            (StoredGame{570, "Dota 2", 100'000'000, 10, 1'700'000'000, 1'750'000'000}));
  EXPECT_EQ(r->games[2], (StoredGame{440, "App 440", 0, 0, 0, 1'750'000'000}));
  EXPECT_EQ(r->games[3].name, "TF2 again");
}

TEST(OwnedGames, CountsAndEmptyAnswers) {
  auto empty = parse_owned_games(R"({"response":{}})", 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->games.empty());
  EXPECT_EQ(empty->gameCount, 0u);
  auto noList = parse_owned_games(R"({"response":{"game_count":50}})", 1);
  ASSERT_TRUE(noList);
  EXPECT_TRUE(noList->games.empty());
  EXPECT_EQ(noList->gameCount, 50u);
  // An object without "response" still counts as an empty library, whereas a "response" of the
  // wrong type is an error in the next test.
  auto noResponse = parse_owned_games(R"({})", 1);
  ASSERT_TRUE(noResponse);
  auto counted =
      parse_owned_games(R"({"response":{"game_count":0,"games":[{"appid":1},{"appid":2}]}})", 1);
  ASSERT_TRUE(counted);
  // A reported 0 gives way to the two games listed, while the 50 above stands without a list.
  EXPECT_EQ(counted->gameCount, 2u);
}

TEST(OwnedGames, MalformedAnswersAreGatewayErrors) {
  const AppError expected = AppError::steam_error("Steam 游戏库 返回格式异常，可能被网关拦截。");
  // Besides text that is not JSON, a single field of the wrong kind fails the whole answer: a
  // negative or quoted AppID, or a fractional count.
  for (const char* body :
       {"<html><body>Portal</body></html>", "", "[]", R"({"response":{"games":[{"appid":-1}]}})",
        R"({"response":{"games":[{"appid":"570"}]}})", R"({"response":{"game_count":1.5}})",
        R"({"response":[]})"}) {
    auto r = parse_owned_games(body, 1);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), expected) << body;
  }
  // The full message as the page shows it.
  EXPECT_EQ(expected.message(),
            "Steam 返回了异常的响应：Steam 游戏库 返回格式异常，可能被网关拦截。");
}

TEST(PlayerProfile, FirstPlayerWithFallbacks) {
  auto p = parse_player_profile(R"({"response":{"players":[
      {"steamid":"","personaname":"","avatarmedium":"https://a/m.jpg"},
      {"steamid":"2","personaname":"second"}]}})",
                                "76561198000000001");
  ASSERT_TRUE(p);
  // Only the first player is read. Its empty id falls back to the requested one, its empty name to
  // a fixed text, and the absent profile address to an empty string.
  EXPECT_EQ(*p, (PlayerProfile{"76561198000000001", "Steam 玩家", "https://a/m.jpg", ""}));
  auto q = parse_player_profile(
      R"({"response":{"players":[{"steamid":"765","personaname":" 名字 ","profileurl":"u"}]}})",
      "x");
  ASSERT_TRUE(q);
  // A name that is not blank is kept as sent, including its outer spaces.
  EXPECT_EQ(*q, (PlayerProfile{"765", " 名字 ", "", "u"}));

  // A well-formed answer without players means a private profile; only an unreadable body is a
  // gateway error.
  EXPECT_EQ(parse_player_profile(R"({"response":{"players":[]}})", "x").error(),
            AppError::private_profile());
  EXPECT_EQ(parse_player_profile(R"({"response":{}})", "x").error(), AppError::private_profile());
  EXPECT_EQ(parse_player_profile("<html>", "x").error(),
            AppError::steam_error("Steam 玩家资料 返回格式异常，可能被网关拦截。"));
}

TEST(ConnectionTest, JsonShape) {
  JsonWriter w;
  write_json(w, ConnectionTestResult{{"7", "n", "a", "p"}, 12});
  EXPECT_EQ(
      w.str(),
      R"({"profile":{"steamId":"7","personaName":"n","avatarUrl":"a","profileUrl":"p"},"gameCount":12})");
}

}  // namespace
}  // namespace kelvora
