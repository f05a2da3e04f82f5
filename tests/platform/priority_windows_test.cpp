/*
 * Checks that run_below_normal_priority runs its work on another thread at below-normal priority
 * and returns the result while the caller's priority stays put, and that
 * lower_this_thread_priority doesn't lift a thread that is already lower.
 */
#include "platform/priority.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <thread>

namespace kelvora::platform {
namespace {

int this_thread_priority() {
  return ::GetThreadPriority(::GetCurrentThread());
}

TEST(Priority, WorkRunsOnABelowNormalThreadAndTheCallerKeepsItsOwn) {
  const int callerPriority = this_thread_priority();
  const DWORD callerId = ::GetCurrentThreadId();
  struct Seen {
    DWORD id = 0;
    int priority = -100;
  };
  Seen seen = run_below_normal_priority([] {
    return Seen{::GetCurrentThreadId(), this_thread_priority()};
  });
  EXPECT_NE(seen.id, callerId);
  EXPECT_EQ(seen.priority, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(this_thread_priority(), callerPriority);

  // Results that only move come back whole.
  auto moved = run_below_normal_priority([] { return std::make_unique<std::string>("载入"); });
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*moved, "载入");
}

TEST(Priority, LoweringNeverRaisesAThreadAlreadyLower) {
  int after = -100;
  // A thread of its own takes the lowest priority with it when it ends, so the test runner's
  // thread isn't slowed. The join must come before `after` is read.
  std::thread t([&] {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    lower_this_thread_priority();
    after = this_thread_priority();
  });
  t.join();
  EXPECT_EQ(after, THREAD_PRIORITY_LOWEST);
}

}  // namespace
}  // namespace kelvora::platform
