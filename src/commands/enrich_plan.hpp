#pragma once

// Which games a whole-library enrichment run fetches, and for how long a game the store
// could not complete is left alone. Pure functions of the store, so they are tested
// without a network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace kelvora {

inline constexpr std::string_view kOutcomeNotAvailable = "not-available";
inline constexpr std::string_view kOutcomeNoContent = "no-content";
inline constexpr std::string_view kOutcomeNoPrice = "no-price";

/// How long a game whose last fetch ended with `outcome` is skipped: 7 days when the store
/// had nothing for it (its region or its page may change), 30 days for a game it sells
/// without a price.
std::int64_t quiet_period_seconds(std::string_view outcome);

/// The page's rule: no metadata (or no fetch time), no price, or neither genres nor
/// categories.
bool lacks_store_data(const PersistedStore& store, const std::string& key);

/// Lacks store data and, unless `force`, has no attempt record still in its quiet period.
bool due_for_enrichment(const PersistedStore& store, const std::string& key, std::int64_t now,
                        bool force);

/// AppIDs of the library that are due, in library order.
std::vector<std::uint32_t> enrichment_queue(const PersistedStore& store, std::int64_t now,
                                            bool force);
std::uint64_t enrichment_due_count(const PersistedStore& store, std::int64_t now);

/// The outcome to remember after a successful fetch: "no-content" when the details carry
/// neither genres nor categories, "no-price" when there is no price for a game that is not
/// free, nothing when the game is now complete.
std::optional<std::string_view> fetched_outcome(const AppMetadata& metadata, bool hasPrice);

}  // namespace kelvora
