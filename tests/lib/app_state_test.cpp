#include "lib/app_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Starts threads one after another, each only once the previous one is queued on `m`.
TEST(FairMutex, HandsOverInArrivalOrder) {
  FairMutex m;
  std::vector<int> order;
  std::mutex orderMutex;
  std::vector<std::thread> threads;
  m.lock();
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      std::lock_guard<FairMutex> lk(m);
      std::lock_guard<std::mutex> g(orderMutex);
      order.push_back(i);
    });
    // Give the thread time to take its ticket before the next one starts.
    std::this_thread::sleep_for(20ms);
  }
  m.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(FairMutex, ExcludesConcurrentHolders) {
  FairMutex m;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::lock_guard<FairMutex> lk(m);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(RequestPacer, FirstRequestGoesAtOnceNextWaitsTheSpacing) {
  const auto spacing = 120ms;
  RequestPacer pacer(spacing);
  const auto t0 = Steady::now();
  const auto first = pacer.wait_turn();
  EXPECT_LT(first - t0, 30ms);
  const auto second = pacer.wait_turn();
  EXPECT_GE(second - first, spacing);
  EXPECT_LT(second - first, spacing + 80ms);
  // After a pause longer than the spacing, the next request does not wait.
  std::this_thread::sleep_for(spacing + 20ms);
  const auto before = Steady::now();
  const auto third = pacer.wait_turn();
  EXPECT_LT(third - before, 30ms);
}

TEST(RequestPacer, ConcurrentCallersGoInArrivalOrderAndStaySpaced) {
  const auto spacing = 60ms;
  RequestPacer pacer(spacing);
  pacer.wait_turn();  // the next turn is now `spacing` away, so everyone below queues
  std::vector<std::pair<int, Steady::time_point>> turns;
  std::mutex turnsMutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const auto at = pacer.wait_turn();
      std::lock_guard<std::mutex> g(turnsMutex);
      turns.emplace_back(i, at);
    });
    std::this_thread::sleep_for(10ms);
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(turns.size(), 4u);
  std::sort(turns.begin(), turns.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(turns[static_cast<std::size_t>(i)].first, i);
    if (i > 0) {
      EXPECT_GE(
          turns[static_cast<std::size_t>(i)].second - turns[static_cast<std::size_t>(i - 1)].second,
          spacing);
    }
  }
}

}  // namespace
}  // namespace kelvora
