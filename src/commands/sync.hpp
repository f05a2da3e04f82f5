#pragma once

#include <cstdint>
#include <vector>

#include "app/app_state.hpp"
#include "commands/bootstrap.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "steam/steam_client.hpp"
#include "steam/web_api.hpp"
#include "store/records.hpp"

namespace kelvora {

inline constexpr std::string_view kSyncSource = "steam-web-api";

/// Puts one playtime observation at `now` into a game's history: replaces the last point
/// when it lies on the same UTC day, else appends and keeps the newest 120.
void add_history_point(std::vector<HistoryPoint>& points, std::int64_t now, std::uint32_t minutes);

/// Replaces the library with `fetched` (AppID 0 and repeats left out, first-seen times
/// kept), drops metadata/prices/history of games that left, and adds today's history
/// point for every game. Overrides, settings, profile and sync are not touched.
void merge_library(PersistedStore& store, const std::vector<StoredGame>& fetched, std::int64_t now);

/// The sync_library command: stored credentials → player summary → owned games → merge,
/// profile, SyncMeta, save → bootstrap view. The store lock is released during requests.
Result<BootstrapPayload> sync_library(CommandContext& ctx);

}  // namespace kelvora
