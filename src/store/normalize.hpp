#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace kelvora {

/// Puts every field of the store inside its limits (in place; never fails). `now` is the
/// current Unix time, used for a missing creation time and first-seen times.
void normalize_store(PersistedStore& store, std::int64_t now);

/// An unknown theme becomes "system", an unknown accent "violet".
void normalize_appearance(std::string& theme, std::string& accent);

/// Drops control characters (U+0000–U+001F except tab and line feed, U+007F–U+009F),
/// keeps at most `maxChars` Unicode scalar values, then trims white space at both ends.
/// Bytes that are not UTF-8 are dropped.
std::string clean_text(std::string_view text, std::size_t maxChars);

/// clean_text over the first `maxItems` entries; empty and repeated results are dropped.
std::vector<std::string> clean_list(const std::vector<std::string>& list, std::size_t maxItems,
                                    std::size_t maxChars);

/// Removes Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);

/// Decimal text of a number 0…4294967295, optionally after one "+"; nothing else.
bool is_valid_app_key(std::string_view key);

/// value × 100, rounded half away from zero, ÷ 100.
double round_cents(double value);

/// Year, month and day in decimal joined by "-", nothing before or after, and a real
/// Gregorian date ("2024-02-29" yes, "2023-02-29" no).
bool is_calendar_date(std::string_view text);

/// Maximum playtime kept in the store, in minutes.
inline constexpr std::uint32_t kMaxPlaytimeMinutes = 100'000'000;
/// History points kept per game.
inline constexpr std::size_t kMaxHistoryPoints = 120;

}  // namespace kelvora
