#pragma once

// The records of the data file. Field names mirror the JSON keys; declaration order is
// the order in which the keys are written. Member defaults are the values a missing
// optional key takes when reading (see fresh_store() for a brand-new store).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

struct PersistedSettings {
  std::string steamId;
  /// The plain key in memory; protected only inside the data file.
  std::string apiKey;
  std::string theme = "system";
  std::string accent = "violet";
  double valueThreshold = 2.0;
  std::string proxyUrl;
  bool autoEnrich = true;

  /// Not a JSON key of its own: the stored "apiKey" text, kept exactly as read, when it is
  /// protected data whose key was unavailable at load (apiKey is then empty). It is written
  /// back unchanged until the user sets or clears the key.
  std::string sealedApiKey;

  bool operator==(const PersistedSettings&) const = default;
};

struct StoredGame {
  std::uint32_t appId = 0;
  std::string name;
  std::uint32_t playtimeMinutes = 0;
  std::uint32_t playtime2weeksMinutes = 0;
  std::int64_t lastPlayed = 0;  // 0 = never played
  std::int64_t firstSeenAt = 0;

  bool operator==(const StoredGame&) const = default;
};

struct AppMetadata {
  std::vector<std::string> genres;
  std::vector<std::string> categories;
  std::string shortDescription;
  std::string releaseDate;
  std::vector<std::string> developers;
  std::vector<std::string> publishers;
  bool isFree = false;
  std::int64_t fetchedAt = 0;  // 0 = unknown
  /// The store's Simplified Chinese name; empty when it gave none (and in older files).
  std::string localizedName;

  bool operator==(const AppMetadata&) const = default;
};

struct GameOverride {
  std::optional<double> purchasePrice;      // yuan
  std::optional<std::string> purchaseDate;  // "YYYY-MM-DD"

  bool operator==(const GameOverride&) const = default;
};

struct PriceSnapshot {
  double finalPrice = 0.0;
  double initialPrice = 0.0;
  std::uint32_t discountPercent = 0;
  std::string currency;
  std::int64_t fetchedAt = 0;

  bool operator==(const PriceSnapshot&) const = default;
};

struct HistoryPoint {
  std::int64_t ts = 0;
  std::uint32_t minutes = 0;

  bool operator==(const HistoryPoint&) const = default;
};

struct RankingFilter {
  bool excludeFreeGames = true;
  bool excludeNeverPlayed = false;
  std::vector<std::uint32_t> excludedAppIds;

  bool operator==(const RankingFilter&) const = default;
};

struct PlayerProfile {
  std::string steamId;
  std::string personaName;
  std::string avatarUrl;
  std::string profileUrl;

  bool operator==(const PlayerProfile&) const = default;
};

struct SyncMeta {
  std::int64_t syncedAt = 0;
  std::uint32_t gameCount = 0;
  std::string source;  // "steam-web-api" or "demo"
  std::uint64_t durationMs = 0;

  bool operator==(const SyncMeta&) const = default;
};

/// How the last store fetch of a game ended when it could not complete the game's store
/// data, so that whole-library runs leave it alone for a while.
struct EnrichAttempt {
  std::int64_t at = 0;  // when it was tried
  /// "not-available" (no store data in this region), "no-content" (an answer without
  /// genres or categories) or "no-price" (metadata, but the store sells it for no price).
  std::string outcome;

  bool operator==(const EnrichAttempt&) const = default;
};

/// A whole-library enrichment run that has started and not yet ended; still present
/// after a restart when the run was cut off.
struct EnrichmentRun {
  std::int64_t startedAt = 0;

  bool operator==(const EnrichmentRun&) const = default;
};

/// Maps keyed by the AppID as decimal text ("1245620"); see app_key().
template <class T>
using AppMap = std::map<std::string, T>;

struct PersistedStore {
  std::uint32_t version = 0;
  PersistedSettings settings;
  std::vector<StoredGame> games;
  AppMap<AppMetadata> metadata;
  AppMap<GameOverride> overrides;
  AppMap<PriceSnapshot> prices;
  AppMap<std::vector<HistoryPoint>> history;
  RankingFilter rankingFilter;
  std::optional<PlayerProfile> profile;
  std::optional<SyncMeta> sync;
  std::int64_t createdAt = 0;
  /// Written only when not empty, so files of older versions read and write as before.
  AppMap<EnrichAttempt> enrichAttempts;
  std::optional<EnrichmentRun> enrichmentRun;

  bool operator==(const PersistedStore&) const = default;
};

/// The map key of an AppID: its decimal text.
inline std::string app_key(std::uint32_t appId) {
  return std::to_string(appId);
}

/// A brand-new store: version 1, default settings and filter, nothing else, created `now`.
inline PersistedStore fresh_store(std::int64_t now) {
  PersistedStore s;
  s.version = 1;
  s.createdAt = now;
  return s;
}

}  // namespace kelvora
