#pragma once

#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "steam/steam_client.hpp"
#include "steam/web_api.hpp"

namespace kelvora {

/// Arguments of test_connection: the Steam64ID and key typed in the settings panel.
struct TestConnectionArgs {
  std::string steamId;
  /// Null, missing or blank: the stored key is used.
  std::optional<std::string> apiKey;
};

/// Runs the player-summary and owned-games calls with credentials that are not saved yet
/// and reports the profile and the game count. Writes nothing. The store lock is held
/// only to copy the stored key and proxy setting.
Result<ConnectionTestResult> test_connection(CommandContext& ctx, const TestConnectionArgs& args);

}  // namespace kelvora
