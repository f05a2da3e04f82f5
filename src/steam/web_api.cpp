/*
 * Builds the two Steam Web API requests, sends them through fetch_bytes and turns the JSON answers
 * into the store's records. Each fetch function chains a URL builder, the paced GET and a parser,
 * and passes a failure of either step up as its own error. The parsers fill raw structs first and
 * convert them afterwards, which is where missing or odd values get their fallbacks. The
 * credential checks stand apart: neither the builders nor the fetch functions call them, so a
 * caller that wants them must run them beforehand.
 */
#include "steam/web_api.hpp"

#include <algorithm>
#include <optional>

#include "lib/json_reader.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

// The services' own records; every field may be missing.
struct OwnedGameRaw {
  // 0 doubles as "no id given"; parse_owned_games skips such an entry.
  std::uint32_t appid = 0;
  std::string name;
  std::uint32_t playtime_forever = 0;
  std::optional<std::uint32_t> playtime_2weeks;
  std::int64_t rtime_last_played = 0;
};

// A game_count of 0 covers both a missing and a zero count; parse_owned_games then counts the
// games itself.
struct OwnedInner {
  std::uint32_t game_count = 0;
  std::vector<OwnedGameRaw> games;
};

struct PlayerRaw {
  std::string steamid;
  std::string personaname;
  std::string avatarmedium;
  std::string profileurl;
};

// The keys are the service's spelling. As the reads are optional, a mistyped key would not fail
// but quietly leave the default.
void read_json(json::ValueReader& v, OwnedGameRaw& g) {
  v.object([&](json::ObjectReader& o) {
    o.optional("appid", g.appid);
    o.optional("name", g.name);
    o.optional("playtime_forever", g.playtime_forever);
    o.optional("playtime_2weeks", g.playtime_2weeks);
    o.optional("rtime_last_played", g.rtime_last_played);
  });
}

void read_json(json::ValueReader& v, OwnedInner& r) {
  v.object([&](json::ObjectReader& o) {
    o.optional("game_count", r.game_count);
    o.optional("games", r.games);
  });
}

void read_json(json::ValueReader& v, PlayerRaw& p) {
  v.object([&](json::ObjectReader& o) {
    o.optional("steamid", p.steamid);
    o.optional("personaname", p.personaname);
    o.optional("avatarmedium", p.avatarmedium);
    o.optional("profileurl", p.profileurl);
  });
}

// Shared by both parsers for every read failure; the reader's own error detail is dropped and only
// the label tells the calls apart.
AppError format_error(std::string_view label) {
  return AppError::steam_error(std::string(label) + " 返回格式异常，可能被网关拦截。");
}

// Plain comparisons, independent of the locale. Bytes of multi-byte characters simply fail, while
// std::isdigit is undefined for negative char values.
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The size counts bytes, so one stray space makes 18 and fails. The prefix named in the message is
// a hint and is not tested.
Result<void> check_steam_id(std::string_view steamId) {
  if (steamId.empty()) return std::unexpected(AppError::invalid_settings("请填写 Steam64ID。"));
  if (steamId.size() == 17 && std::all_of(steamId.begin(), steamId.end(), is_ascii_digit)) {
    return {};
  }
  return std::unexpected(
      AppError::invalid_settings("Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。"));
}

Result<void> check_api_key(std::string_view apiKey) {
  if (apiKey.empty()) return std::unexpected(AppError::missing_api_key());
  if (apiKey.size() == 32 && std::all_of(apiKey.begin(), apiKey.end(), is_hex_digit)) return {};
  return std::unexpected(
      AppError::invalid_settings("Steam Web API Key 应为 32 位十六进制字符串。"));
}

// The profile is spelled out here with the same keys as the codec's PlayerProfile writer, so a new
// profile field has to be added in both places.
void write_json(JsonWriter& w, const ConnectionTestResult& r) {
  w.begin_object();
  w.key("profile");
  w.begin_object();
  w.member("steamId", r.profile.steamId);
  w.member("personaName", r.profile.personaName);
  w.member("avatarUrl", r.profile.avatarUrl);
  w.member("profileUrl", r.profile.profileUrl);
  w.end_object();
  w.member("gameCount", r.gameCount);
  w.end_object();
}

// Works byte by byte on the UTF-8 text: "a b&é" becomes "a+b%26%C3%A9".
std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // Where char is signed, byte 0xC3 would be negative and index outside kHex. As unsigned, 0xC3
    // >> 4 is 12 ('C') and 0xC3 & 0xF is 3 ('3').
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Both values are encoded so that a '&' or '=' in them cannot start another parameter. The result
// contains the API key, so treat it like the key itself.
std::string owned_games_url(const SteamEndpoints& e, std::string_view apiKey,
                            std::string_view steamId) {
  return e.webApiBase + "/IPlayerService/GetOwnedGames/v1/?key=" + form_encode(apiKey) +
         "&steamid=" + form_encode(steamId) +
         "&include_appinfo=1&include_played_free_games=1&format=json";
}

