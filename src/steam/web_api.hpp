#pragma once

// The two Steam Web API calls (owned games, player summary) and the credential checks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.hpp"
#include "lib/json_writer.hpp"
#include "steam/steam_client.hpp"
#include "store/records.hpp"

namespace kelvora {

inline constexpr std::string_view kOwnedGamesLabel = "Steam 游戏库";
inline constexpr std::string_view kPlayerProfileLabel = "Steam 玩家资料";

/// Accepts exactly 17 ASCII digits. Errors (INVALID_SETTINGS): "请填写 Steam64ID。" when
/// empty, "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。" otherwise. Trim first.
Result<void> check_steam_id(std::string_view steamId);

/// Accepts exactly 32 hexadecimal digits (either case). Empty → MISSING_API_KEY; else
/// INVALID_SETTINGS "Steam Web API Key 应为 32 位十六进制字符串。". Trim first.
Result<void> check_api_key(std::string_view apiKey);

/// The converted owned-games answer.
struct OwnedGamesResult {
  std::vector<StoredGame> games;  // in the service's order, AppID 0 dropped, repeats kept
  std::uint32_t gameCount = 0;    // the service's count, or games.size() when it gave 0
};

/// Result of the test_connection command.
struct ConnectionTestResult {
  PlayerProfile profile;
  std::uint32_t gameCount = 0;
};
/// {"profile":{steamId,personaName,avatarUrl,profileUrl},"gameCount":n}
void write_json(JsonWriter& w, const ConnectionTestResult& r);

/// Addresses with their form-encoded queries.
std::string owned_games_url(const SteamEndpoints& e, std::string_view apiKey,
                            std::string_view steamId);
std::string player_summary_url(const SteamEndpoints& e, std::string_view apiKey,
                               std::string_view steamId);

/// Reads an owned-games body; `now` becomes every game's firstSeenAt. Error: STEAM_ERROR
/// "Steam 游戏库 返回格式异常，可能被网关拦截。".
Result<OwnedGamesResult> parse_owned_games(std::string_view body, std::int64_t now);
/// Reads a player-summary body. Errors: STEAM_ERROR (format), PRIVATE_PROFILE (no player).
Result<PlayerProfile> parse_player_profile(std::string_view body, std::string_view steamId);

Result<OwnedGamesResult> fetch_owned_games(SteamClient& client, std::string_view apiKey,
                                           std::string_view steamId);
Result<PlayerProfile> fetch_player_profile(SteamClient& client, std::string_view apiKey,
                                           std::string_view steamId);

/// application/x-www-form-urlencoded form of one value.
std::string form_encode(std::string_view value);

}  // namespace kelvora
