#include "steam/request_pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/thread_state.hpp"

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

TEST(RequestPacer, ConcurrentCallersGoInArrivalOrderAndStaySpaced) {
  const auto spacing = 60ms;
  RequestPacer pacer(spacing);
  pacer.wait_turn();  // the next turn is now `spacing` away, so everyone below queues
  std::vector<std::pair<int, Steady::time_point>> turns;
  std::mutex turnsMutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Arrival order = i: each thread is asleep in the pacer before the next one starts.
    bool queued = false;
    threads.push_back(testing::start_until_asleep(
        [&, i] {
          const auto at = pacer.wait_turn();
          std::lock_guard<std::mutex> g(turnsMutex);
          turns.emplace_back(i, at);
        },
        queued));
    EXPECT_TRUE(queued) << "thread " << i << " never waited in the pacer";
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(turns.size(), 4u);
  std::sort(turns.begin(), turns.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  for (std::size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(turns[i].first, static_cast<int>(i));
    if (i > 0) EXPECT_GE(turns[i].second - turns[i - 1].second, spacing);
  }
}

TEST(SteamPacers, OnePacerPerServiceWithItsSpacing) {
  const SteamPacers pacers = SteamPacers::make();
  ASSERT_TRUE(pacers.webApi && pacers.storefront);
  EXPECT_NE(pacers.webApi, pacers.storefront);
  EXPECT_EQ(pacers.webApi->spacing(), 420ms);
  EXPECT_EQ(pacers.storefront->spacing(), 900ms);
}

}  // namespace
}  // namespace kelvora
