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
using kelvora::testing::read_file;
using kelvora::testing::TempDir;

mode_t permission_bits(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(WriteFile, WritesEveryByteOverALongerFileWithTheGivenMode) {
  TempDir tmp;
  const auto file = tmp / "a.bin";
  kelvora::testing::write_file(file, std::string(10'000, 'x'));
  std::string bytes(300'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(write_file(file, bytes));
  EXPECT_EQ(read_file(file), bytes);
  ASSERT_TRUE(write_file(file, "short"));
  EXPECT_EQ(read_file(file), "short");  // truncated, not overlaid

  const auto secret = tmp / "key";
  ASSERT_TRUE(write_file(secret, "k", {.mode = 0600, .flush = true}));
  EXPECT_EQ(permission_bits(secret), 0600u);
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

TEST(ReplaceFileDurably, NewBytesReplaceTheOldAndTheTemporaryIsGone) {
  TempDir tmp;
  const auto target = tmp / "data.json";
  const auto temp = tmp / "data.json.tmp";
  kelvora::testing::write_file(target, "old");
  ASSERT_TRUE(replace_file_durably(target, temp, "new contents"));
  EXPECT_EQ(read_file(target), "new contents");
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(ReplaceFileDurably, AFailedStepLeavesTheTargetAsItWas) {
  TempDir tmp;
  const auto target = tmp / "data.json";
  kelvora::testing::write_file(target, "old");

  // The temporary name is taken by a directory: nothing can be written.
  std::filesystem::create_directories(tmp / "busy.tmp");
  auto create = replace_file_durably(target, tmp / "busy.tmp", "new");
  ASSERT_FALSE(create);
  EXPECT_EQ(create.error().step, Step::Create);
  EXPECT_EQ(read_file(target), "old");

  // The target is a non-empty directory: the rename is refused after a full write.
  const auto dirTarget = tmp / "folder";
  std::filesystem::create_directories(dirTarget / "inside");
  auto replace = replace_file_durably(dirTarget, tmp / "folder.tmp", "new");
  ASSERT_FALSE(replace);
  EXPECT_EQ(replace.error().step, Step::Replace);
  EXPECT_TRUE(std::filesystem::is_directory(dirTarget / "inside"));
}

// Padding past the end must be readable and zero, whichever way the bytes came in.
void expect_padded(const FileBytes& b, std::size_t padding) {
  ASSERT_GE(b.capacity(), b.size() + padding);
  for (std::size_t i = b.size(); i < b.size() + padding; ++i) {
    ASSERT_EQ(b.data()[i], '\0') << "padding byte " << i - b.size();
  }
}

TEST(FileBytes, ReadsRegularFilesEmptyFilesAndPipesWithPadding) {
  TempDir tmp;
  const std::string text(70'000, 'j');
  kelvora::testing::write_file(tmp / "doc.json", text);
  auto mapped = FileBytes::read(tmp / "doc.json", 64);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->view(), text);
  expect_padded(*mapped, 64);
  EXPECT_EQ(platform::file_size(tmp / "doc.json"), text.size());

  kelvora::testing::write_file(tmp / "empty", "");
  auto empty = FileBytes::read(tmp / "empty", 64);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  expect_padded(*empty, 64);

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

  // Moving hands the bytes over; the moved-from object holds none.
  FileBytes moved = std::move(*piped);
  EXPECT_EQ(moved.size(), streamed.size());
  EXPECT_EQ(piped->size(), 0u);
}

TEST(FileBytes, MissingFileIsAnOpenFailure) {
  TempDir tmp;
  auto missing = FileBytes::read(tmp / "nothing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, Step::Open);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(platform::file_size(tmp / "nothing.json"), 0u);
}

}  // namespace
}  // namespace kelvora::platform
