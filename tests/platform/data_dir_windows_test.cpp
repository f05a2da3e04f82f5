#include "platform/data_dir.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/path_text.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

TEST(DataDir, RoamingApplicationDataOfTheUsersProfile) {
  auto data = app_data_dir();
  ASSERT_TRUE(data) << data.error();
  EXPECT_TRUE(data->is_absolute());
  const std::string text = path_to_utf8(*data);
  EXPECT_TRUE(text.ends_with("AppData\\Roaming\\com.kelvora.assistant")) << text;

  auto home = home_dir();
  ASSERT_TRUE(home) << home.error();
  EXPECT_TRUE(home->is_absolute());
  EXPECT_EQ(*data, *home / "AppData" / "Roaming" / "com.kelvora.assistant");
  // Windows keeps nothing apart from the data file (the key is sealed by the system).
  EXPECT_EQ(app_config_dir(), data);
}

// Where the user's roaming folder lies is the registry's "AppData" entry under User Shell
// Folders (moved by the user, or under a Chinese user name). Pointing it at a folder with
// a Chinese name shows the path reaches us whole, never through the ANSI code page.
class MovedRoamingFolder : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

  void SetUp() override {
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_),
              ERROR_SUCCESS);
    DWORD size = 0;
    had_ = ::RegQueryValueExW(key_, L"AppData", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
    if (had_) {
      saved_.resize(size);
      ASSERT_EQ(::RegQueryValueExW(key_, L"AppData", nullptr, &type_, saved_.data(), &size),
                ERROR_SUCCESS);
    }
  }
  void TearDown() override {
    if (!key_) return;
    if (had_) {
      ::RegSetValueExW(key_, L"AppData", 0, type_, saved_.data(),
                       static_cast<DWORD>(saved_.size()));
    } else {
      ::RegDeleteValueW(key_, L"AppData");
    }
    ::RegCloseKey(key_);
  }
  void point_at(const std::filesystem::path& dir) {
    const std::wstring& text = dir.native();
    ASSERT_EQ(::RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> saved_;
};

TEST_F(MovedRoamingFolder, AChineseFolderNameArrivesWhole) {
  kelvora::testing::TempDir tmp;
  const auto roaming = tmp.path() / path_from_utf8("张伟的漫游资料");
  std::filesystem::create_directories(roaming);
  point_at(roaming);

  auto data = app_data_dir();
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, roaming / "com.kelvora.assistant");
  EXPECT_TRUE(path_to_utf8(*data).ends_with("\\张伟的漫游资料\\com.kelvora.assistant"))
      << path_to_utf8(*data);
}

}  // namespace
}  // namespace kelvora::platform
