// open_data_folder when the folder has gone meanwhile. Only on Linux can the data folder be
// removed under a running program: on Windows the open lock file pins it.

#include <gtest/gtest.h>

#include "commands/openers.hpp"
#include "fixture.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;

TEST(OpenDataFolder, CreatesTheFolderAndOpensIt) {
  CommandFixture f;
  std::filesystem::remove_all(f.data_file().parent_path());
  auto r = f.call("open_data_folder");
  ASSERT_EQ(r.kind, CommandOutcome::Kind::Ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_TRUE(std::filesystem::is_directory(f.data_file().parent_path()));
  ASSERT_EQ(f.opener.opened.size(), 1u);
  EXPECT_EQ(f.opener.opened[0], f.data_file().parent_path().string());
  EXPECT_FALSE(std::filesystem::exists(f.data_file()));  // nothing is saved
}

TEST(OpenDataFolder, Failures) {
  CommandFixture f;
  f.opener.failWith = "boom";
  auto r = f.call("open_data_folder");
  ASSERT_EQ(r.kind, CommandOutcome::Kind::Failed);
  EXPECT_EQ(r.error->message(), "本地数据读写失败：无法打开数据目录: boom");

  // A file where the folder should be: it cannot be created.
  std::filesystem::remove_all(f.data_file().parent_path());
  testing::write_file(f.data_file().parent_path(), "x");
  f.opener.failWith.reset();
  auto r2 = f.call("open_data_folder");
  ASSERT_EQ(r2.kind, CommandOutcome::Kind::Failed);
  EXPECT_TRUE(r2.error->message().starts_with("本地数据读写失败：创建数据目录失败: ")) << r2.json;
  EXPECT_EQ(f.opener.opened.size(), 1u);  // only the first call reached the desktop
}

}  // namespace
}  // namespace kelvora
