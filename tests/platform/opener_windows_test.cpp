#include "platform/opener.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/path_text.hpp"
#include "platform/windows_text.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

// Only the refusal is tried here: a folder that opens would start a file manager.
TEST(DesktopOpener, AFolderThatIsNotThereGivesTheShellsReason) {
  kelvora::testing::TempDir tmp;
  DesktopOpener opener;
  auto missing = opener.open_folder(tmp.path() / path_from_utf8("不存在的目录"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), windows_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace kelvora::platform
