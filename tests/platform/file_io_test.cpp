/*
 * Exercises whole-file writes, replacement through a temporary file, appends with an optional cut,
 * and padded reads, all on real files in a temporary directory. Plain test helpers prepare the
 * files and read most results back, so the functions under test are not checked against
 * themselves. Failure cases also check which step is reported, because that tells a caller how far
 * the operation got.
 */
#include "platform/file_io.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

using Step = FileError::Step;
using kelvora::testing::read_file;
using kelvora::testing::TempDir;

TEST(WriteFile, WritesEveryByteOverALongerFile) {
  TempDir tmp;
  const auto file = tmp / "a.bin";
  kelvora::testing::write_file(file, std::string(10'000, 'x'));
  std::string bytes(300'000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the usual power-of-two block sizes,
  // so a block written twice or out of place would show. For example, index 36 gives 252 % 251 =
  // 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(write_file(file, bytes));
  EXPECT_EQ(read_file(file), bytes);
  ASSERT_TRUE(write_file(file, "short", {.flush = true}));
  EXPECT_EQ(read_file(file), "short");  // truncated, not overlaid
}

TEST(ReplaceFileDurably, NewBytesReplaceTheOldAndTheTemporaryIsGone) {
  TempDir tmp;
  const auto target = tmp / "data.json";
  const auto temp = tmp / "data.json.tmp";
  kelvora::testing::write_file(target, "old");
  ASSERT_TRUE(replace_file_durably(target, temp, "new contents"));
  EXPECT_EQ(read_file(target), "new contents");
  EXPECT_FALSE(std::filesystem::exists(temp));
  // A target that does not exist yet is simply created.
  ASSERT_TRUE(replace_file_durably(tmp / "fresh.json", temp, "first"));
  EXPECT_EQ(read_file(tmp / "fresh.json"), "first");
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
  // The code's value differs between systems, so only its being set is checked here.
  EXPECT_NE(create.error().code, 0);
  EXPECT_EQ(read_file(target), "old");

  // The target is a non-empty directory: the rename is refused after a full write.
  const auto dirTarget = tmp / "folder";
  std::filesystem::create_directories(dirTarget / "inside");
  auto replace = replace_file_durably(dirTarget, tmp / "folder.tmp", "new");
  ASSERT_FALSE(replace);
  // Replace rather than Create or Write shows that the new bytes were already written when the
  // rename was refused.
  EXPECT_EQ(replace.error().step, Step::Replace);
  EXPECT_FALSE(replace.error().text.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dirTarget / "inside"));
}

TEST(AppendDurably, AppendsAndCutsAPartialTailFirst) {
  TempDir tmp;
  const auto log = tmp / "data.journal";
  ASSERT_TRUE(append_durably(log, "one\n"));  // created
  ASSERT_TRUE(append_durably(log, "two\n"));
  EXPECT_EQ(read_file(log), "one\ntwo\n");

  kelvora::testing::write_file(log, "one\ntwo\nthr");  // a crash mid-append
  // The third argument is the length to keep: "one\ntwo\n" is 8 bytes, so the partial "thr" is
  // dropped before "three\n" is added.
  ASSERT_TRUE(append_durably(log, "three\n", 8));
  EXPECT_EQ(read_file(log), "one\ntwo\nthree\n");
  // A cut beyond the end changes nothing.
  ASSERT_TRUE(append_durably(log, "four\n", 1000));
  EXPECT_EQ(read_file(log), "one\ntwo\nthree\nfour\n");
  // Keeping 0 bytes and adding none empties the file.
  ASSERT_TRUE(append_durably(log, "", 0));
  EXPECT_EQ(read_file(log), "");

  auto missingDir = append_durably(tmp / "no-such-dir" / "j", "x");
  ASSERT_FALSE(missingDir);
  EXPECT_EQ(missingDir.error().step, Step::Create);
}

// Padding past the end must be readable and zero, whichever way the bytes came in.
void expect_padded(const FileBytes& b, std::size_t padding) {
  // Checked first because the loop reads beyond size(). A failed ASSERT leaves only this helper;
  // the calling test carries on.
  ASSERT_GE(b.capacity(), b.size() + padding);
  for (std::size_t i = b.size(); i < b.size() + padding; ++i) {
    ASSERT_EQ(b.data()[i], '\0') << "padding byte " << i - b.size();
  }
}

TEST(FileBytes, ReadsRegularAndEmptyFilesWithPadding) {
  TempDir tmp;
  const std::string text(70'000, 'j');
  kelvora::testing::write_file(tmp / "doc.json", text);
  auto whole = FileBytes::read(tmp / "doc.json", 64);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->view(), text);
  expect_padded(*whole, 64);
  EXPECT_EQ(platform::file_size(tmp / "doc.json"), text.size());

  kelvora::testing::write_file(tmp / "empty", "");
  auto empty = FileBytes::read(tmp / "empty", 64);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  // An empty file still needs a real buffer, since the 64 zero bytes must be readable even with no
  // content.
  expect_padded(*empty, 64);

  // Moving hands the bytes over; the moved-from object holds none.
  FileBytes moved = std::move(*whole);
  EXPECT_EQ(moved.view(), text);
  // Reading the moved-from object is deliberate: it must report no bytes and a null pointer, not a
  // stale view of the buffer it gave up.
  EXPECT_EQ(whole->size(), 0u);
  EXPECT_EQ(whole->data(), nullptr);
}

TEST(FileBytes, MissingFileIsAnOpenFailure) {
  TempDir tmp;
  auto missing = FileBytes::read(tmp / "nothing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, Step::Open);
  EXPECT_NE(missing.error().code, 0);
  EXPECT_FALSE(missing.error().text.empty());
  // A missing file has size 0, the same as an empty one, so the size alone cannot tell a caller
  // whether the file exists.
  EXPECT_EQ(platform::file_size(tmp / "nothing.json"), 0u);
}

}  // namespace
}  // namespace kelvora::platform
