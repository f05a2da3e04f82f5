#pragma once

#include <chrono>
#include <memory>

#include "lib/fair_mutex.hpp"

namespace kelvora {

/// Spaces requests through one service at least `spacing` apart, in the order they ask.
/// The first request after construction never waits.
class RequestPacer {
 public:
  using SteadyClock = std::chrono::steady_clock;

  explicit RequestPacer(std::chrono::nanoseconds spacing,
                        SteadyClock::time_point start = SteadyClock::now());

  /// Blocks (holding the pacer's own lock, so later callers queue behind) until the next
  /// allowed instant, then moves it to now + spacing. Returns the instant the caller was
  /// let through. Never call it while holding the store lock.
  SteadyClock::time_point wait_turn();

  std::chrono::nanoseconds spacing() const { return spacing_; }

 private:
  FairMutex mutex_;
  SteadyClock::time_point next_;
  const std::chrono::nanoseconds spacing_;
};

/// Least spacing between two Web API requests, and between two storefront requests.
inline constexpr std::chrono::nanoseconds kWebApiSpacing{420'000'000};
inline constexpr std::chrono::nanoseconds kStorefrontSpacing{900'000'000};

/// The process's two pacers, one per Steam service; every client shares them.
struct SteamPacers {
  std::shared_ptr<RequestPacer> webApi;
  std::shared_ptr<RequestPacer> storefront;

  /// Both pacers with the services' spacings (or `spacing` for both, in tools and tests).
  static SteamPacers make();
  static SteamPacers make(std::chrono::nanoseconds spacing);
};

}  // namespace kelvora
