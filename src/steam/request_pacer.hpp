#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/fair_mutex.hpp"

namespace kelvora {

/// How a pacer reacts to the server's "too many requests" answers.
struct PacerBackoff {
  /// Each 429 multiplies the spacing by this, up to `maxSpacing`.
  double widen = 1.2;
  /// After `quietTurns` served requests in a row the spacing shrinks by this factor,
  /// never below the base spacing.
  double narrow = 0.95;
  int quietTurns = 5;
  std::chrono::nanoseconds maxSpacing = std::chrono::seconds(60);
  /// A 429 without Retry-After holds the next request back for this many spacings (at
  /// least two seconds): the server's window has to drain before anything gets through.
  int holdSpacings = 8;
  /// Longest Retry-After honoured; a larger value is taken as this.
  std::chrono::nanoseconds maxRetryAfter = std::chrono::minutes(10);
};

/// Spaces requests through one service at least `spacing` apart, in the order they ask.
/// The first request after construction never waits. An adaptive pacer also learns the
/// rate the server allows: it widens its spacing on each 429 and honours Retry-After, and
/// creeps back towards the base spacing while requests are served.
class RequestPacer {
 public:
  using SteadyClock = std::chrono::steady_clock;

  explicit RequestPacer(std::chrono::nanoseconds spacing,
                        SteadyClock::time_point start = SteadyClock::now(),
                        std::optional<PacerBackoff> backoff = std::nullopt);

  /// Blocks (holding the pacer's queue, so later callers wait behind) until the next
  /// allowed instant, then moves it to now + spacing. Returns the instant the caller was
  /// let through. Never call it while holding the store lock.
  SteadyClock::time_point wait_turn();
  /// The same, but gives up (nullopt, turn not taken) soon after `*stop` becomes true.
  std::optional<SteadyClock::time_point> wait_turn(const std::atomic<bool>& stop);

  /// The server answered 429. `retryAfter`: its Retry-After, when it sent a usable one.
  /// Only adaptive pacers react.
  void note_rate_limited(std::optional<std::chrono::seconds> retryAfter);
  /// The server served a request. Only adaptive pacers react.
  void note_served();

  /// The spacing in force now.
  std::chrono::nanoseconds spacing() const;
  std::chrono::nanoseconds base_spacing() const { return base_; }

 private:
  std::optional<SteadyClock::time_point> wait_turn_until(const std::atomic<bool>* stop);

  FairMutex queue_;           // callers wait for their turn in arrival order
  mutable std::mutex mutex_;  // guards the fields below; never held while sleeping
  SteadyClock::time_point next_;
  std::chrono::nanoseconds spacing_;
  int servedInARow_ = 0;
  const std::chrono::nanoseconds base_;
  const std::optional<PacerBackoff> backoff_;
};

/// Least spacing between two Web API requests, and between two storefront requests.
inline constexpr std::chrono::nanoseconds kWebApiSpacing{420'000'000};
inline constexpr std::chrono::nanoseconds kStorefrontSpacing{900'000'000};

/// The process's two pacers, one per Steam service; every client shares them.
struct SteamPacers {
  std::shared_ptr<RequestPacer> webApi;
  std::shared_ptr<RequestPacer> storefront;

  /// Both pacers with the services' spacings; the storefront's adapts to 429 answers,
  /// since whole-library runs meet the store's per-address limit.
  static SteamPacers make();
  /// Fixed `spacing` for both, without adaptation (tools and tests).
  static SteamPacers make(std::chrono::nanoseconds spacing);
};

}  // namespace kelvora
