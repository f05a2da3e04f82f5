/*
 * Proves that a directory lock dies with its process: a forked child takes the lock and is killed
 * without any cleanup, after which the parent must get it.
 */
#include "platform/dir_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

TEST(DirectoryLock, AKilledHolderLeavesNoStaleLock) {
  kelvora::testing::TempDir tmp;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = DirectoryLock::acquire(tmp.path());
    const char ok = held ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    // The child keeps the lock until SIGKILL and never returns into the test framework.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // Blocks until the child has tried the lock, so the parent's attempt cannot come first.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y') << "the child could not take the lock";

  auto refused = DirectoryLock::acquire(tmp.path());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().busy);

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Reaping the child guarantees it has ended before the lock is tried again.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(DirectoryLock::acquire(tmp.path()));
}

TEST(DirectoryLock, AMissingDirectoryGivesTheSystemsText) {
  kelvora::testing::TempDir tmp;
  auto missing = DirectoryLock::acquire(tmp / "no-such-dir");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

}  // namespace
}  // namespace kelvora::platform
