// Pacer tests that queue threads in a known order, which needs each thread's scheduler
// state (support/thread_state.hpp reads it from Linux's /proc).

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
    if (i > 0) {
      EXPECT_GE(turns[i].second - turns[i - 1].second, spacing);
    }
  }
}

}  // namespace
}  // namespace kelvora
