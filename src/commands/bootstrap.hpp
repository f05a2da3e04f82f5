#pragma once

// The bootstrap view: the whole state as the page sees it, rebuilt from the store on
// every call and never stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "lib/json_writer.hpp"
#include "store/game_view.hpp"
#include "store/records.hpp"
#include "titles/title_library.hpp"
#include "titles/titles.hpp"

namespace kelvora {

struct AppState;

/// The settings without the API key.
struct SettingsView {
  std::string steamId;
  bool hasApiKey = false;
  /// A key is saved but cannot be opened now (its protecting key is out of reach).
  bool apiKeyUnavailable = false;
  std::string theme;
  std::string accent;
  double valueThreshold = 2.0;
  std::string proxyUrl;
  bool autoEnrich = true;
  std::optional<std::int64_t> lastSyncAt;

  bool operator==(const SettingsView&) const = default;
};

struct CacheStats {
  std::uint64_t gameCount = 0;
  std::uint64_t metadataCount = 0;
  std::uint64_t priceCount = 0;
  std::uint64_t historyPoints = 0;  // as stored, before the view's per-game cap
  std::uint64_t dataBytes = 0;

  bool operator==(const CacheStats&) const = default;
};

/// Where whole-library enrichment stands.
struct EnrichmentStatus {
  bool running = false;
  /// The last run was cut off (the process ended mid-run, or the store could not be
  /// reached), not finished or cancelled.
  bool interrupted = false;
  /// Games a run would fetch now.
  std::uint64_t remaining = 0;

  bool operator==(const EnrichmentStatus&) const = default;
};

struct BootstrapPayload {
  SettingsView settings;
  std::vector<GameView> games;
  RankingFilter rankingFilter;
  std::optional<PlayerProfile> profile;
  std::optional<SyncMeta> sync;
  TitleReport titles;
  TitleLibraryFile titleLibrary;
  CacheStats cacheStats;
  std::string dataPath;
  bool demoMode = false;
  std::string appVersion;
  EnrichmentStatus enrichment;
  /// Every game's history was left out on request (written only when true).
  bool historyOmitted = false;
  /// Every game's store description was left out on request (written only when true).
  bool descriptionsOmitted = false;

  bool operator==(const BootstrapPayload&) const = default;
};

/// True when the key, with Unicode white space trimmed at both ends, is not empty, or when a
/// saved key is kept unopened (sealedApiKey).
bool has_api_key(const PersistedSettings& settings);

/// Size of the file as the file system reports it; 0 when it cannot be read.
std::uint64_t data_file_bytes(const std::filesystem::path& path);

/// Path as display text (invalid characters become U+FFFD).
std::string path_display_text(const std::filesystem::path& path);

/// Everything build_bootstrap takes besides the store.
struct BootstrapInputs {
  std::string dataPath;  // display text
  bool demoMode = false;
  std::string appVersion;
  std::int64_t now = 0;  // generatedAt of the title report
  std::uint64_t dataBytes = 0;
  bool enrichmentRunning = false;
  /// What the views carry; a part left out is flagged (historyOmitted, descriptionsOmitted).
  GameViewParts parts = {};
};

/// Pure assembly of the view from the store and the inputs.
BootstrapPayload build_bootstrap(const PersistedStore& store, const BootstrapInputs& inputs);

/// The view of `store`: asks the file system for the data file's size and stamps the
/// report with `now`. Never fails.
BootstrapPayload build_bootstrap(const PersistedStore& store, const std::filesystem::path& dataPath,
                                 bool demoMode, std::string_view appVersion, std::int64_t now);

/// The view as one JSON object, every field in order, absent values as null.
void write_json(JsonWriter& w, const BootstrapPayload& payload);

/// How bootstrap_json lays out the games.
enum class GameLayout {
  Objects,  // an array of objects, as write_json
  Rows,     // {"columns": […], "rows": [[…], …]}, see append_compact_rows
};

/// Compact JSON text of the view.
std::string bootstrap_json(const BootstrapPayload& payload,
                           GameLayout layout = GameLayout::Objects);

/// The view of the real store (demo mode off) with the state's path, version and clock.
/// The caller must already hold the store lock and pass the locked store.
BootstrapPayload build_state_bootstrap(const AppState& state, const PersistedStore& store,
                                       GameViewParts parts = {});

struct BootstrapArgs {
  /// False leaves every game's history out (the page's first screen needs none of it and it
  /// is most of the bytes); null or missing counts as true.
  std::optional<bool> history;
  /// False leaves every game's store description out (only the details editor shows one,
  /// and asks get_descriptions); null or missing counts as true.
  std::optional<bool> descriptions;
  /// True answers the games as rows (GameLayout::Rows); null or missing counts as false.
  std::optional<bool> rows;
};

/// The `get_bootstrap` command: takes the store lock, builds the view, releases the lock.
Result<BootstrapPayload> get_bootstrap(CommandContext& ctx, const BootstrapArgs& args = {});

/// Histories of some games, as their views carry them.
struct GameHistories {
  std::vector<std::pair<std::uint32_t, std::vector<HistoryPoint>>> games;
};

struct HistoryArgs {
  std::vector<std::uint32_t> appIds;
};

/// Most games one `get_history` call may name: a screenful of cards is a few dozen.
inline constexpr std::size_t kMaxHistoryIds = 2000;

/// The `get_history` command: the view's history of every named game in the library, in
/// the order named, each once; games not in the library are left out.
Result<GameHistories> get_history(CommandContext& ctx, const HistoryArgs& args);

void write_json(JsonWriter& w, const GameHistories& histories);

/// Store descriptions of some games.
struct GameDescriptions {
  std::vector<std::pair<std::uint32_t, std::string>> games;
};

/// The `get_descriptions` command: the store description ("" when none) of every named game
/// in the library, in the order named, each once; games not in the library are left out.
/// Takes the same appIds as get_history, with the same limit.
Result<GameDescriptions> get_descriptions(CommandContext& ctx, const HistoryArgs& args);

void write_json(JsonWriter& w, const GameDescriptions& descriptions);

}  // namespace kelvora