std::string player_summary_url(const SteamEndpoints& e, std::string_view apiKey,
                               std::string_view steamId) {
  return e.webApiBase + "/ISteamUser/GetPlayerSummaries/v2/?key=" + form_encode(apiKey) +
         "&steamids=" + form_encode(steamId) + "&format=json";
}

Result<OwnedGamesResult> parse_owned_games(std::string_view body, std::int64_t now) {
  OwnedInner inner;
  // An object without "response" leaves inner at its defaults, so {} yields an empty library with
  // count 0, not a format error.
  auto read = json::read_document(body, [&](json::ValueReader& root) {
    root.object([&](json::ObjectReader& o) { o.optional("response", inner); });
  });
  if (!read) return std::unexpected(format_error(kOwnedGamesLabel));

  OwnedGamesResult result;
  result.games.reserve(inner.games.size());
  for (OwnedGameRaw& raw : inner.games) {
    if (raw.appid == 0) continue;
    StoredGame g;
    g.appId = raw.appid;
    // Trimming serves only this test: a name of blanks becomes, for example, "App 570", while
    // other names keep their outer spaces.
    if (trim_unicode(raw.name).empty()) {
      g.name = "App " + std::to_string(raw.appid);
    } else {
      g.name = std::move(raw.name);
    }
    // The two-week figure below is limited by the total: 120 recent minutes against a total of 90
    // are stored as 90, and a missing figure as 0.
    g.playtimeMinutes = std::min(raw.playtime_forever, kMaxPlaytimeMinutes);
    // Compared with the uncapped total, as the service sent it.
    g.playtime2weeksMinutes =
        raw.playtime_2weeks ? std::min(*raw.playtime_2weeks, raw.playtime_forever) : 0;
    g.lastPlayed = raw.rtime_last_played > 0 ? raw.rtime_last_played : 0;
    g.firstSeenAt = now;
    result.games.push_back(std::move(g));
  }
  // The service's count wins even when entries were dropped: 250 reported with 248 kept stays 250.
  result.gameCount =
      inner.game_count != 0 ? inner.game_count : static_cast<std::uint32_t>(result.games.size());
  return result;
}

Result<PlayerProfile> parse_player_profile(std::string_view body, std::string_view steamId) {
  std::vector<PlayerRaw> players;
  auto read = json::read_document(body, [&](json::ValueReader& root) {
    root.object([&](json::ObjectReader& o) {
      o.field("response", false, [&](json::ValueReader& r) {
        r.object([&](json::ObjectReader& ro) { ro.optional("players", players); });
      });
    });
  });
  if (!read) return std::unexpected(format_error(kPlayerProfileLabel));
  // A missing and an empty player list both end here. The test must precede front(), which is
  // undefined on an empty vector.
  if (players.empty()) return std::unexpected(AppError::private_profile());
  PlayerRaw& p = players.front();
  PlayerProfile profile;
  // Falls back to the id that was asked for, so the profile still carries one when the answer
  // leaves it out.
  profile.steamId = p.steamid.empty() ? std::string(steamId) : std::move(p.steamid);
  profile.personaName =
      trim_unicode(p.personaname).empty() ? "Steam 玩家" : std::move(p.personaname);
  profile.avatarUrl = std::move(p.avatarmedium);
  profile.profileUrl = std::move(p.profileurl);
  return profile;
}

// Blocks for pacing and retries inside fetch_bytes, so the store lock must not be held. The clock
// is read after the body has arrived, which makes firstSeenAt the time of the answer, not of the
// request.
Result<OwnedGamesResult> fetch_owned_games(SteamClient& client, std::string_view apiKey,
                                           std::string_view steamId) {
  auto body = fetch_bytes(client, owned_games_url(client.endpoints(), apiKey, steamId),
                          kOwnedGamesLabel, ServiceKind::WebApi);
  if (!body) return std::unexpected(std::move(body.error()));
  return parse_owned_games(*body, client.clock().now_unix());
}

Result<PlayerProfile> fetch_player_profile(SteamClient& client, std::string_view apiKey,
                                           std::string_view steamId) {
  auto body = fetch_bytes(client, player_summary_url(client.endpoints(), apiKey, steamId),
                          kPlayerProfileLabel, ServiceKind::WebApi);
  if (!body) return std::unexpected(std::move(body.error()));
  return parse_player_profile(*body, steamId);
}

}  // namespace kelvora
