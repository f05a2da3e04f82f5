// CSV export failures with the texts Linux gives for them.

#include "commands/export_csv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace kelvora {
namespace {

using testing::TempDir;

TEST(ExportCsv, FileSystemFailuresCarryTheStep) {
  TempDir tmp;
  testing::write_file(tmp.path() / "file", "x");
  auto dirFail = write_csv_file((tmp.path() / "file/sub/out.csv").string(), "1");
  ASSERT_FALSE(dirFail);
  EXPECT_EQ(dirFail.error().code, ErrorCode::IoError);
  EXPECT_TRUE(dirFail.error().text.starts_with("创建导出目录失败: ")) << dirFail.error().text;

  if (::geteuid() != 0) {  // root writes through permission bits
    std::filesystem::create_directories(tmp.path() / "ro");
    ::chmod((tmp.path() / "ro").c_str(), 0500);
    auto writeFail = write_csv_file((tmp.path() / "ro/out.csv").string(), "1");
    ASSERT_FALSE(writeFail);
    EXPECT_EQ(writeFail.error().text, "写入 CSV 失败: Permission denied");
  }
  // A folder in the way of the file cannot be opened for writing, even as root.
  std::filesystem::create_directories(tmp.path() / "isdir.csv");
  auto isDir = write_csv_file((tmp.path() / "isdir.csv").string(), "1");
  ASSERT_FALSE(isDir);
  EXPECT_EQ(isDir.error().text, "写入 CSV 失败: Is a directory");
}

}  // namespace
}  // namespace kelvora
