/*
 * Refreshes the stored library from Steam in three phases: copy credentials under the store lock,
 * make the requests with it released, then take it again to merge, save and build the view. Every
 * check and request comes before the second lock, so a failure there leaves the store as it was. A
 * failed save is different: the error is returned, but the merged data stays in memory.
 */
#include "commands/sync.hpp"

#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "commands/api_key.hpp"
#include "store/normalize.hpp"
#include "store/persistence.hpp"

namespace kelvora {

namespace {

constexpr std::int64_t kDaySeconds = 86'400;

// The UTC day number; rounds down for times before 1970 too.
std::int64_t utc_day(std::int64_t ts) {
  // Integer division truncates toward zero, so -1 / 86400 gives 0. The negative remainder steps it
  // down to -1, keeping the last second of 1969 apart from day 0.
  std::int64_t d = ts / kDaySeconds;
  if (ts % kDaySeconds < 0) --d;
  return d;
}

template <class Map>
void keep_keys(Map& map, const std::unordered_set<std::string>& keys) {
  for (auto it = map.begin(); it != map.end();) {
    if (keys.contains(it->first)) {
      ++it;
    } else {
      // erase returns the next valid iterator; incrementing the erased one would be undefined.
      it = map.erase(it);
    }
  }
}

}  // namespace

void add_history_point(std::vector<HistoryPoint>& points, std::int64_t now, std::uint32_t minutes) {
  // Only the last point is compared, so points must be added in time order for one per day to
  // hold.
  if (!points.empty() && utc_day(points.back().ts) == utc_day(now)) {
    points.back() = HistoryPoint{now, minutes};
    return;
  }
  points.push_back(HistoryPoint{now, minutes});
  if (points.size() > kMaxHistoryPoints) {
    points.erase(points.begin(),
                 points.begin() + static_cast<std::ptrdiff_t>(points.size() - kMaxHistoryPoints));
  }
}

void merge_library(PersistedStore& store, const std::vector<StoredGame>& fetched,
                   std::int64_t now) {
  // Must be built before store.games is replaced below, as the old list is the source of the
  // first-seen times.
  std::unordered_map<std::uint32_t, std::int64_t> firstSeen;
  firstSeen.reserve(store.games.size());
  for (const StoredGame& g : store.games) firstSeen.emplace(g.appId, g.firstSeenAt);

  std::vector<StoredGame> games;
  games.reserve(fetched.size());
  std::unordered_set<std::string> keys;
  keys.reserve(fetched.size());
  for (const StoredGame& f : fetched) {
    if (f.appId == 0) continue;
    if (!keys.insert(app_key(f.appId)).second) continue;  // the first entry stays
    StoredGame g = f;
    if (auto it = firstSeen.find(g.appId); it != firstSeen.end()) g.firstSeenAt = it->second;
    // Covers games new to the store as well as stored entries without a usable time.
    if (g.firstSeenAt < 1) g.firstSeenAt = now;
    games.push_back(std::move(g));
  }
  store.games = std::move(games);

  // Side records of games that left the library go; purchase details stay.
  keep_keys(store.metadata, keys);
  keep_keys(store.prices, keys);
  keep_keys(store.history, keys);

  for (const StoredGame& g : store.games) {
    // operator[] creates the history of a game seen for the first time.
    add_history_point(store.history[app_key(g.appId)], now, g.playtimeMinutes);
  }
}

Result<BootstrapPayload> sync_library(CommandContext& ctx) {
  AppState& state = ctx.state;
  std::string steamId;
  std::string apiKey;
  std::string sealed;
  std::string proxy;
  {
    auto lock = state.lock_store();
    steamId = lock->settings.steamId;
    apiKey = lock->settings.apiKey;
    sealed = lock->settings.sealedApiKey;
    proxy = lock->settings.proxyUrl;
  }
  if (auto ok = check_steam_id(steamId); !ok) return std::unexpected(ok.error());
  if (apiKey.empty() && !sealed.empty()) {
    auto opened = open_sealed_api_key(state, sealed);
    if (!opened) return std::unexpected(std::move(opened.error()));
    apiKey = std::move(*opened);
  }
  if (auto ok = check_api_key(apiKey); !ok) return std::unexpected(ok.error());

  const auto start = std::chrono::steady_clock::now();
  auto client = build_steam_client(state.pacers, state.clock, proxy, ctx.steam);
  if (!client) return std::unexpected(std::move(client.error()));
  auto profile = fetch_player_profile(*client, apiKey, steamId);
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto owned = fetch_owned_games(*client, apiKey, steamId);
  if (!owned) return std::unexpected(std::move(owned.error()));
  // Merging an empty list would wipe the library along with its metadata, prices and history, so
  // it is reported as a private profile instead.
  if (owned->games.empty()) return std::unexpected(AppError::private_profile());

  const Clock& clock = *state.clock;
  const std::int64_t now = clock.now_unix();
  auto lock = state.lock_store();
  PersistedStore& store = lock.store();
  merge_library(store, owned->games, now);
  store.profile = std::move(*profile);
  SyncMeta meta;
  meta.syncedAt = clock.now_unix();
  meta.gameCount = owned->gameCount;
  meta.source = std::string(kSyncSource);
  // Measured on the steady clock, so wall-clock adjustments cannot distort it. It covers the
  // requests, the wait for the lock and the merge, but not the save.
  meta.durationMs =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  store.sync = std::move(meta);
  if (auto saved = save_store(state.dataPath, store, clock, *state.secrets); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return build_state_bootstrap(state, store);
}

}  // namespace kelvora
