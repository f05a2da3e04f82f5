/*
 * Checks that FairMutex admits waiting threads in arrival order and lets only one in at a time,
 * first with six threads queued behind a held lock and then with four threads contending freely.
 */
#include "lib/fair_mutex.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/thread_state.hpp"

namespace kelvora {
namespace {

// Starts threads one after another, each only once the previous one is queued on `m`.
TEST(FairMutex, HandsOverInArrivalOrder) {
  FairMutex m;
  std::vector<int> order;
  std::mutex orderMutex;
  std::vector<std::thread> threads;
  m.lock();
  for (int i = 0; i < 6; ++i) {
    bool queued = false;
    threads.push_back(testing::start_until_asleep(
        [&, i] {
          std::lock_guard<FairMutex> lk(m);
          std::lock_guard<std::mutex> g(orderMutex);
          order.push_back(i);
        },
        queued));
    // Without this the arrival order would be unproven, and the final comparison could pass or
    // fail by chance.
    EXPECT_TRUE(queued) << "thread " << i << " never waited for the mutex";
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
        // A plain int, so overlapping holders could lose increments and miss 4 × 2000 = 8000.
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
}  // namespace kelvora
