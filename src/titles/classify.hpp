#pragma once

// Decides which keyword categories one game belongs to, from its store texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/game_view.hpp"

namespace kelvora {

/// The eighteen keyword categories, in rule order.
enum class Category : std::uint8_t {
  Indie,
  Racing,
  Multiplayer,
  Rts,
  Aaa,
  Soulslike,
  Farming,
  Sandbox,
  Horror,
  CardRoguelike,
  Fighting,
  Idle,
  Fps,
  Rhythm,
  Puzzle,
  Anime,
  Galgame,
  Retro,
};
inline constexpr std::size_t kCategoryCount = 18;

/// Library id of a category ("card_roguelike").
std::string_view category_id(Category c);

/// Bit (1 << c) per category a game belongs to.
using CategoryMask = std::uint32_t;

/// The categories of a game as a bit set (see classify_game).
CategoryMask classify_mask(const GameView& game);

/// The same decision made the plain way: the seven texts built one by one and every
/// list entry searched on its own. Slow; kept as the reference the fast path is tested
/// against.
CategoryMask classify_mask_reference(const GameView& game);

/// Category ids of a game, in rule order, each once; empty for excluded software.
std::vector<std::string> classify_game(const GameView& game);

/// Full Unicode lower-casing of UTF-8 text (bytes that are not UTF-8 are kept as they are).
std::string lower_text(std::string_view text);
/// Appends lower_text(text) to out.
void append_lower(std::string& out, std::string_view text);

/// True when `word` is one whole piece of `text` split at every character that is
/// neither a letter nor a digit (Unicode Alphabetic or Numeric).
bool has_word(std::string_view text, std::string_view word);
/// Unicode Alphabetic or Numeric.
bool is_letter_or_digit(char32_t cp);

/// First group of four ASCII digits in 1970..2100 (windows overlap), if any.
std::optional<int> release_year(std::string_view releaseDate);

}  // namespace kelvora
