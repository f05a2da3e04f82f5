/*
 * Checks, within one process, that a directory lock admits a single holder, follows a move and is
 * freed with its owner, and that a missing directory is reported as an error other than busy.
 */
#include "platform/dir_lock.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

TEST(DirectoryLock, OneHolderAtATimeUntilItGoes) {
  kelvora::testing::TempDir tmp;
  auto first = DirectoryLock::acquire(tmp.path());
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(first->held());
  EXPECT_TRUE(std::filesystem::exists(tmp / kLockFileName));

  auto second = DirectoryLock::acquire(tmp.path());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().busy);

  // Moving the lock keeps it; destroying the holder frees it.
  DirectoryLock moved = std::move(*first);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(first->held());
  EXPECT_FALSE(DirectoryLock::acquire(tmp.path()));
  // Assigning an empty lock over the holder releases what it held.
  moved = DirectoryLock();
  EXPECT_FALSE(moved.held());
  // The lock taken here is a temporary and is released when the statement ends.
  EXPECT_TRUE(DirectoryLock::acquire(tmp.path()));
}

TEST(DirectoryLock, AMissingDirectoryIsNotBusy) {
  kelvora::testing::TempDir tmp;
  auto missing = DirectoryLock::acquire(tmp / "no-such-dir");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().busy);
  EXPECT_FALSE(missing.error().text.empty());
}

}  // namespace
}  // namespace kelvora::platform
