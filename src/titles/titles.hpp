#pragma once

// The user's titles: category minutes and shares over the played games, the library-wide
// traits (broad taste, untouched games, short sessions), the chosen titles and a summary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_writer.hpp"
#include "store/game_view.hpp"
#include "titles/title_library.hpp"

namespace kelvora {

struct TitleCard {
  std::string id;
  std::string category;
  std::string categoryLabel;  // "" when the library lacks the category
  std::string accent;
  std::string name;
  std::string description;
  std::uint32_t minutes = 0;
  double share = 0.0;

  bool operator==(const TitleCard&) const = default;
};

struct CategoryShare {
  std::string id;
  std::string label;
  std::string accent;
  std::uint32_t minutes = 0;
  double share = 0.0;

  bool operator==(const CategoryShare&) const = default;
};

struct TitleStatus {
  std::string id;
  std::string category;
  std::string categoryLabel;
  std::string accent;
  std::string name;
  std::string description;
  std::uint32_t tier = 1;
  bool unlocked = false;
  bool active = false;
  std::uint32_t minutes = 0;
  double share = 0.0;

  bool operator==(const TitleStatus&) const = default;
};

struct TitleReport {
  std::optional<TitleCard> primary;
  std::vector<TitleCard> secondary;       // at most two
  std::vector<CategoryShare> categories;  // most minutes first; ties in library order
  std::vector<TitleStatus> allTitles;     // library order
  double coverage = 0.0;
  double zeroRatio = 0.0;
  std::uint64_t zeroGames = 0;
  std::uint64_t playedGames = 0;
  std::uint64_t totalMinutes = 0;
  std::string summary;
  std::int64_t generatedAt = 0;

  bool operator==(const TitleReport&) const = default;
};

/// The report over `games` (store order) with the embedded library; `now` becomes
/// generatedAt.
TitleReport compute_titles(const std::vector<GameView>& games, std::int64_t now);
/// Same, stamped with the current wall-clock time.
TitleReport compute_titles(const std::vector<GameView>& games);
/// Same with a given library (tests, tools).
TitleReport compute_titles(const std::vector<GameView>& games, const TitleLibraryFile& library,
                           std::int64_t now);

/// Tier for a category's minutes `v` and dust ratio `w`, then the first title of that
/// category and tier in library order; else the category's first title; else none.
const TitleDef* pick_title(const TitleLibraryFile& library, std::string_view category, double v,
                           double w);
/// A card for `title` with the given minutes and share (share rounded to 3 decimals).
TitleCard build_title_card(const TitleLibraryFile& library, const TitleDef& title,
                           std::uint32_t minutes, double share);
/// The share entry of a category, or none when the library lacks it or m < 0.5.
std::optional<CategoryShare> build_category_share(const TitleLibraryFile& library,
                                                  std::string_view id, double m,
                                                  std::uint64_t totalMinutes);

/// round(x × 1000) / 1000, half away from zero.
double round3(double x);
/// Whole number with "," between groups of three digits ("3,629").
std::string group_thousands(std::uint64_t n);
/// Nearest whole number of x, an exact half going to the even neighbour, as text.
std::string whole_percent_text(double x);

void write_json(JsonWriter& w, const TitleCard& card);
void write_json(JsonWriter& w, const CategoryShare& share);
void write_json(JsonWriter& w, const TitleStatus& status);
void write_json(JsonWriter& w, const TitleReport& report);

}  // namespace kelvora
