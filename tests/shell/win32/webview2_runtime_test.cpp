/*
 * Checks how the WebView2 runtime is found: the updater's registry records are read into a list,
 * and the list is searched for the first record that leads to an existing client DLL. The first
 * test gives pick_runtime made-up records and a set of paths in place of the disk. The fixture's
 * test writes real registry values, reads them back and passes the records on to pick_runtime with
 * a real file in the temp folder.
 */
#include "shell/win32/webview2_runtime.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kelvora::shell {
namespace {

// The leading backslash lets this be appended straight to a version folder.
const std::wstring kDll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

TEST(WebView2Runtime, PicksTheFirstRecordWhoseClientDllIsThere) {
  const std::wstring programs = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
  const std::wstring perUser =
      L"C:\\Users\\李雷\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";
  struct Case {
    const char* what;
    std::vector<RuntimeRecord> records;
    std::set<std::wstring> files;
    std::optional<std::wstring> dll;
  };
  const std::vector<Case> cases = {
      {"nothing recorded", {}, {programs + L"\\120.0.1.2" + kDll}, std::nullopt},
      {"the version folder the updater named",
       {{L"120.0.1.2", L"", L"D:\\WV\\120.0.1.2"}},
       {L"D:\\WV\\120.0.1.2" + kDll},
       L"D:\\WV\\120.0.1.2" + kDll},
      {"location joined with the version",
       {{L"120.0.1.2", L"D:\\WV\\", L""}},
       {L"D:\\WV\\120.0.1.2" + kDll},
       L"D:\\WV\\120.0.1.2" + kDll},
      {"the installer's usual folder",
       {{L"121.0.5.6", L"", L""}},
       {programs + L"\\121.0.5.6" + kDll},
       programs + L"\\121.0.5.6" + kDll},
      {"a removed runtime is skipped for the per-user one",
       {{L"0.0.0.0", L"", L""}, {L"119.0.0.1", L"", L""}},
       {programs + L"\\0.0.0.0" + kDll, perUser + L"\\119.0.0.1" + kDll},
       perUser + L"\\119.0.0.1" + kDll},
      {"a record whose files are gone gives way to the next",
       {{L"118.0.0.1", L"", L"D:\\gone\\118.0.0.1"}, {L"119.0.0.1", L"", L""}},
       {perUser + L"\\119.0.0.1" + kDll},
       perUser + L"\\119.0.0.1" + kDll},
      {"a version folder without the client DLL",
       {{L"120.0.1.2", L"", L"D:\\WV\\120.0.1.2"}},
       {L"D:\\WV\\120.0.1.2\\EBWebView\\x86\\EmbeddedBrowserWebView.dll"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> asked;
    // The middle root is empty on purpose. The callback notes each path it is asked about, so
    // candidates that were not chosen can be checked as well.
    const auto found =
        pick_runtime(c.records, {programs, L"", perUser}, [&](const std::wstring& path) {
          asked.push_back(path);
          return c.files.count(path) > 0;
        });
    ASSERT_EQ(found.has_value(), c.dll.has_value()) << c.what;
    if (found) {
      EXPECT_EQ(found->dll, *c.dll) << c.what;
    }
    // Never a relative path: an empty root must not turn into one.
    for (const std::wstring& path : asked) {
      EXPECT_TRUE(path.size() > 2 && path[1] == L':') << c.what;
    }
  }
  const auto version = pick_runtime({{L"121.0.5.6", L"", L""}}, {programs},
                                    [](const std::wstring&) { return true; });
  ASSERT_TRUE(version);
  EXPECT_EQ(version->version, L"121.0.5.6");
}

// The updater's records as the registry holds them, under a key of the test's own so the
// real runtime's records are neither read nor touched.
class RuntimeRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that overlap out of each other's keys.
    base_ = L"Software\\KelvoraTest\\" + std::to_wstring(GetCurrentProcessId()) + L"\\EdgeUpdate";
  }
  void TearDown() override {
    // Deletes the process's own key, one level above base_, with everything under it.
    RegDeleteTreeW(HKEY_CURRENT_USER,
                   (L"Software\\KelvoraTest\\" + std::to_wstring(GetCurrentProcessId())).c_str());
  }
  void put(const std::wstring& sub, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    const std::wstring path = base_ + L"\\" + sub + L"\\" + std::wstring(kWebView2ClientId);
    // Creates missing parent keys and opens the key if it is already there, so several calls can
    // fill one record or overwrite a value.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::wstring base_;
};

TEST_F(RuntimeRegistry, ReadsAPerUserInstallAndFindsItsClientDll) {
  // Keys that do not exist yet mean no records, not an error.
  EXPECT_TRUE(read_runtime_records(base_).empty());

  const auto root = std::filesystem::temp_directory_path() /
                    (L"kelvora-runtime-" + std::to_wstring(GetCurrentProcessId()));
  const auto versionFolder = root / L"应用" / L"131.0.2903.70";
  std::filesystem::create_directories(versionFolder / L"EBWebView" / L"x64");
  // Only the file's presence matters, so two bytes will do. The temporary stream closes at the end
  // of the statement.
  std::ofstream(versionFolder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";

  put(L"Clients", L"pv", L"131.0.2903.70");
  put(L"Clients", L"location", (root / L"应用").wstring());
  const auto records = read_runtime_records(base_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].version, L"131.0.2903.70");
  EXPECT_EQ(records[0].location, (root / L"应用").wstring());
  EXPECT_EQ(records[0].versionFolder, L"");

  // No root folders are passed, so the DLL can only be found through the recorded location and
  // version.
  const auto found = pick_runtime(records, {}, [](const std::wstring& path) {
    return std::filesystem::is_regular_file(std::filesystem::path(path));
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(std::filesystem::path(found->dll),
            versionFolder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");

  // The updater's own note of the version folder counts too.
  put(L"ClientState", L"EBWebView", versionFolder.wstring());
  EXPECT_EQ(read_runtime_records(base_).at(0).versionFolder, versionFolder.wstring());

  // An uninstalled runtime leaves "0.0.0.0" behind.
  put(L"Clients", L"pv", L"0.0.0.0");
  // The callback accepts every path and the location is still recorded, so only the version can
  // cause the refusal.
  EXPECT_FALSE(
      pick_runtime(read_runtime_records(base_), {}, [](const std::wstring&) { return true; }));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kelvora::shell
