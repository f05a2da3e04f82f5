#include "steam/request_pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A spacing long next to scheduling delays on a loaded machine, so "did not wait" (well
// under the spacing) and "waited" (at least the spacing) cannot be confused.
constexpr std::chrono::milliseconds kSpacing = 1s;

TEST(RequestPacer, FirstRequestGoesAtOnceNextWaitsTheSpacing) {
  RequestPacer pacer(kSpacing);
  const auto t0 = Steady::now();
  const auto first = pacer.wait_turn();
  EXPECT_LT(first - t0, kSpacing / 2);
  const auto second = pacer.wait_turn();
  EXPECT_GE(second - first, kSpacing);
  EXPECT_LT(second - first, 2 * kSpacing);
  // After a pause longer than the spacing, the next request does not wait.
  std::this_thread::sleep_for(kSpacing + 20ms);
  const auto before = Steady::now();
  const auto third = pacer.wait_turn();
  EXPECT_LT(third - before, kSpacing / 2);
}

TEST(SteamPacers, OnePacerPerServiceWithItsSpacing) {
  const SteamPacers pacers = SteamPacers::make();
  ASSERT_TRUE(pacers.webApi && pacers.storefront);
  EXPECT_NE(pacers.webApi, pacers.storefront);
  EXPECT_EQ(pacers.webApi->spacing(), 420ms);
  EXPECT_EQ(pacers.storefront->spacing(), 900ms);
}

// A 429 widens the spacing (up to its bound) and holds the next turn back by the server's
// Retry-After or, without one, by several spacings; served requests in a row then bring
// the spacing back towards the base, never below it.
TEST(RequestPacer, AdaptiveSpacingWidensOnRateLimitsAndCreepsBack) {
  PacerBackoff b;
  b.widen = 2.0;
  b.narrow = 0.5;
  b.quietTurns = 3;
  b.maxSpacing = 100ms;
  b.holdSpacings = 4;
  RequestPacer pacer(10ms, Steady::now(), b);
  pacer.wait_turn();

  pacer.note_rate_limited(std::nullopt);
  EXPECT_EQ(pacer.spacing(), 20ms);
  const auto held = Steady::now();
  pacer.wait_turn();  // at least 2 s: four spacings of 20 ms are less than the floor
  EXPECT_GE(Steady::now() - held, 1900ms);

  for (int i = 0; i < 4; ++i) pacer.note_rate_limited(1s);
  EXPECT_EQ(pacer.spacing(), 100ms) << "bounded by maxSpacing";
  const auto retry = Steady::now();
  pacer.wait_turn();
  EXPECT_GE(Steady::now() - retry, 900ms) << "Retry-After honoured";

  for (int i = 0; i < 2; ++i) pacer.note_served();
  EXPECT_EQ(pacer.spacing(), 100ms) << "not yet a quiet stretch";
  pacer.note_served();
  EXPECT_EQ(pacer.spacing(), 50ms);
  pacer.note_rate_limited(std::chrono::seconds(0));  // resets the quiet count
  EXPECT_EQ(pacer.spacing(), 100ms);
  for (int i = 0; i < 30; ++i) pacer.note_served();
  EXPECT_EQ(pacer.spacing(), 10ms) << "never below the base";
}

TEST(RequestPacer, FixedPacersIgnoreRateLimits) {
  RequestPacer pacer(kSpacing);
  pacer.note_rate_limited(60s);
  pacer.note_rate_limited(std::nullopt);
  EXPECT_EQ(pacer.spacing(), kSpacing);
  const SteamPacers pacers = SteamPacers::make(5ms);
  pacers.storefront->note_rate_limited(60s);
  EXPECT_EQ(pacers.storefront->spacing(), 5ms);
  const auto start = Steady::now();
  pacers.storefront->wait_turn();
  EXPECT_LT(Steady::now() - start, 30s);
}

// A stop ends a long wait promptly and the turn is not taken.
TEST(RequestPacer, StoppableWaitEndsSoonAfterTheStop) {
  RequestPacer pacer(1h);
  pacer.wait_turn();
  std::atomic<bool> stop{false};
  std::optional<std::optional<Steady::time_point>> got;
  std::thread waiter([&] { got = pacer.wait_turn(stop); });
  std::this_thread::sleep_for(200ms);
  const auto stopped = Steady::now();
  stop = true;
  waiter.join();
  EXPECT_LT(Steady::now() - stopped, 1s);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

}  // namespace
}  // namespace kelvora
