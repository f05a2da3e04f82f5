#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

using Step = FileError::Step;
using kelvora::testing::TempDir;

mode_t permission_bits(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(WriteFile, CreatesFilesWithTheGivenMode) {
  TempDir tmp;
  const auto secret = tmp / "key";
  ASSERT_TRUE(write_file(secret, "k", {.mode = 0600, .flush = true}));
  EXPECT_EQ(permission_bits(secret), 0600u);
  ASSERT_TRUE(append_durably(tmp / "journal", "x"));
  EXPECT_EQ(permission_bits(tmp / "journal"), 0600u);
}

TEST(WriteFile, FailuresNameTheStepAndTheSystemsReason) {
  TempDir tmp;
  auto missingDir = write_file(tmp / "no-such-dir" / "a.csv", "x");
  ASSERT_FALSE(missingDir);
  EXPECT_EQ(missingDir.error().step, Step::Create);
  EXPECT_EQ(missingDir.error().code, ENOENT);
  EXPECT_EQ(missingDir.error().text, "No such file or directory");

  // /dev/full takes the open and refuses every byte, as a full disk does.
  auto full = write_file("/dev/full", "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().step, Step::Write);
  EXPECT_EQ(full.error().code, ENOSPC);
}

// Padding past the end must be readable and zero, whichever way the bytes came in.
void expect_padded(const FileBytes& b, std::size_t padding) {
  ASSERT_GE(b.capacity(), b.size() + padding);
  for (std::size_t i = b.size(); i < b.size() + padding; ++i) {
    ASSERT_EQ(b.data()[i], '\0') << "padding byte " << i - b.size();
  }
}

TEST(FileBytes, ReadsAPipeToItsEndWithPadding) {
  TempDir tmp;
  // A pipe has no size to map: its bytes are read until the writer closes, growing the
  // buffer several times on the way.
  const auto fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string streamed(1'000'000, 's');
  std::thread writer([&] { kelvora::testing::write_file(fifo, streamed); });
  auto piped = FileBytes::read(fifo, 64);
  writer.join();
  ASSERT_TRUE(piped);
  EXPECT_EQ(piped->size(), streamed.size());
  EXPECT_EQ(piped->view(), streamed);
  expect_padded(*piped, 64);
}

TEST(FileBytes, MissingFileCarriesItsErrno) {
  TempDir tmp;
  auto missing = FileBytes::read(tmp / "nothing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

}  // namespace
}  // namespace kelvora::platform
