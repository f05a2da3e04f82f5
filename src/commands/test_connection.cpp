/*
 * Tries credentials against Steam before they are saved, making the same two requests as
 * sync_library but leaving the store unchanged. The key is chosen in order: typed, stored plain,
 * stored sealed.
 */
#include "commands/test_connection.hpp"

#include "commands/api_key.hpp"
#include "store/normalize.hpp"

namespace kelvora {

Result<ConnectionTestResult> test_connection(CommandContext& ctx, const TestConnectionArgs& args) {
  AppState& state = ctx.state;
  // Trimmed as check_settings_input does, so the ID tested is the one that would be saved.
  const std::string steamId(trim_unicode(args.steamId));
  if (auto ok = check_steam_id(steamId); !ok) return std::unexpected(ok.error());

  std::string apiKey;
  std::string sealed;
  std::string proxy;
  {
    auto lock = state.lock_store();
    const PersistedSettings& s = lock->settings;
    const std::string_view typed = args.apiKey ? trim_unicode(*args.apiKey) : std::string_view{};
    apiKey = typed.empty() ? std::string(trim_unicode(s.apiKey)) : std::string(typed);
    // Filled only when neither a typed nor a plain stored key exists, so the test below on sealed
    // alone decides whether to unseal.
    if (apiKey.empty()) sealed = s.sealedApiKey;
    // The saved proxy is used; the arguments carry none.
    proxy = s.proxyUrl;
  }
  if (!sealed.empty()) {
    auto opened = open_sealed_api_key(state, sealed);
    if (!opened) return std::unexpected(std::move(opened.error()));
    apiKey = std::move(*opened);
  }
  if (auto ok = check_api_key(apiKey); !ok) return std::unexpected(ok.error());

  auto client = build_steam_client(state.pacers, state.clock, proxy, ctx.steam);
  if (!client) return std::unexpected(std::move(client.error()));
  auto profile = fetch_player_profile(*client, apiKey, steamId);
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto owned = fetch_owned_games(*client, apiKey, steamId);
  if (!owned) return std::unexpected(std::move(owned.error()));
  return ConnectionTestResult{std::move(*profile), owned->gameCount};
}

}  // namespace kelvora
