#include "platform/dir_lock.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/windows_text.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::platform {
namespace {

// Started with this variable naming a folder, the test program becomes a second process
// that holds the folder's lock: it takes the lock before main, writes 'y' (or 'n' when it
// could not) to kHolderReport in that folder, and sleeps until it is killed.
constexpr const wchar_t* kHolderVariable = L"KELVORA_TEST_LOCK_HOLDER";
constexpr const char* kHolderReport = "holder-report";

[[maybe_unused]] const bool kRunsAsHolder = [] {
  std::wstring dir(32768, L'\0');
  const DWORD n =
      ::GetEnvironmentVariableW(kHolderVariable, dir.data(), static_cast<DWORD>(dir.size()));
  if (n == 0 || n >= dir.size()) return false;
  dir.resize(n);
  static auto held = DirectoryLock::acquire(dir);
  kelvora::testing::write_file(std::filesystem::path(dir) / kHolderReport, held ? "y" : "n");
  for (;;) ::Sleep(INFINITE);
}();

// The holder process, killed when the test is done with it.
class Holder {
 public:
  Holder(const std::filesystem::path& dir, bool inheritHandles) {
    std::wstring exe(32768, L'\0');
    exe.resize(::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::SetEnvironmentVariableW(kHolderVariable, dir.c_str());
    started_ = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr,
                                inheritHandles ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                                &process_) != 0;
    ::SetEnvironmentVariableW(kHolderVariable, nullptr);
  }
  ~Holder() { kill(); }

  bool started() const { return started_; }

  // What the holder reported: 'y' it holds the lock, 'n' it could not take it, '?' it
  // said nothing within a minute or died.
  char report(const std::filesystem::path& dir) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string said = kelvora::testing::read_file(dir / kHolderReport);
      if (!said.empty()) return said[0];
      if (::WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) return '?';
    }
    return '?';
  }

  // Ends the holder as a crash would, and waits until it is gone.
  void kill() {
    if (!started_) return;
    ::TerminateProcess(process_.hProcess, 9);
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
    started_ = false;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(DirectoryLock, AnotherProcessHoldsItUntilItIsKilled) {
  kelvora::testing::TempDir tmp;
  Holder holder(tmp.path(), false);
  ASSERT_TRUE(holder.started()) << windows_error_text(::GetLastError());
  ASSERT_EQ(holder.report(tmp.path()), 'y');

  auto refused = DirectoryLock::acquire(tmp.path());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().busy) << refused.error().text;

  holder.kill();
  auto after = DirectoryLock::acquire(tmp.path());
  EXPECT_TRUE(after) << after.error().text;
}

TEST(DirectoryLock, AProgramStartedMeanwhileDoesNotKeepIt) {
  kelvora::testing::TempDir tmp;
  auto mine = DirectoryLock::acquire(tmp.path());
  ASSERT_TRUE(mine) << mine.error().text;
  // Even a program given every inheritable handle gets no share in the lock.
  Holder child(tmp.path(), true);
  ASSERT_TRUE(child.started()) << windows_error_text(::GetLastError());
  ASSERT_EQ(child.report(tmp.path()), 'n');

  *mine = DirectoryLock();
  auto again = DirectoryLock::acquire(tmp.path());
  EXPECT_TRUE(again) << "the lock outlived its holder in a child process";
}

TEST(DirectoryLock, AMissingDirectoryGivesTheSystemsText) {
  kelvora::testing::TempDir tmp;
  auto missing = DirectoryLock::acquire(tmp / "no-such-dir");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, windows_error_text(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace kelvora::platform
