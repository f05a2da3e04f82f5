/*
 * Checks that run_below_normal_priority runs its callable on another thread at a lowered nice
 * value, hands back the result, and leaves the calling thread's own value alone.
 */
#include "platform/priority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace kelvora::platform {
namespace {

int this_thread_nice() {
  // On Linux each thread has its own nice value and PRIO_PROCESS accepts a thread id, so gettid()
  // reads this thread alone.
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(Priority, WorkRunsOnALowerPriorityThreadAndTheCallerKeepsItsOwn) {
  const int callerNice = this_thread_nice();
  const pid_t callerTid = ::gettid();
  // A caller already below that priority stays where it is: lowering never raises.
  const int expected = std::max(callerNice, kBelowNormalNice);
  struct Seen {
    pid_t tid = 0;
    // Outside the nice range of -20 to 19, so a field never filled in can't pass for a reading.
    int nice = -100;
    int childNice = -100;
  };
  Seen seen = run_below_normal_priority([&] {
    Seen s{::gettid(), this_thread_nice()};
    std::thread child([&] { s.childNice = this_thread_nice(); });
    child.join();
    return s;
  });
  EXPECT_NE(seen.tid, callerTid);
  EXPECT_EQ(seen.nice, expected);
  EXPECT_EQ(seen.childNice, expected) << "threads the work starts inherit its priority";
  EXPECT_EQ(this_thread_nice(), callerNice);

  // Results that only move come back whole.
  auto moved = run_below_normal_priority([] { return std::make_unique<std::string>("载入"); });
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*moved, "载入");
}

}  // namespace
}  // namespace kelvora::platform
