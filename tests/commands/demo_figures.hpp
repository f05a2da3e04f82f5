#pragma once

// The demo library's headline figures, which the product's texts and the page quote.
// Every C++ test that checks them reads them from here.

#include <cstdint>

namespace kelvora::testing::demo {

inline constexpr std::uint32_t kGames = 36;
inline constexpr std::uint32_t kPlayedGames = 26;
inline constexpr std::uint32_t kNeverPlayedGames = kGames - kPlayedGames;
inline constexpr std::uint32_t kHistoryPoints = 468;
inline constexpr std::uint64_t kTotalMinutes = 217'710;
inline constexpr std::uint64_t kSyncDurationMs = 1280;

}  // namespace kelvora::testing::demo
