#pragma once

// One owned game as the page, the value model and the title engine see it: the library
// entry joined with its store details, purchase details, current price and history.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_writer.hpp"
#include "store/records.hpp"

namespace kelvora {

struct GameView {
  std::uint32_t appId = 0;
  std::string name;
  std::optional<std::string> localizedName;  // set only when the store gave one
  std::uint32_t playtimeMinutes = 0;
  std::uint32_t playtime2weeksMinutes = 0;
  std::int64_t lastPlayed = 0;  // 0 = never played
  std::int64_t firstSeenAt = 0;
  std::string imageUrl;
  std::optional<double> purchasePrice;  // only finite values
  std::optional<std::string> purchaseDate;
  std::optional<PriceSnapshot> currentPrice;
  std::vector<std::string> genres;
  std::vector<std::string> categories;
  std::string shortDescription;
  std::string releaseDate;
  std::vector<std::string> developers;
  std::vector<std::string> publishers;
  std::optional<std::int64_t> metadataUpdatedAt;  // set only for a fetch time > 0
  std::vector<HistoryPoint> history;              // ascending by ts, at most 60
  bool isFree = false;

  bool operator==(const GameView&) const = default;
};

/// Public host of the store's game pictures.
inline constexpr std::string_view kImageCdnBase = "https://cdn.cloudflare.steamstatic.com";
/// History points a view carries per game (the newest ones).
inline constexpr std::size_t kViewHistoryPoints = 60;

/// Portrait cover address of a game (built whether or not the picture exists).
std::string cover_image_url(std::uint32_t appId);

/// The history a view carries: the newest kViewHistoryPoints points, ascending by ts.
std::vector<HistoryPoint> view_history(const std::vector<HistoryPoint>& points);

/// The heavy parts of a view a caller may go without.
struct GameViewParts {
  bool history = true;       // false: every view's history empty
  bool descriptions = true;  // false: every view's shortDescription empty
};

/// One view per game of the library, in library order. Reads the store only; the caller
/// holds the store lock.
std::vector<GameView> build_game_views(const PersistedStore& store, GameViewParts parts = {});

/// Writes the view as one JSON object, every field present (absent values as null).
void write_json(JsonWriter& w, const GameView& view);
/// A list of views as a JSON array.
void write_json(JsonWriter& w, const std::vector<GameView>& views);
/// Appends the same array as compact JSON text straight to `out` (the fast path for the
/// bootstrap view, whose size is mostly the games).
void append_compact_json(std::string& out, const std::vector<GameView>& views);

/// The view's members in the order write_json writes them.
inline constexpr std::array<std::string_view, 20> kGameViewColumns = {
    "appId",        "name",        "localizedName",     "playtimeMinutes",  "playtime2weeksMinutes",
    "lastPlayed",   "firstSeenAt", "imageUrl",          "purchasePrice",    "purchaseDate",
    "currentPrice", "genres",      "categories",        "shortDescription", "releaseDate",
    "developers",   "publishers",  "metadataUpdatedAt", "history",          "isFree"};

/// The same views packed for a big library's first answer (2.6 MB for 10,000 games whose
/// objects take 8.6 MB):
///   {"columns": kGameViewColumns, "rows": [[…], …], "texts": [...], "cover": [a, b]}
/// Each row holds a view's values in column order, as write_json writes them, except:
/// - genres, categories, developers, publishers: indices into "texts";
/// - currentPrice: [finalPrice, initialPrice, discountPercent, currency, fetchedAt];
/// - imageUrl: null when it is cover_image_url(appId), which is a + appId + b.
void append_compact_rows(std::string& out, const std::vector<GameView>& views);

}  // namespace kelvora
