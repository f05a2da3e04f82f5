#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "lib/event_sink.hpp"
#include "lib/json_writer.hpp"
#include "steam/steam_client.hpp"
#include "store/game_view.hpp"
#include "store/records.hpp"
#include "titles/titles.hpp"

namespace kelvora {

inline constexpr std::string_view kEnrichProgressEvent = "enrich-progress";
inline constexpr std::size_t kEnrichBatchLimit = 30;
inline constexpr std::int64_t kMetadataFreshSeconds = 2'592'000;  // 30 days
inline constexpr std::int64_t kPriceFreshSeconds = 21'600;        // 6 hours
inline constexpr std::size_t kEnrichErrorTexts = 8;

/// Arguments of enrich_games.
struct EnrichArgs {
  std::vector<std::uint32_t> appIds;
  /// Null or missing counts as false.
  std::optional<bool> force;
};

/// Payload of "enrich-progress" after each AppID of the batch (or of the library run).
struct EnrichProgress {
  std::uint64_t done = 0;  // 1-based position in the batch
  std::uint64_t total = 0;
  std::uint32_t appId = 0;
  std::string name;
  bool ok = true;
  /// Library runs only: the estimated seconds left.
  std::optional<std::uint64_t> etaSeconds;
};
void write_json(JsonWriter& w, const EnrichProgress& p);

/// Result of enrich_games.
struct EnrichResult {
  std::uint64_t updated = 0;    // games whose details were fetched and stored
  std::uint64_t failed = 0;     // games whose fetch or reading failed
  std::vector<GameView> games;  // the whole library after the run
  TitleReport titles;
  double coverage = 0.0;            // share of the library with metadata content, 3 decimals
  std::vector<std::string> errors;  // "<name>: <message>", batch order, at most 8
};

/// AppIDs in order without 0 and repeats. Errors: INVALID_INPUT "没有可补全的游戏。" when
/// nothing is left, "单次最多补全 30 款游戏，请分批执行。" when more than 30 are left.
Result<std::vector<std::uint32_t>> enrich_batch(const std::vector<std::uint32_t>& appIds);

/// Genres or categories not empty, or a non-empty short description.
bool metadata_has_content(const AppMetadata& m);

/// Share of library games whose metadata holds content, rounded to 3 decimals; 0 when empty.
double metadata_coverage(const PersistedStore& store);

/// The enrich_games command: fetches store details of each batch game that is not fresh,
/// saving and emitting "enrich-progress" after each; returns the refreshed views. A game
/// that left the library while its answer was on the way gets nothing written. When three
/// games in a row cannot reach the store (no connection, or no answer in time), the batch
/// stops with the last one's NETWORK or TIMEOUT error; those games get no event, and the
/// games stored before stay stored.
Result<EnrichResult> enrich_games(CommandContext& ctx, const EnrichArgs& args);

void write_json(JsonWriter& w, const EnrichResult& r);

/// Arguments of enrich_library.
struct EnrichLibraryArgs {
  /// Also fetch games the store could not complete lately. Null or missing: false.
  std::optional<bool> force;
};

/// Result of enrich_library: the enrich_games result, then how the run ended.
struct EnrichLibraryResult {
  EnrichResult run;
  bool cancelled = false;
  std::uint64_t remaining = 0;  // games still due that the run did not finish
};

/// The enrich_library command: every game that lacks store data, in library order, one at
/// a time, until none is left, the run is cancelled or a write fails. Each stored game is
/// one journal record; the data file is written whole at the end. A game the store cannot
/// complete is remembered and skipped for a while; network trouble and rate limiting are
/// retried later in the run (twice at most). A game that left the library meanwhile gets
/// nothing written. Errors: INVALID_INPUT when a run is going; the NETWORK or TIMEOUT
/// error of the last request when three games in a row could not reach the store — the
/// run then stops, those games stay due and unreported, and the run stays marked as
/// interrupted so that it can be continued.
Result<EnrichLibraryResult> enrich_library(CommandContext& ctx, const EnrichLibraryArgs& args);
void write_json(JsonWriter& w, const EnrichLibraryResult& r);

/// The cancel_enrichment command: asks a running enrich_library to stop after the game in
/// flight. True when one was running.
bool cancel_enrichment(AppState& state);

/// Folds the journal into the data file when it has grown past `max(8 MiB, half the data
/// file)`, so replaying it at start-up stays quick. Call with the store lock held.
Result<void> fold_journal_if_large(AppState& state, PersistedStore& store);

}  // namespace kelvora
