#pragma once

// The user's own edits of the library: the ranking filter, a game's purchase details,
// and clearing everything that came from Steam.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/bootstrap.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "store/records.hpp"

namespace kelvora {

/// Most AppIDs the filter keeps by hand.
inline constexpr std::size_t kMaxExcludedAppIds = 10'000;

/// `input` with its excluded AppIDs limited to owned games (0 and unknown ones dropped),
/// ascending, without repeats, at most kMaxExcludedAppIds.
RankingFilter sanitize_ranking_filter(const RankingFilter& input,
                                      const std::vector<StoredGame>& games);

/// save_ranking_filter: replaces the store's filter with the sanitised input.
Result<BootstrapPayload> save_ranking_filter(CommandContext& ctx, const RankingFilter& input);

/// Arguments of update_game_details.
struct GameDetailsArgs {
  std::uint32_t appId = 0;
  std::optional<double> purchasePrice;
  std::optional<std::string> purchaseDate;
};

/// The override the arguments ask for (both fields empty = remove it). INVALID_INPUT
/// "AppID 无效。", "入手价必须是 0 到 1,000,000 之间的数字。",
/// "购买日期格式应为 YYYY-MM-DD。" or, for a date after today, "购买日期不能晚于今天。".
/// "Today" is the latest calendar date anywhere on Earth at `now` (Unix seconds): the
/// user's own date is never refused, whatever their time zone.
Result<GameOverride> check_game_details(const GameDetailsArgs& args, std::int64_t now);

/// update_game_details: NOT_FOUND when the AppID is not in the library.
Result<BootstrapPayload> update_game_details(CommandContext& ctx, const GameDetailsArgs& args);

/// Empties the library and everything fetched from Steam (metadata, prices, history,
/// hand-excluded AppIDs, profile, sync record); keeps settings, key, overrides, the two
/// filter switches, creation time and version.
void clear_steam_data(PersistedStore& store);

/// clear_cache: clear_steam_data, save, view.
Result<BootstrapPayload> clear_cache(CommandContext& ctx);

}  // namespace kelvora
